// What one received PRes, one full cycle and one reduced-cycle slot cost the
// DLL, on the fake driver: all must stay far below a cycle (20 ms at the
// fastest setting) or a slot so that the capture and kernel event threads
// keep up.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "fakedriver.h"
#include "mnconfig.h"
#include "stack/common/ami.h"
#include "stack/kernel/dllk.h"
#include "stack/kernel/dllkcal.h"
#include "stack/kernel/dllkinternal.h"
#include "stack/os/edrvcyclic.h"

namespace
{

constexpr std::int64_t kCycleNs = 20000000;
tNmtState state_l = kNmtGsOff;

void toState(tNmtState newState)
{
    tEventNmtStateChange change{newState, state_l, 0, {}};
    tStackEvent event{};
    event.eventType = EventTypeNmtStateChange;
    event.eventSink = EventSinkDllk;
    event.eventArgSize = sizeof(change);
    event.pEventArg = &change;
    dllk_process(&event);
    state_l = newState;
    FakeDriver::pump();
}

// MN in PreOperational2 with `nodes` isochronous CNs, full cycle running.
void startFullCycle(unsigned nodes)
{
    FakeDriver::reset();
    state_l = kNmtGsOff;
    edrvcyclic_init();
    dllkcal_init();
    dllk_init();
    tDllConfigRecord config = DllTest::mnConfig(static_cast<std::uint32_t>(kCycleNs / 1000), 15000000);
    dllk_config(&config);
    for (unsigned node = 1; node <= nodes; ++node)
    {
        tDllNodeInfo info{node, 36, 36, 0};   // PReq frames back to back: the list fits any cycle
        dllk_configNode(&info);
    }
    for (tNmtState s : {kNmtGsInitialising, kNmtGsResetApplication, kNmtGsResetCommunication,
                        kNmtGsResetConfiguration, kNmtMsNotActive, kNmtMsPreOperational1})
        toState(s);
    dllk_postEvent(EventTypeDllkStartReducedCycle);
    FakeDriver::pump();
    for (unsigned node = 1; node <= nodes; ++node)
    {
        tDllNodeOpParam op{node, kDllNodeOpTypeIsochronous};
        dllk_addNode(&op);
    }
    toState(kNmtMsPreOperational2);
    FakeDriver::advance(2 * kCycleNs);
}

void stop()
{
    dllk_exit();
    dllkcal_exit();
    edrvcyclic_exit();
}

// A frame of `size` bytes from `node` to all, of message type `type`, its
// byte 17 (the PRes's NMT state, the ASnd's service) set to `byte17`.
std::vector<std::uint8_t> frameFrom(std::uint8_t node, std::size_t size, const std::uint8_t* mac,
                                    std::uint8_t type, std::uint8_t byte17)
{
    std::vector<std::uint8_t> frame(size, 0);
    std::memcpy(frame.data(), mac, 6);
    frame[6] = 0x02;
    frame[11] = node;
    frame[12] = 0x88;
    frame[13] = 0xAB;
    frame[14] = type;
    frame[15] = kNodeIdBroadcast;
    frame[16] = node;
    frame[17] = byte17;
    return frame;
}

std::vector<std::uint8_t> presOf(std::uint8_t node)
{
    std::vector<std::uint8_t> frame = frameFrom(node, 60, kPlkMacPres, kMsgTypePres, 0x5D);
    ami_setUint16Le(&frame[22], 36);
    return frame;
}

// One PRes through the receive path; matched at the list's head each time.
void BM_ReceivePres(benchmark::State& state)
{
    startFullCycle(1);
    std::vector<std::uint8_t> frame = presOf(1);
    tRxFrameBuffer rx{kEdrvBufferLastInFrame, static_cast<std::uint32_t>(frame.size()), frame.data()};
    for (auto _ : state)
    {
        dllkInstance_g.curNodeIndex = 0;
        benchmark::DoNotOptimize(dllkframe_processFrameReceived(&rx));
        FakeDriver::posted().clear();
    }
    stop();
}
BENCHMARK(BM_ReceivePres);

// One whole cycle: tick, SoC, every PReq, SoA, their completions and the
// preparation of the next cycle.
void BM_FullCycle(benchmark::State& state)
{
    startFullCycle(static_cast<unsigned>(state.range(0)));
    for (auto _ : state)
    {
        FakeDriver::advance(kCycleNs);
        FakeDriver::sent().clear();
        FakeDriver::posted().clear();
    }
    stop();
}
BENCHMARK(BM_FullCycle)->Arg(1)->Arg(10)->Arg(100);

constexpr std::int64_t kSlotNs = 5000000;

// MN in PreOperational1, the reduced cycle past its first ten SoA frames (the
// next one may invite), slot time-out kSlotNs.
void startReducedCycle()
{
    FakeDriver::reset();
    state_l = kNmtGsOff;
    edrvcyclic_init();
    dllkcal_init();
    dllk_init();
    tDllConfigRecord config = DllTest::mnConfig(static_cast<std::uint32_t>(kCycleNs / 1000), kSlotNs);
    dllk_config(&config);
    for (tNmtState s : {kNmtGsInitialising, kNmtGsResetApplication, kNmtGsResetCommunication,
                        kNmtGsResetConfiguration, kNmtMsNotActive, kNmtMsPreOperational1})
        toState(s);
    dllk_postEvent(EventTypeDllkStartReducedCycle);
    FakeDriver::pump();
    FakeDriver::advance(11 * kSlotNs);
}

std::vector<std::uint8_t> statusResponseOf(std::uint8_t node)
{
    std::vector<std::uint8_t> frame =
        frameFrom(node, kPlkFrameSizeStatusResponse, kPlkMacAsnd, kMsgTypeAsnd, kAsndServiceStatusResponse);
    frame[18] = kPlkFrameFlag1Ec;
    frame[20] = 0x1D;
    return frame;
}

// One reduced-cycle slot asking node 1 for its status: range 0, unanswered
// (its time-out ends it: the capture has read past it, a miss; the next SoA);
// range 1, answered at once (the answer ends it; the next SoA).
void BM_ReducedSlot(benchmark::State& state)
{
    startReducedCycle();
    const bool fAnswered = state.range(0) != 0;
    const std::vector<std::uint8_t> answer = statusResponseOf(1);
    for (auto _ : state)
    {
        dllkcal_issueRequest(kSoaServiceStatusRequest, 1, 0xFF);
        if (fAnswered)
            FakeDriver::receive(answer);
        else
            FakeDriver::advance(kSlotNs);
        FakeDriver::sent().clear();
        FakeDriver::posted().clear();
    }
    stop();
}
BENCHMARK(BM_ReducedSlot)->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
