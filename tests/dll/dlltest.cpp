/*
 * Builds the CN frames that tests feed into the DLL, and drives the Dll fixture through setup,
 * boot and the manual clock. cnFrame fills the Ethernet and common header, pres and asnd each add
 * one type-specific byte, and statusResponse, identResponse and nmtCommand build on asnd. SetUp
 * initialises cyclic transmission, the CAL and the DLL in that order and configures them through
 * events. toState and the boot helpers then step NMT states, pumping the fake event queue after
 * each step. runToNextSoc and openSlotAsking advance the clock until a given frame goes out.
 */
#include "dlltest.h"

#include <cstring>

#include "stack/common/ami.h"
#include "mnconfig.h"
#include "stack/os/edrvcyclic.h"

namespace DllTest
{

Bytes cnFrame(std::uint8_t msgType, std::uint8_t src, std::uint8_t dst, std::size_t size)
{
    // The frame starts zero-filled, so unset fields read 0; size must be at least 17 because bytes
    // up to offset 16 are written below.
    Bytes frame(size, 0);
    // PRes frames go to the PRes multicast address, and every other type goes to the ASnd one.
    const std::uint8_t* pDst = msgType == kMsgTypePres ? kPlkMacPres : kPlkMacAsnd;
    std::memcpy(frame.data(), pDst, 6);
    std::memcpy(frame.data() + 6, kCnMac, 6);
    // The source node ID replaces the last MAC byte, so each node gets its own MAC; src 1 keeps
    // kCnMac unchanged.
    frame[11] = src;
    // Bytes 12–13 are the Ethernet type field, the same value wireFrames filters on.
    frame[12] = 0x88;
    frame[13] = 0xAB;
    // The message type sits at 14, which SentFrame::msgType also reads; the destination is at 15
    // and the source node at 16.
    frame[14] = msgType;
    frame[15] = dst;
    frame[16] = src;
    return frame;
}

Bytes pres(std::uint8_t src, std::uint8_t state, std::uint8_t flag2, std::uint16_t payloadSize, std::size_t frameSize)
{
    Bytes frame = cnFrame(kMsgTypePres, src, kNodeIdBroadcast, frameSize);
    // NMT state is at 17 and flag2 at 19, while byte 18 stays 0; the payload size is little-endian
    // at 22–23, and its default of 36 matches the limit passed to dllk_configNode.
    frame[17] = state;
    frame[19] = flag2;
    ami_setUint16Le(&frame[22], payloadSize);
    return frame;
}

Bytes asnd(std::uint8_t src, std::uint8_t dst, std::uint8_t service, std::size_t frameSize)
{
    Bytes frame = cnFrame(kMsgTypeAsnd, src, dst, frameSize);
    // The ASnd service ID sits at byte 17, and service-specific data follows it.
    frame[17] = service;
    return frame;
}

Bytes statusResponse(std::uint8_t src, std::uint8_t flag1, std::uint8_t flag2)
{
    Bytes frame = asnd(src, kNodeIdBroadcast, kAsndServiceStatusResponse, kPlkFrameSizeStatusResponse);
    frame[18] = flag1;
    frame[19] = flag2;
    frame[20] = 0x1D;
    return frame;
}

Bytes identResponse(std::uint8_t src, std::uint8_t flag2)
{
    Bytes frame = asnd(src, kNodeIdBroadcast, kAsndServiceIdentResponse, kPlkFrameSizeIdentResponse);
    frame[19] = flag2;
    frame[20] = 0x1D;
    return frame;
}

Bytes nmtCommand(std::uint8_t src, std::uint8_t dst, std::uint8_t command, std::size_t frameSize)
{
    Bytes frame = asnd(src, dst, kAsndServiceNmtCommand, frameSize);
    // The command ID sits at byte 18, right after the service ID.
    frame[18] = command;
    return frame;
}

void Dll::SetUp()
{
    // Clears the clock, timers, recorded frames and events, so each test starts at time 0.
    FakeDriver::reset();
    ASSERT_EQ(edrvcyclic_init(), kErrorOk);
    ASSERT_EQ(dllkcal_init(), kErrorOk);
    ASSERT_EQ(dllk_init(), kErrorOk);
    // Tracks the current state, because each state-change event must also carry the previous one.
    nmtState_ = kNmtGsOff;

    // The configuration reaches the CAL as an event, the same path the stack uses.
    tDllConfigRecord config = mnConfig(kCycleUs, kSlotTimeoutNs);
    tStackEvent event{};
    event.eventType = EventTypeDllkConfig;
    event.eventSink = EventSinkDllkCal;
    event.eventArgSize = sizeof(config);
    event.pEventArg = &config;
    ASSERT_EQ(dllkcal_process(&event), kErrorOk);

    tDllIdentityRecord identity{};
    identity.sizeOfStruct = sizeof(identity);
    identity.deviceType = 0x000F0191;
    identity.vendorId = 0x12345678;
    identity.ipAddress = 0xC0A864F0;   // 192.168.100.240
    ASSERT_EQ(dllk_setIdentity(&identity), kErrorOk);

    // CN 1 is configured with 36-byte limits and the 4 ms PRes time-out.
    tDllNodeInfo node{1, 36, 36, kPresTimeoutNs};
    ASSERT_EQ(dllk_configNode(&node), kErrorOk);
    // These four services are accepted from any node, while SDO is accepted only when addressed
    // locally.
    for (std::uint8_t service : {kAsndServiceIdentResponse, kAsndServiceStatusResponse, kAsndServiceNmtRequest,
                                 kAsndServiceSyncResponse})
        ASSERT_EQ(dllk_setAsndServiceIdFilter(service, kDllAsndFilterAny), kErrorOk);
    ASSERT_EQ(dllk_setAsndServiceIdFilter(kAsndServiceSdo, kDllAsndFilterLocal), kErrorOk);
}

void Dll::TearDown()
{
    // Modules shut down in the reverse of their init order.
    dllk_exit();
    dllkcal_exit();
    edrvcyclic_exit();
}

void Dll::toState(tNmtState newState)
{
    tEventNmtStateChange change{newState, nmtState_, 0, {}};
    tStackEvent event{};
    event.eventType = EventTypeNmtStateChange;
    event.eventSink = EventSinkDllk;
    event.eventArgSize = sizeof(change);
    event.pEventArg = &change;
    // On failure, the message shows the requested state in hex.
    ASSERT_EQ(dllk_process(&event), kErrorOk) << std::hex << newState;
    nmtState_ = newState;
    // Dispatches events the DLL posted during the change before the caller's next step.
    FakeDriver::pump();
}

void Dll::bootToPreOp1()
{
    // The order matters, since each change reports the state before it as its previous state.
    for (tNmtState state : {kNmtGsInitialising, kNmtGsResetApplication, kNmtGsResetCommunication,
                            kNmtGsResetConfiguration, kNmtMsNotActive, kNmtMsPreOperational1})
        toState(state);
    ASSERT_EQ(dllk_postEvent(EventTypeDllkStartReducedCycle), kErrorOk);
    FakeDriver::pump();
}

void Dll::addNode(unsigned nodeId)
{
    tDllNodeOpParam op{nodeId, kDllNodeOpTypeIsochronous};
    tStackEvent event{};
    event.eventType = EventTypeDllkAddNode;
    event.eventSink = EventSinkDllkCal;
    event.eventArgSize = sizeof(op);
    event.pEventArg = &op;
    ASSERT_EQ(dllkcal_process(&event), kErrorOk);
}

void Dll::bootToFullCycle()
{
    bootToPreOp1();
    // CN 1 identifies itself at the current clock time before it is added.
    FakeDriver::receive(identResponse(1));
    addNode(1);
    toState(kNmtMsPreOperational2);
    // The DLL timer's next tick switches to the full cycle; the first SoC
    // follows one cycle later.
    runToNextSoc();
}

std::int64_t Dll::openSlotAsking(std::uint8_t service)
{
    bootToPreOp1();
    EXPECT_EQ(dllkcal_issueRequest(service, 1, 0xFF), kErrorOk);
    // 11 × 5 ms = 55 ms of clock, enough to reach the eleventh SoA; byte 20 of that SoA carries
    // the invited service.
    FakeDriver::advance(11 * kSlotTimeoutNs);
    EXPECT_EQ(FakeDriver::sent().back().at(20), service);
    return FakeDriver::sent().back().timeNs;
}

void Dll::freshForRow(bool firstRow)
{
    // The first row uses the fixture's own SetUp; each later row tears down and rebuilds, so no
    // state carries over between rows.
    if (firstRow)
        return;
    TearDown();
    SetUp();
}

std::vector<FakeDriver::SentFrame> Dll::sentOfType(std::uint8_t msgType) const
{
    std::vector<FakeDriver::SentFrame> result;
    // Frames of 14 bytes or fewer report type 0, so they never match a real type.
    for (const auto& frame : FakeDriver::sent())
        if (frame.msgType() == msgType)
            result.push_back(frame);
    return result;
}

int Dll::criticalErrors() const
{
    int count = 0;
    for (const auto& error : FakeDriver::errors())
        if (error.source == EventSourceDllk || error.source == EventSourceEventk)
            ++count;
    return count;
}

std::size_t Dll::runToNextSoc()
{
    // Only frames sent after this call are searched.
    std::size_t before = FakeDriver::sent().size();
    // Up to 1000 steps of 100 µs each, which is 100 ms.
    for (int step = 0; step < 1000; ++step)
    {
        FakeDriver::advance(100000);
        auto& sent = FakeDriver::sent();
        for (std::size_t i = before; i < sent.size(); ++i)
            if (sent[i].msgType() == kMsgTypeSoc)
                return i;
    }
    // On failure, returns sent().size(), an index one past the last frame.
    ADD_FAILURE() << "no SoC within 100 ms";
    return FakeDriver::sent().size();
}

} // namespace DllTest
