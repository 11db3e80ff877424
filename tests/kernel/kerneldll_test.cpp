// The kernel modules around the real data link layer, on the fake driver and
// manual clock: the NMT state machine drives the DLL through boot-up, lost
// PRes frames reach the error handler and take the CN out of the cycle, the
// PDO module sets RD in PReq frames only in Operational, and the time sync
// runs the sync callback and receives the SoC time every cycle.
#include <gtest/gtest.h>

#include <string>

#include "dlltest.h"
#include "stack/kernel/errhndk.h"
#include "stack/kernel/eventk.h"
#include "stack/kernel/nmtk.h"
#include "stack/kernel/pdok.h"
#include "stack/kernel/timesynck.h"
#include "stack/kernel/timesynckcal.h"

namespace
{

using namespace DllTest;

// Counts calls of countSyncCallback. It is a global because the callback takes no arguments, and
// SetUp sets it back to zero for each test.
int syncCallbacks_l = 0;

tPlkError countSyncCallback(void)
{
    ++syncCallbacks_l;
    return kErrorOk;
}

class KernelDll : public Dll
{
protected:
    // Dll::SetUp runs first, so the fake driver and the DLL exist before the kernel modules start.
    // Registering timesynck_sendSyncEvent with the DLL is what lets each cycle reach
    // countSyncCallback, and the counter is zeroed before that callback is set. A failed ASSERT
    // leaves only SetUp, so the modules after it stay uninitialised.
    void SetUp() override
    {
        Dll::SetUp();
        ASSERT_EQ(nmtk_init(), kErrorOk);
        ASSERT_EQ(errhndk_init(), kErrorOk);
        ASSERT_EQ(timesynck_init(), kErrorOk);
        ASSERT_EQ(pdok_init(), kErrorOk);
        dllk_regSyncHandler(timesynck_sendSyncEvent);
        syncCallbacks_l = 0;
        timesynckcal_setSyncCallback(countSyncCallback);
    }

    void TearDown() override
    {
        // Undoes SetUp in reverse order. The sync callback is cleared first, so no count is made
        // while the modules shut down, and Dll::TearDown runs last.
        timesynckcal_setSyncCallback(nullptr);
        pdok_exit();
        timesynck_exit();
        errhndk_exit();
        nmtk_exit();
        Dll::TearDown();
    }

    void nmtEvents(std::initializer_list<tNmtEvent> events)
    {
        // Each event gets a one-byte argument and is pumped through the fake driver before the
        // next is posted, so events are handled one at a time in the given order. arg only has to
        // live until the pump returns. A failed post ends this helper, not the calling test.
        for (tNmtEvent e : events)
        {
            std::uint8_t arg = e;
            tStackEvent event{};
            event.eventType = EventTypeNmtEvent;
            event.eventSink = EventSinkNmtk;
            event.eventArgSize = 1;
            event.pEventArg = &arg;
            ASSERT_EQ(eventk_postEvent(&event), kErrorOk);
            FakeDriver::pump();
        }
    }

    // Boot-up as the NMT modules of the user layer drive it, to the full
    // cycle with CN 1.
    void bootToFullCycleByNmt()
    {
        nmtEvents({kNmtEventSwReset, kNmtEventEnterResetApp, kNmtEventEnterResetCom, kNmtEventEnterResetConfig,
                   kNmtEventEnterMsNotActive, kNmtEventTimerMsPreOp1});
        ASSERT_EQ(nmtk_getNmtState(), kNmtMsPreOperational1);
        // The reduced cycle is started directly at the DLL. After the pump, CN 1's IdentResponse
        // is received and the node is added, and only then do the two NMT events move the node to
        // PreOperational2. runToNextSoc leaves the test at the start of a cycle.
        ASSERT_EQ(dllk_postEvent(EventTypeDllkStartReducedCycle), kErrorOk);
        FakeDriver::pump();
        FakeDriver::receive(identResponse(1));
        addNode(1);
        nmtEvents({kNmtEventTimerMsPreOp2, kNmtEventAllMandatoryCNIdent});
        ASSERT_EQ(nmtk_getNmtState(), kNmtMsPreOperational2);
        runToNextSoc();
    }

    // One cycle per character: 'G' CN 1 answers its PReq, 'L' it does not.
    void runCycles(const std::string& pattern, std::uint8_t cnState = 0x5D)
    {
        for (char c : pattern)
        {
            // 'G' waits 2 ms into the cycle before CN 1's PRes arrives, carrying cnState as its
            // state. Any other character sends nothing, so the PRes of that cycle is lost.
            if (c == 'G')
            {
                FakeDriver::advance(2 * kMs);
                FakeDriver::receive(pres(1, cnState));
            }
            runToNextSoc();
        }
    }

    // Counts PReq frames among those sent from index first onward; each comparison adds 1 or 0.
    std::size_t preqCountSince(std::size_t first) const
    {
        std::size_t count = 0;
        const auto& sent = FakeDriver::sent();
        for (std::size_t i = first; i < sent.size(); ++i)
            count += sent[i].msgType() == kMsgTypePreq;
        return count;
    }
};

TEST_F(KernelDll, NmtStateMachineDrivesTheDll)
{
    bootToFullCycleByNmt();
    EXPECT_EQ(dllk_getNmtState(), kNmtMsPreOperational2);
    EXPECT_EQ(dllk_getDllState(), kDllStateMnFullCycle);
    // The DLL follows nmtk into Operational through the state changes that these NMT events cause.
    nmtEvents({kNmtEventEnterReadyToOperate, kNmtEventEnterMsOperational});
    EXPECT_EQ(dllk_getNmtState(), kNmtMsOperational);
    // A cycle error takes both back to PreOperational1.
    nmtEvents({kNmtEventNmtCycleError});
    EXPECT_EQ(nmtk_getNmtState(), kNmtMsPreOperational1);
    EXPECT_EQ(dllk_getNmtState(), kNmtMsPreOperational1);
    // The last state change announced to the NMT user module must name the cycle error event,
    // carried in byte 4 of its argument. criticalErrors then checks that none was logged.
    auto changes = FakeDriver::postedTo(EventSinkNmtu, EventTypeNmtStateChange);
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back().arg.at(4), kNmtEventNmtCycleError);
    EXPECT_EQ(criticalErrors(), 0);
}

TEST_F(KernelDll, LossOfPresThresholdTakesTheCnOutOfTheCycle)
{
    struct tCase
    {
        const char* pattern;
        bool fRemoved;
        std::uint32_t thresholdCnt;
    };
    // Each pattern loses two PRes, so cumulativeCnt ends at 2 in every case. In the first two
    // cases the losses are at most one good cycle apart and the CN is dropped. In "LGGL" two good
    // cycles separate them and it stays: the counter stands at 14 after the pattern and at 14 - 3
    // = 11 after the three good cycles that follow.
    const tCase cases[] = {
        {"LL", true, 0},
        {"LGL", true, 0},
        {"LGGL", false, 14},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.pattern);
        // TearDown and SetUp restart every module for each case, so counters and the node list of
        // the previous case do not carry over.
        TearDown();
        SetUp();
        bootToFullCycleByNmt();
        runCycles("GG");
        // The threshold of entry 0 is set after two good cycles and before the pattern, so it
        // governs the losses in the pattern.
        errhndk_getMemPtr()->aMnCnLossPres[0].threshold = 15;
        runCycles(c.pattern);
        // One more good cycle lets any removal take effect before the mark. The two cycles after
        // the mark are the ones whose PReq count shows whether CN 1 is still polled.
        runCycles("G");
        std::size_t mark = FakeDriver::sent().size();
        runCycles("GG");
        EXPECT_EQ(preqCountSince(mark) == 0, c.fRemoved);
        EXPECT_EQ(errhndk_getMemPtr()->aMnCnLossPres[0].cumulativeCnt, 2u);
        if (!c.fRemoved)
        {
            // Two good cycles after the pattern's end: 14 - 1 - 1 - 1.
            EXPECT_EQ(errhndk_getMemPtr()->aMnCnLossPres[0].thresholdCnt, c.thresholdCnt - 3);
            continue;
        }
        // A removal posts exactly one history entry, whose error code is read little-endian from
        // bytes 2 and 3. It also posts a heartbeat to the NMT MN user module with the same code in
        // bytes 6 and 7.
        auto history = FakeDriver::postedTo(EventSinkApi, EventTypeHistoryEntry);
        ASSERT_EQ(history.size(), 1u);
        EXPECT_EQ(history[0].arg.at(2) | history[0].arg.at(3) << 8, E_DLL_LOSS_PRES_TH);
        auto heartbeats = FakeDriver::postedTo(EventSinkNmtMnu, EventTypeHeartbeat);
        ASSERT_FALSE(heartbeats.empty());
        EXPECT_EQ(heartbeats.back().arg.at(6) | heartbeats.back().arg.at(7) << 8, E_DLL_LOSS_PRES_TH);
    }
}

TEST_F(KernelDll, ReadyFlagInPreqOnlyInOperational)
{
    bootToFullCycleByNmt();
    struct tStep
    {
        std::initializer_list<tNmtEvent> events;
        tNmtState state;
        bool fRd;
    };
    // RD is expected only in the Operational step; the PreOperational2 and ReadyToOperate steps
    // must leave it clear.
    const tStep steps[] = {
        {{}, kNmtMsPreOperational2, false},
        {{kNmtEventEnterReadyToOperate}, kNmtMsReadyToOperate, false},
        {{kNmtEventEnterMsOperational}, kNmtMsOperational, true},
    };
    for (const tStep& step : steps)
    {
        nmtEvents(step.events);
        ASSERT_EQ(nmtk_getNmtState(), step.state);
        // One good cycle lets the new state reach the DLL and the PDO module before the mark. The
        // two marked cycles then carry CN 1's PRes with the low byte of the node's own state.
        runCycles("G");
        std::size_t mark = FakeDriver::sent().size();
        runCycles("GG", static_cast<std::uint8_t>(step.state & 0xFF));
        const auto& sent = FakeDriver::sent();
        int preqs = 0;
        for (std::size_t i = mark; i < sent.size(); ++i)
        {
            if (sent[i].msgType() != kMsgTypePreq)
                continue;
            ++preqs;
            // Byte 18 of the PReq holds the flag that includes RD, and the state is printed in hex
            // on failure.
            EXPECT_EQ((sent[i].at(18) & kPlkFrameFlag1Rd) != 0, step.fRd) << std::hex << step.state;
        }
        // At least two PReq frames ensure that the RD check above actually ran.
        EXPECT_GE(preqs, 2);
    }
}

TEST_F(KernelDll, TimeSyncRunsEveryCycle)
{
    bootToFullCycleByNmt();
    runCycles("G");
    // The SoC record is read after one good cycle, so first already holds a time. Three more
    // cycles must give three callbacks and move relTime by three cycle lengths.
    int before = syncCallbacks_l;
    tTimesyncSocTimeRecord first{};
    timesyncshm_readSocTime(timesynckcal_getSharedMemory(), &first);
    runCycles("GGG");
    EXPECT_EQ(syncCallbacks_l - before, 3);
    tTimesyncSocTimeRecord last{};
    EXPECT_TRUE(timesyncshm_readSocTime(timesynckcal_getSharedMemory(), &last));
    EXPECT_EQ(last.relTime - first.relTime, 3u * kCycleUs);
}

} // namespace
