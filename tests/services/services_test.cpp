// The services of the test-case base through a scripted stack: the NMT
// command check fed by frames, the StatusResponse capture, the NMT request
// record, MN and CN state waits, the configuration wait, the SDO services'
// start codes and completion matching, the SDO buffer encoding and the
// look-ups in the device description.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "device/network.h"
#include "engine/eventqueue.h"
#include "engine/testcasebase.h"
#include "foundation/logdebug.h"
#include "result/failedodentry.h"
#include "result/protocolresults.h"
#include "result/resulttypes.h"
#include "result/testcaseresultbase.h"
#include "result/testerror.h"
#include "result/testresultlist.h"
#include "tests/services/servicesfake.h"

namespace
{

using servicestest::ServicesFake;
using namespace Quarvel;

class Probe : public TestCaseBase
{
public:
    Probe() : TestCaseBase("Testcase_Probe", {}) {}
    std::uint32_t GetResultType() const override { return RESULT_TYPE_DEFAULT; }
    int Prepare(TestCaseResultBase&) override { return TC_RET_OK; }
    int Run(TestCaseResultBase&) override { return TC_RET_OK; }
    void Finish() override {}
};

// The debug log's lines while it lives (console copy captured).
class DebugLines
{
public:
    DebugLines()
    {
        LogDebug::SetFilter("0x33333333");
        LogDebug::ConsoleOutput(true);
        testing::internal::CaptureStdout();
    }
    ~DebugLines() { Take(); }
    const std::string& Take()
    {
        if (!m_taken)
        {
            m_taken = true;
            m_text = testing::internal::GetCapturedStdout();
            LogDebug::ConsoleOutput(false);
            LogDebug::SetFilter("0x0");
        }
        return m_text;
    }
    bool Has(const std::string& text) { return Take().find(text) != std::string::npos; }

private:
    bool m_taken = false;
    std::string m_text;
};

class Services : public ::testing::Test
{
protected:
    void SetUp() override
    {
        network.SetDevicePowerDownUpTime(1000);
        network.SetNetworkCycleTime(40);
        probe.Init(nullptr, &network, &queue, &fake, nullptr, nullptr, nullptr);
        fake.objects[{0x1F9F, 1}] = {0};
    }
    Event* SdoDone(void* marker, tSdoComConHdl handle, std::uint32_t state, std::uint32_t abort,
                   std::uint32_t bytes)
    {
        tPlkApiEventArg arg{};
        arg.sdoInfo.sdoComConHdl = handle;
        arg.sdoInfo.sdoComConState = state;
        arg.sdoInfo.abortCode = abort;
        arg.sdoInfo.transferredBytes = bytes;
        arg.sdoInfo.pUserArg = marker;
        return Event::Stack(kPlkApiEventSdo, &arg);
    }
    Event* NodeEvent(std::uint32_t node, std::uint32_t nodeEvent, std::uint16_t state, std::uint16_t error = 0)
    {
        tPlkApiEventArg arg{};
        arg.nodeEvent.nodeId = node;
        arg.nodeEvent.nodeEvent = nodeEvent;
        arg.nodeEvent.nmtState = state;
        arg.nodeEvent.errorCode = error;
        return Event::Stack(kPlkApiEventNode, &arg);
    }

    Network network;
    EventQueue queue;
    ServicesFake fake;
    Probe probe;
};

// The NMT command check, its stages fed with the frames the MN sends and
// receives: the tolerance of four SoCs, the retry limit, and test events
// that are not the check's own (left over, or of another value).
TEST_F(Services, NmtCommandCheckJudgesTheStatusResponses)
{
    struct Response
    {
        int socs;  // SoCs before the StatusRequest
        std::uint8_t state;
    };
    struct Case
    {
        const char* name;
        std::vector<Response> responses;
        int maxRetries;
        int before, during;  // a test event queued before the check, raised during it (0: none)
        int status, loops;
        std::uint8_t actual;
    };
    const Case cases[] = {
        {"match after the tolerance", {{5, 0x4D}}, 5, 0, 0, 0, 1, 0x4D},
        {"match within the tolerance is not counted", {{0, 0x4D}}, 5, 0, 0, 0, 0, 0x4D},
        {"retry limit", {{5, 0x5D}, {1, 0x5D}, {1, 0x5D}}, 3, 0, 0, 1, 3, 0x5D},
        {"a left-over success is no answer", {{5, 0x5D}}, 1, 2, 0, 1, 1, 0x5D},
        {"another value is no answer", {{5, 0x5D}}, 1, 0, 7, 1, 1, 0x5D},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.before != 0)
            probe.TestEvent(c.before);
        fake.onCommandReleased = [&] {
            // The MN sends the command, then polls; another test's event in between.
            fake.Transmit(ServicesFake::NmtCommand(0x22));
            if (c.during != 0)
                probe.TestEvent(c.during);
            for (const Response& r : c.responses)
            {
                for (int i = 0; i < r.socs; ++i)
                    fake.Transmit(ServicesFake::Soc());
                fake.Transmit(ServicesFake::StatusRequest());
                fake.Receive(ServicesFake::StatusResponse(r.state));
            }
        };
        int loops = -1;
        NmtStateInfo info;
        EXPECT_EQ(probe.NMTCommandReqWaitForStatusEx(0x22, 1, 0x4D, nullptr, 0, &loops, c.maxRetries, &info),
                  c.status);
        EXPECT_EQ(loops, c.loops);
        EXPECT_EQ(info.actualState, c.actual);
        EXPECT_EQ(info.actualCycles, c.loops);
        EXPECT_EQ(info.expectedCycles, c.maxRetries);
        EXPECT_EQ(info.sentNmtCommand, 0x22);
        EXPECT_FALSE(fake.Attached());
        queue.Clear();
    }
}

// The StatusResponse capture takes the frame that follows the MN's request,
// not a success event left in the queue before it was armed.
TEST_F(Services, GetStatusFrmCapturesTheNextStatusResponse)
{
    probe.TestEvent(2);
    std::thread mn([&] {
        ASSERT_TRUE(fake.WaitFilter(0x08));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        fake.Receive(ServicesFake::StatusResponse(0x5D));  // before the request: not taken
        fake.Transmit(ServicesFake::StatusRequest());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        fake.Receive(ServicesFake::StatusResponse(0x1D));
    });
    auto frame = std::make_unique<tPlkFrame>();
    long long latency = 0;
    EXPECT_EQ(probe.GetStatusFrm(frame.get(), &latency), TC_RET_OK);
    mn.join();
    const auto* b = reinterpret_cast<const std::uint8_t*>(frame.get());
    EXPECT_EQ(b[14], 0x06);
    EXPECT_EQ(b[16], 1);
    EXPECT_EQ(b[17], 0x02);
    EXPECT_EQ(b[20], 0x1D);
    EXPECT_GE(latency, 2000000);
    EXPECT_FALSE(fake.Attached());
}

// The NMT request record 0x1F9F: what is written, in which order, and when
// nothing is.
TEST_F(Services, NmtRequestRecord)
{
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> release;  // 0x1F9F/1 as read; empty: the read fails
        std::uint8_t command;
        std::vector<std::uint8_t> data;
        int status;
        std::vector<std::string> writes;
        const char* line;
    };
    const Case cases[] = {
        {"extended command with data", {0}, 0x42, {0x02}, 0, {"1F9F/2=42", "1F9F/3=01", "1F9F/4=02", "1F9F/1=01"}, ""},
        {"plain command", {0}, 0x22, {}, 0, {"1F9F/2=22", "1F9F/3=01", "1F9F/1=01"}, ""},
        {"release stuck", {1}, 0x22, {}, 3, {}, "NMT_RequestCmd_REC.Release_BOOL is not cleared"},
        {"release other than 1 goes on", {2}, 0x22, {}, 0, {"1F9F/2=22", "1F9F/3=01", "1F9F/1=01"}, ""},
        {"read fails", {}, 0x22, {}, 3, {}, "plk_readLocalObject(0x1F9F:1) failed"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        fake.localWrites.clear();
        if (c.release.empty())
            fake.objects.erase({0x1F9F, 1});
        else
            fake.objects[{0x1F9F, 1}] = c.release;
        NmtStateInfo info;
        DebugLines lines;
        EXPECT_EQ(probe.NMTCommandReqEx(c.command, 1, c.data.empty() ? nullptr : c.data.data(),
                                        static_cast<std::uint32_t>(c.data.size()), true, &info),
                  c.status);
        EXPECT_EQ(fake.localWrites, c.writes);
        EXPECT_TRUE(lines.Has(c.line)) << lines.Take();
        EXPECT_EQ(info.sentNmtCommand, c.command);
    }
}

// A reset command, an MN reset and the configuration free the SDO
// connection the test left open, before the device resets.
TEST_F(Services, ResetsFreeTheOpenSdoChannel)
{
    const std::function<void()> resets[] = {
        [&] { probe.NMTCommandReqEx(0x28, 1, nullptr, 0, true, nullptr); },
        [&] { probe.TransitStateWithEvent(kNmtEventSwReset, kNmtGsInitialising); },
        [&] { probe.WaitOnConfigDoneEvent(); },
    };
    fake.onNmtEvent = [&](tNmtEvent) {
        tPlkApiEventArg arg{};
        arg.nmtStateChange.newNmtState = kNmtGsInitialising;
        queue.Push(Event::Stack(kPlkApiEventNmtStateChange, &arg));
    };
    fake.onTrigger = [&] { queue.Push(NodeEvent(1, kNmtNodeEventConfDone, 0x15D)); };
    for (const auto& reset : resets)
    {
        fake.freed.clear();
        fake.onSdoStarted = [&](void* marker, tSdoComConHdl handle) {
            queue.Push(SdoDone(marker, handle, kSdoComTransferFinished, 0, 4));
        };
        std::uint8_t buffer[4];
        std::uint32_t size = 0, abort = 0;
        ASSERT_EQ(probe.WaitOnReadSDOObject(0x1006, 0, 2, buffer, 4, size, abort, 1, nullptr, false, nullptr, 1000),
                  TC_RET_OK);
        ASSERT_TRUE(fake.freed.empty());
        reset();
        ASSERT_EQ(fake.freed.size(), 1u);
        EXPECT_EQ(fake.freed[0], static_cast<tSdoComConHdl>(fake.sdoStarts));
        // Freed once only.
        probe.ReleaseSdoChannel();
        EXPECT_EQ(fake.freed.size(), 1u);
    }
}

// An MN transition counts only when it arrives within the device's
// power-down/up time.
TEST_F(Services, TransitionWithinTheResetTime)
{
    for (const auto& [limitMs, status] : {std::pair<std::uint32_t, int>{10, 1}, {1000, 0}})
    {
        network.SetDevicePowerDownUpTime(limitMs);
        std::thread later;
        fake.onNmtEvent = [&](tNmtEvent) {
            later = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                tPlkApiEventArg arg{};
                arg.nmtStateChange.newNmtState = kNmtMsPreOperational1;
                queue.Push(Event::Stack(kPlkApiEventNmtStateChange, &arg));
            });
        };
        EXPECT_EQ(probe.TransitStateWithEvent(kNmtEventTimerMsPreOp1, kNmtMsPreOperational1), status) << limitMs;
        later.join();
    }
}

// The CN wait: a node event of the state, or after the time-out the MN's
// own record of the device.
TEST_F(Services, CnStateWait)
{
    struct Case
    {
        const char* name;
        std::uint8_t recorded;
        bool event;
        int status;
        const char* line;
    };
    const Case cases[] = {
        {"node event", 0x1C, true, 0, "Wait for CN"},
        {"recorded state after the time-out", 0x1D, false, 0,
         "Timeout (100 ms) => ignored, state correct (no event generated)"},
        {"neither", 0x1C, false, 1, "Timeout (100 ms)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        fake.objects[{0x1F8E, 1}] = {c.recorded};
        if (c.event)
            queue.Push(NodeEvent(1, kNmtNodeEventNmtState, 0x11D));
        DebugLines lines;
        EXPECT_EQ(probe.WaitForCNState(0x11D, 100), c.status);
        EXPECT_TRUE(lines.Has(c.line)) << lines.Take();
    }
}

// The CN wait after a reset the test sent: only what the device did after
// the command passed the wire answers it. A node event queued before (a
// StatusResponse missed earlier, the device found again) or the MN's record
// of a device not heard since is an earlier state; once the MN moves on its
// own, the wait is as before.
TEST_F(Services, CnStateWaitAfterACommandReadsOnlyWhatFollowedIt)
{
    enum Answer
    {
        NONE,
        AFTER_THE_WIRE,   // raised after the command passed the wire
        BEFORE_THE_WIRE,  // raised after the request, before the wire
    };
    struct Case
    {
        const char* name;
        bool staleEvent;   // a matching node event queued before the request
        bool onTheWire;    // the command passes the wire
        Answer answer;
        bool heardSince;   // the device heard after the command (record 0x1F8E: the state)
        bool mnTransition; // the MN's own transition after the command
        int status;
        const char* note;
    };
    const Case cases[] = {
        {"stale event, nothing after", true, true, NONE, false, false, TC_RET_FAILED, nullptr},
        {"stale event, the answer after", true, true, AFTER_THE_WIRE, false, false, TC_RET_OK, nullptr},
        {"answer raised before the command passed the wire", false, true, BEFORE_THE_WIRE, false, false,
         TC_RET_FAILED, nullptr},
        {"no event, the record from before the command", false, true, NONE, false, false, TC_RET_FAILED, nullptr},
        {"stale event, the record heard after the command", true, true, NONE, true, false, TC_RET_OK, nullptr},
        {"the command never passed the wire", true, false, NONE, false, false, TC_RET_INTERNAL_ERROR,
         "node 1 did not reach PreOperational1 in 0.1 s: the MN's NMT command 0x2B to it never passed the wire"},
        {"the MN's own transition after the command: the record as before", false, true, NONE, false, true,
         TC_RET_OK, nullptr},
    };
    const std::int64_t second = 1000000000;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::int64_t now = TestCaseBase::GetTimeInNS();
        fake.objects[{0x1F8E, 1}] = {0x1D};
        fake.silence = tEdrvNodeSilence{};
        fake.silence.lastHeardNs = now - 2 * second;
        fake.silence.lastResetNs = now - 3 * second;  // an earlier reset on record
        fake.silence.lastResetCommand = 0x28;
        if (c.staleEvent)
            queue.Push(NodeEvent(1, kNmtNodeEventNmtState, 0x11D));
        fake.onCommandReleased = [&] {
            if (c.answer == BEFORE_THE_WIRE)
            {
                queue.Push(NodeEvent(1, kNmtNodeEventFound, 0x11D));
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            if (c.onTheWire)
            {
                fake.silence.lastResetNs = TestCaseBase::GetTimeInNS();
                fake.silence.lastResetCommand = 0x2B;
            }
            if (c.heardSince)
                fake.silence.lastHeardNs = TestCaseBase::GetTimeInNS() + 1;
            if (c.answer == AFTER_THE_WIRE)
                queue.Push(NodeEvent(1, kNmtNodeEventFound, 0x11D));
        };
        ASSERT_EQ(probe.NMTCommandReqEx(0x2B, 1, nullptr, 0, true, nullptr), TC_RET_OK);
        if (c.mnTransition)
        {
            fake.onNmtEvent = [&](tNmtEvent) {
                tPlkApiEventArg arg{};
                arg.nmtStateChange.newNmtState = kNmtMsPreOperational1;
                queue.Push(Event::Stack(kPlkApiEventNmtStateChange, &arg));
            };
            ASSERT_EQ(probe.TransitStateWithEvent(kNmtEventTimerMsPreOp1, kNmtMsPreOperational1), TC_RET_OK);
            fake.onNmtEvent = nullptr;
        }
        probe.ClearFailure();
        DebugLines lines;
        EXPECT_EQ(probe.WaitForCNState(0x11D, 100), c.status) << lines.Take();
        if (c.note != nullptr)
            EXPECT_EQ(probe.LastFailure(), c.note);
        if (c.staleEvent && c.status != TC_RET_OK)
            EXPECT_TRUE(lines.Has("Node event raised before NMT command 0x2B passed the wire")) << lines.Take();
        queue.Clear();
    }
}

// What a missed device state is noted as: the device heard during the
// wait, asked in vain, or never asked.
TEST_F(Services, CnStateWaitNotesWhatTheDeviceDid)
{
    const std::int64_t now = TestCaseBase::GetTimeInNS();
    const std::int64_t hour = 3600LL * 1000000000;
    struct Case
    {
        const char* name;
        tEdrvNodeSilence silence;
        const char* note;
    };
    const Case cases[] = {
        {"heard during the wait", {now + hour, 0, 0, 0, 0},
         "node 1 did not reach PreOperational1 in 0.1 s (the MN sees it in NotActive)"},
        {"asked in vain", {now - hour, now - hour, now, 0x05, 0x01, 0x05, 0x01},
         "node 1 does not answer (no IdentResponse in 0.1 s): check power, cable and node ID"},
        // Silent since before the wait; the stack restarted and asks anew.
        {"asked in vain before the wait, asked otherwise in it",
         {now - hour, now - hour, now + hour, 0x05, 0x02, 0x05, 0x01},
         "node 1 does not answer (no IdentResponse in 0.1 s): check power, cable and node ID"},
        {"asked in vain before the wait only", {now - hour, now - hour, now - hour, 0x05, 0x02, 0x05, 0x02},
         "node 1 does not answer (no StatusResponse in 0.1 s): check power, cable and node ID"},
        {"never asked", {0, 0, 0, 0, 0}, "node 1 did not reach PreOperational1 in 0.1 s (the MN sent it no request)"},
        // The silence rule decides, as everywhere: a device the MN reset
        // within its reset time-out, or asked in vain for less than a span,
        // is not one that does not answer.
        {"asked in vain since its reset, within its reset time-out",
         {now - hour, now - 400000000, now, 0x05, 0x01, 0x05, 0x01, 0, now - 500000000, 0, 0x28, 0, now - 500000000},
         "node 1 did not reach PreOperational1 in 0.1 s (not heard since the MN reset it; its reset time-out is 1 s)"},
        {"asked in vain for less than a span",
         {now - hour, now - 300000000, now, 0x05, 0x02, 0x05, 0x02},
         "node 1 did not reach PreOperational1 in 0.1 s (the MN sees it in NotActive)"},
        {"not back when its reset time-out is over",
         {now - hour, now - 1900000000, now, 0x05, 0x01, 0x05, 0x01, 0, now - 2000000000, 0, 0x28, 0,
          now - 2000000000},
         "node 1 does not answer (no IdentResponse in 0.1 s): check power, cable and node ID"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        fake.objects[{0x1F8E, 1}] = {0x1C};
        // Each row's times as they were when the table was made.
        const std::int64_t shift = TestCaseBase::GetTimeInNS() - now;
        fake.silence = c.silence;
        for (std::int64_t* time : {&fake.silence.lastHeardNs, &fake.silence.firstUnansweredNs,
                                   &fake.silence.lastAskedNs, &fake.silence.lastResetNs, &fake.silence.firstResetNs})
            if (*time != 0)
                *time += shift;
        probe.ClearFailure();
        EXPECT_EQ(probe.WaitForCNState(0x11D, 100), TC_RET_FAILED);
        EXPECT_EQ(probe.LastFailure(), c.note);
    }
}

// The configuration wait: done, refused by the device, or nothing at all.
TEST_F(Services, ConfigurationWait)
{
    struct Case
    {
        const char* name;
        std::function<Event*()> event;
        int status;
    };
    const Case cases[] = {
        {"configuration done", [&] { return NodeEvent(1, kNmtNodeEventConfDone, 0x11D); }, 0},
        {"device error", [&] { return NodeEvent(1, kNmtNodeEventError, 0x11D); }, 1},
        {"refused entry",
         [] {
             tPlkApiEventArg arg{};
             arg.cfmProgress.nodeId = 1;
             arg.cfmProgress.error = kErrorInvalidOperation;
             return Event::Stack(kPlkApiEventCfmProgress, &arg);
         },
         1},
        {"another node's error only", [&] { return NodeEvent(2, kNmtNodeEventError, 0x11D); }, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        fake.onTrigger = [&] { queue.Push(c.event()); };
        EXPECT_EQ(probe.WaitOnConfigDoneEvent(), c.status);
        queue.Clear();
    }
}

// SDO reads: the start codes, the completion of this call among others,
// the lower layer's aborts and what reaches the entry.
TEST_F(Services, SdoReadCompletion)
{
    struct Case
    {
        const char* name;
        std::vector<tPlkError> starts;
        std::uint32_t state, abort, bytes;
        int status;
        std::uint32_t abortCode;
        const char* valueOnDevice;
    };
    const Case cases[] = {
        {"device abort", {kErrorTaskDeferred}, kSdoComTransferRxAborted, 0x06020000, 0, 0, 0x06020000, ""},
        {"one byte into four", {kErrorSdoChannelInUse, kErrorSdoChannelInUse, kErrorTaskDeferred},
         kSdoComTransferFinished, 0, 1, 0, 0, "12"},
        {"lower layer time-out", {kErrorTaskDeferred}, kSdoComTransferLowerLayerAbort, 0x05040000, 0, 0, 0x05040000,
         ""},
        {"lower layer other abort", {kErrorTaskDeferred}, kSdoComTransferLowerLayerAbort, 0x08000000, 0, 1,
         0x08000000, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        fake.sdoResults.assign(c.starts.begin(), c.starts.end());
        fake.freed.clear();
        fake.readData = {0x12, 0x34, 0x56, 0x78};
        fake.onSdoStarted = [&](void* marker, tSdoComConHdl handle) {
            // Another transfer's completion comes first.
            queue.Push(SdoDone(reinterpret_cast<void*>(0x7777), 99, kSdoComTransferFinished, 0, 4));
            queue.Push(SdoDone(marker, handle, c.state, c.abort, c.bytes));
        };
        std::uint8_t buffer[4] = {};
        std::uint32_t size = 0, abort = 0;
        FailedOdEntry entry;
        EXPECT_EQ(probe.WaitOnReadSDOObject(0x2FFF, 0, 2, buffer, sizeof(buffer), size, abort, 1, nullptr, true,
                                            &entry, 1000),
                  c.status);
        EXPECT_EQ(abort, c.abortCode);
        EXPECT_EQ(size, c.bytes);
        EXPECT_EQ(entry.sdoAbortCode, c.abortCode);
        EXPECT_EQ(entry.sdoComConState, c.state);
        EXPECT_EQ(entry.valueOnDevice, c.valueOnDevice);
        EXPECT_EQ(entry.index, 0x2FFF);
        EXPECT_EQ(entry.sdoTransferMode, 2u);
        EXPECT_EQ(fake.freed, (std::vector<tSdoComConHdl>{99, static_cast<tSdoComConHdl>(fake.sdoStarts)}));
    }
}

// What ends an SDO wait other than its completion; a wait that gives up
// frees its own transfer.
TEST_F(Services, SdoWaitFailures)
{
    struct Case
    {
        const char* name;
        tPlkError start;
        std::function<void()> then;
        int status;
        bool ownFreed;
    };
    const Case cases[] = {
        {"local object, done at once", kErrorOk, nullptr, 0, false},
        {"refused start", kErrorApiInvalidParam, nullptr, 3, false},
        {"missed StatusResponse", kErrorTaskDeferred,
         [&] { queue.Push(NodeEvent(1, kNmtNodeEventError, 0x11D, 0xF002)); }, 1, true},
        {"silence", kErrorTaskDeferred, [] {}, 1, true},
        {"user abort", kErrorTaskDeferred, [&] { queue.Push(Event::User(USER_EVENT_ABORT)); }, 2, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        fake.sdoResults = {c.start};
        fake.freed.clear();
        fake.onSdoStarted = [&](void*, tSdoComConHdl) {
            if (c.then)
                c.then();
        };
        std::uint8_t buffer[4] = {};
        std::uint32_t size = 0, abort = 0;
        EXPECT_EQ(probe.WaitOnReadSDOObject(0x1006, 0, 2, buffer, 4, size, abort, 1, nullptr, true, nullptr, 100),
                  c.status);
        EXPECT_EQ(!fake.freed.empty(), c.ownFreed);
    }
}

// What a failed transfer is noted as, for the run's reason; the restore's
// write names what it is for.
TEST_F(Services, SdoFailuresAreNotedInWords)
{
    struct Case
    {
        const char* name;
        std::uint16_t index;
        tPlkError start;
        std::function<void(void*, tSdoComConHdl)> then;
        const char* note;
    };
    const Case cases[] = {
        {"lower layer abort", 0x1011, kErrorTaskDeferred,
         [&](void* m, tSdoComConHdl h) { queue.Push(SdoDone(m, h, kSdoComTransferLowerLayerAbort, 0x08000000, 0)); },
         "writing 0x1011/01 (restore default parameters) was aborted with 0x08000000: SDO_AC_GENERAL_ERROR"},
        {"connection closed", 0x1011, kErrorTaskDeferred,
         [&](void* m, tSdoComConHdl h) { queue.Push(SdoDone(m, h, kSdoComTransferLowerLayerAbort, 0, 0)); },
         "writing 0x1011/01 (restore default parameters) was aborted: the SDO connection was closed"},
        {"missed StatusResponse", 0x1011, kErrorTaskDeferred,
         [&](void*, tSdoComConHdl) { queue.Push(NodeEvent(1, kNmtNodeEventError, 0x11D, 0xF002)); },
         "writing 0x1011/01 (restore default parameters) got no SDO answer: node 1 missed its StatusResponse"},
        {"refused start", 0x2000, kErrorApiInvalidParam, nullptr, "writing 0x2000/01 could not be started ("},
        {"the device's own abort is no failure", 0x1011, kErrorTaskDeferred,
         [&](void* m, tSdoComConHdl h) { queue.Push(SdoDone(m, h, kSdoComTransferRxAborted, 0x08000000, 0)); }, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        fake.sdoResults = {c.start};
        fake.onSdoStarted = c.then;
        probe.ClearFailure();
        const std::uint8_t data[4] = {0x6C, 0x6F, 0x61, 0x64};
        std::uint32_t abort = 0;
        probe.WaitOnWriteSDOObject(c.index, 1, 2, data, 4, abort, 1, nullptr, true, nullptr);
        EXPECT_EQ(probe.LastFailure().substr(0, std::strlen(c.note)), c.note);
        EXPECT_EQ(probe.LastFailure().empty(), *c.note == '\0');
    }
    // A read that hears nothing: the time it waited.
    fake.sdoResults = {kErrorTaskDeferred};
    fake.onSdoStarted = nullptr;
    std::uint8_t buffer[4] = {};
    std::uint32_t size = 0, abort = 0;
    EXPECT_EQ(probe.WaitOnReadSDOObject(0x1006, 0, 2, buffer, 4, size, abort, 1, nullptr, true, nullptr, 100),
              TC_RET_FAILED);
    EXPECT_EQ(probe.LastFailure(), "reading 0x1006/00 got no SDO answer in 0.1 s");
}

// A node error raised before a transfer began is not that transfer's
// failure (the pause before it, a boot-up behind it): the transfer goes by
// its own answer, and the earlier miss is reported for what it was. One
// raised while the transfer runs still ends it at once.
TEST_F(Services, NodeErrorRaisedBeforeATransferLeavesItToItsOwnAnswer)
{
    struct Case
    {
        const char* name;
        bool write;
        bool raisedBefore;
        int status;
        const char* note;
    };
    const Case cases[] = {
        {"write, raised before", true, true, TC_RET_OK, ""},
        {"read, raised before", false, true, TC_RET_OK, ""},
        {"write, raised while it runs", true, false, TC_RET_FAILED,
         "writing 0x1011/01 (restore default parameters) got no SDO answer: node 1 missed its StatusResponse"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        fake.sdoResults = {kErrorTaskDeferred};
        fake.freed.clear();
        fake.readData = {0x12, 0x34, 0x56, 0x78};
        probe.ClearFailure();
        const auto missed = [&] { queue.Push(NodeEvent(1, kNmtNodeEventError, 0x11D, 0xF002)); };
        if (c.raisedBefore)
            missed();
        fake.onSdoStarted = [&](void* marker, tSdoComConHdl handle) {
            if (!c.raisedBefore)
                missed();
            queue.Push(SdoDone(marker, handle, kSdoComTransferFinished, 0, 4));
        };
        DebugLines lines;
        std::uint8_t buffer[4] = {0x6C, 0x6F, 0x61, 0x64};
        std::uint32_t size = 0, abort = 0;
        const int status = c.write ? probe.WaitOnWriteSDOObject(0x1011, 1, 2, buffer, 4, abort, 1, nullptr, true,
                                                                nullptr)
                                   : probe.WaitOnReadSDOObject(0x1011, 1, 2, buffer, 4, size, abort, 1, nullptr,
                                                               true, nullptr, 1000);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(probe.LastFailure(), c.note);
        const std::string label = c.write ? "writing 0x1011/01" : "reading 0x1011/01";
        EXPECT_EQ(lines.Has("Node 1 missed its StatusResponse"), c.raisedBefore) << lines.Take();
        EXPECT_EQ(lines.Has(" s before " + label + " (restore default parameters) began: not held against it"),
                  c.raisedBefore)
            << lines.Take();
        if (c.raisedBefore)
            EXPECT_EQ(queue.Next(1), nullptr) << "the miss and the answer both taken";
        queue.Clear();
    }
}

// A start that finds another transfer still running on the node's channel
// (119) waits for it as for the configuration manager (324), and the end of
// that earlier transfer, on the same channel, does not free the channel
// under the transfer that now runs on it.
TEST_F(Services, SdoStartWaitsForTheChannel)
{
    for (const bool write : {false, true})
    {
        SCOPED_TRACE(write ? "write" : "read");
        fake.sdoResults = {kErrorSdoComHandleBusy, kErrorSdoChannelInUse, kErrorSdoComHandleBusy, kErrorTaskDeferred};
        fake.sdoStarts = 0;
        fake.freed.clear();
        fake.readData = {0x44, 0x33, 0x22, 0x11};
        fake.onSdoStarted = [&](void* marker, tSdoComConHdl handle) {
            queue.Push(SdoDone(reinterpret_cast<void*>(0x7777), handle, kSdoComTransferFinished, 0, 4));
            queue.Push(SdoDone(marker, handle, kSdoComTransferFinished, 0, 4));
        };
        DebugLines lines;
        std::uint8_t buffer[4] = {};
        std::uint32_t size = 0, abort = 0;
        const int status = write ? probe.WaitOnWriteSDOObject(0x1006, 0, 2, buffer, 4, abort, 1, nullptr, true, nullptr)
                                 : probe.WaitOnReadSDOObject(0x1006, 0, 2, buffer, 4, size, abort, 1, nullptr, true,
                                                             nullptr, 1000);
        EXPECT_EQ(status, TC_RET_OK);
        EXPECT_EQ(fake.sdoStarts, 4);
        EXPECT_EQ(fake.freed, (std::vector<tSdoComConHdl>{4}));
        EXPECT_TRUE(lines.Has(std::string(write ? "plk_writeObject" : "plk_readObject")
                              + ": another transfer still runs on the channel: waiting"));
        if (!write)
        {
            EXPECT_EQ(size, 4u);
        }
    }
}

TEST_F(Services, SdoWriteRecordsTheValueAndTheAbort)
{
    fake.onSdoStarted = [&](void* marker, tSdoComConHdl handle) {
        queue.Push(SdoDone(marker, handle, kSdoComTransferRxAborted, 0x06010002, 0));
    };
    const std::uint8_t data[2] = {0x34, 0x12};
    std::uint32_t abort = 0;
    FailedOdEntry entry;
    EXPECT_EQ(probe.WaitOnWriteSDOObject(0x1000, 0, 2, data, 2, abort, 1, nullptr, true, &entry), TC_RET_OK);
    EXPECT_EQ(entry.valueToWrite, "1234");
    EXPECT_EQ(abort, 0x06010002u);
    EXPECT_EQ(entry.sdoAbortCode, 0x06010002u);
}

TEST_F(Services, SdoAbortNeedsAnOpenChannel)
{
    DebugLines lines;
    EXPECT_EQ(probe.SendSDOAbortAndWaitOnTestEvent(false), TC_RET_INTERNAL_ERROR);
    EXPECT_TRUE(lines.Has("Abort on closed channel => internal error"));
}

// The dummy read gives up after as many retries as the other services.
TEST_F(Services, DummyReadRetriesAreCapped)
{
    fake.sdoDefault = kErrorSdoComHandleBusy;
    int value = -1;
    DebugLines lines;
    EXPECT_EQ(probe.SendDummySDOAndWaitOnTestEvent(1, value, 0, true), TC_RET_INTERNAL_ERROR);
    EXPECT_EQ(fake.sdoStarts, 4000);
    EXPECT_TRUE(lines.Has("dummy call of plk_readObject() failed: 119"));
}

// The encoding of a list entry into an SDO buffer.
TEST(SdoBuffer, EncodingTable)
{
    struct Case
    {
        const char* name;
        std::uint32_t dataType;
        TestCaseBase::ODTestType which;
        const char* text;  // default value or value to write
        std::uint64_t low, high;
        bool result, skip;
        std::vector<std::uint8_t> bytes;
    };
    using T = TestCaseBase;
    const Case cases[] = {
        {"U16 largest, already the limit", 0x06, T::OD_TYPE_MAX, "", 0, 0xFFFF, true, true, {}},
        {"U16 largest", 0x06, T::OD_TYPE_MAX, "", 0, 0x00FF, true, false, {0xFF, 0xFF}},
        {"U8 text not used up", 0x05, T::OD_DEFAULT, "0x12z", 0, 0xFF, false, false, {0x12}},
        {"U8 hexadecimal", 0x05, T::OD_DEFAULT, "0x12", 0, 0xFF, true, false, {0x12}},
        {"U8 octal", 0x05, T::OD_VALUE_TO_WRITE, "010", 0, 0xFF, true, false, {0x08}},
        {"U32 high limit", 0x07, T::OD_HIGH_LIMIT, "", 0, 0x12345678, true, false, {0x78, 0x56, 0x34, 0x12}},
        {"BOOLEAN true", 0x01, T::OD_DEFAULT, "true", 0, 1, true, false, {0x01}},
        {"BOOLEAN limit", 0x01, T::OD_LOW_LIMIT, "", 0, 1, true, true, {}},
        {"string", 0x09, T::OD_DEFAULT, "abc", 0, 0, true, false, {'a', 'b', 'c'}},
        {"zero, low limit 0", 0x07, T::OD_ZERO, "", 0, 10, true, true, {}},
        {"zero", 0x07, T::OD_ZERO, "", 1, 10, true, false, {0, 0, 0, 0}},
        {"unknown type", 0x10, T::OD_DEFAULT, "1", 0, 0, false, false, {}},
        {"IP address", 0x402, T::OD_DEFAULT, "0xC0A86401", 0, 0, true, true, {0x01, 0x64, 0xA8, 0xC0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FailedOdEntry entry;
        entry.index = 0x2000;
        entry.dataType = c.dataType;
        entry.defaultValue = c.text;
        entry.valueToWrite = c.text;
        entry.lowLimit = c.low;
        entry.highLimit = c.high;
        std::uint8_t buffer[16];
        std::memset(buffer, 0xEE, sizeof(buffer));
        std::uint32_t size = sizeof(buffer);
        bool skip = false;
        EXPECT_EQ(TestCaseBase::ODEntryToSDOBuffer(entry, c.which, buffer, size, skip, true), c.result);
        EXPECT_EQ(skip, c.skip);
        if (!c.bytes.empty())
        {
            EXPECT_EQ(size, c.bytes.size());
            EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + c.bytes.size()), c.bytes);
        }
        if (c.dataType == 0x09)
        {
            EXPECT_EQ(buffer[3], 0) << "terminated, not counted";
        }
    }
    // A text longer than the buffer is refused, not copied past its end.
    FailedOdEntry entry;
    entry.dataType = 0x09;
    entry.defaultValue = std::string(40, 'x');
    std::uint8_t small[8];
    std::uint32_t size = sizeof(small);
    bool skip = false;
    EXPECT_FALSE(TestCaseBase::ODEntryToSDOBuffer(entry, TestCaseBase::OD_DEFAULT, small, size, skip, true));
}

// Look-ups in the simulated device's description.
TEST_F(Services, DescriptionLookups)
{
    ASSERT_TRUE(network.SetCNDescription(SIMCN_XDD));
    EXPECT_TRUE(probe.ExistsODObject(0x1000, 0));
    EXPECT_FALSE(probe.ExistsODObject(0x1000, 1));
    EXPECT_TRUE(probe.ExistsODObject(0x1018, 1));
    EXPECT_FALSE(probe.ExistsODObject(0x1018, 9));
    EXPECT_FALSE(probe.ExistsODObject(0x03E8, 0));
    std::uint32_t value = 0;
    EXPECT_TRUE(probe.GetOBDDefaultValue("1F82", value));
    EXPECT_EQ(value, 0x65u);
    EXPECT_TRUE(probe.GetOBDDefaultSubValue("1018", "01", value));
    EXPECT_EQ(value, 0x123u);
    EXPECT_FALSE(probe.GetOBDDefaultSubValue("1018", "1", value));
    std::string text;
    EXPECT_TRUE(probe.GetOBDDefaultString("1F9A", text));
    EXPECT_EQ(text, "quarvel-simcn");
    EXPECT_FALSE(probe.GetOBDDefaultString("1000", text));
    EXPECT_EQ(probe.GetGeneralFeatures().at("SDOServer"), "true");
    EXPECT_EQ(probe.GetVendorId(), "0x00000123");
}

// The kept IdentResponse: empty at run start; a test that needs it records
// an unexpected error rather than judging zeros.
TEST_F(Services, IdentFrameGuard)
{
    TestCaseBase::ClearIdentFrame();
    auto result = TestResultList::CreateTestResult(RESULT_TYPE_DEFAULT, "Testcase_Probe", "");
    EXPECT_FALSE(probe.RequireIdentFrame(*result));
    ASSERT_EQ(result->errors.size(), 1u);
    EXPECT_EQ(result->errors[0]->id, "EProbe_UNKNOWN_ERROR");
    EXPECT_EQ(result->errors[0]->descriptions[0]->GetSeverity(), Quarvel::Severity::FATAL);

    auto frame = ServicesFake::Frame(0x06, 0xFF, 1);
    frame[6] = 0x02;
    TestCaseBase::KeepIdentFrame(reinterpret_cast<tPlkFrame*>(frame.data()));
    EXPECT_TRUE(probe.RequireIdentFrame(*result));
    EXPECT_EQ(reinterpret_cast<std::uint8_t*>(TestCaseBase::GetIdentFrameHdl())[6], 0x02);
    TestCaseBase::ClearIdentFrame();
    EXPECT_FALSE(TestCaseBase::IdentFrameHeld());
}

} // namespace
