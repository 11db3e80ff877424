// The MN stack created through its API on the test network's veth pair,
// with and without the simulated device, judged by its events, its object
// dictionary and (through tshark) by what goes on the wire.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "stack/user/api.h"
#include "stack/user/ctrlumodules.h"
#include "stack/user/eventu.h"
#include "stack/user/obdu.h"
#include "stack/user/statusu.h"
#include "stack/user/timeru.h"
#include "support/nettest.h"
#include "support/stackrecorder.h"
#include "tests/ctrlu/stackcount.h"
#include "tests/ctrlu/testcdc.h"
#include "engine/stackanswers.h"
#include "engine/stackinit.h"
#include "tests/simcn/mn_client.h"

namespace ctrlutest
{
namespace
{

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// What the callback saw; answers as the test engine does.
struct Observer : testsupport::StateRecorder<Observer, 5000, tEventNmtStateChange>
{
    // Counts every callback invocation; the create/destroy test compares it before and after a
    // pause to catch callbacks arriving after plk_destroy.
    std::size_t calls = 0;
    // Raw bytes of the stored IdentResponse, copied on the event thread, later compared byte for
    // byte with the frames on the wire.
    Bytes identResponse;
    // The 54 bytes handed to statusCb; it stays empty while no answer has arrived, which is what
    // the test waits on.
    Bytes statusResponse;
    // Starts as an error so that waiting for kErrorOk only succeeds after a lookup has really
    // found a stored answer.
    tPlkError identResult = kErrorGeneralError;
    // Result of the StatusRequest issued on entering pre-operational 1; the initial error value
    // shows if that request was never made.
    tPlkError statusRequest = kErrorGeneralError;
    struct Error
    {
        tPlkApiEventType type;
        std::uint32_t source;
        tPlkError code;
    };
    // Warning and critical error events in the order they arrived, with source and code, checked
    // against a list in the API sink test.
    std::vector<Error> errors;
    // frameSize of each received PRes event, used to show that the size is capped.
    std::vector<std::uint32_t> presSizes;
    std::vector<std::uint32_t> userValues;
};

// The callbacks are plain functions that ignore their context argument, so they reach the running
// test's Observer through this pointer; SetUp sets it and TearDown clears it only after the stack
// is stopped, because onEvent dereferences it unchecked.
Observer* observer_l = nullptr;

// Runs on the user event thread: the stored IdentResponse is read there, and
// the StatusRequest is issued there (at the entry into pre-operational 1,
// before the MN's own boot-up asks), as the stack's own modules do.
constexpr std::uint32_t kReadIdent = 1;

// A null pointer means no answer arrived: nothing is stored, so statusResponse stays empty, but
// waiters are still woken.
tPlkError statusCb(unsigned int, const std::uint8_t* pStatusResponse)
{
    std::lock_guard<std::mutex> guard(observer_l->lock);
    if (pStatusResponse != nullptr)
        observer_l->statusResponse.assign(pStatusResponse, pStatusResponse + 54);
    observer_l->changed.notify_all();
    return kErrorOk;
}

tPlkError onEvent(tPlkApiEventType eventType, const tPlkApiEventArg* pArg, void*)
{
    Observer& o = *observer_l;
    // The lock is held for the whole callback, so the test thread, which reads under the same
    // mutex, never sees a half-updated Observer.
    std::lock_guard<std::mutex> guard(o.lock);
    ++o.calls;
    o.changed.notify_all();
    // The lookup runs here on the event thread when the test posts kReadIdent; both the result
    // and, if found, a copy of the whole struct are recorded.
    if (eventType == kPlkApiEventUserDef && pArg->userDefValue == kReadIdent)
    {
        const tIdentResponse* p = nullptr;
        o.identResult = plk_getIdentResponse(1, &p);
        if (p != nullptr)
            o.identResponse.assign(reinterpret_cast<const std::uint8_t*>(p),
                                   reinterpret_cast<const std::uint8_t*>(p) + sizeof(*p));
    }
    // Each branch reads only the member of the argument that belongs to its event type.
    if (eventType == kPlkApiEventCriticalError || eventType == kPlkApiEventWarning)
        o.errors.push_back({eventType, pArg->internalError.eventSource, pArg->internalError.errorCode});
    if (eventType == kPlkApiEventReceivedPres)
        o.presSizes.push_back(pArg->receivedPres.frameSize);
    if (eventType == kPlkApiEventUserDef)
        o.userValues.push_back(pArg->userDefValue);
    // Hold the MN in pre-operational 1: the test moves it on.
    if (eventType == kPlkApiEventBoot)
        return kErrorReject;
    // No configuration download (the engine's "skip configuration check"),
    // and no reset of a node in error.
    if (eventType == kPlkApiEventNode)
        return Quarvel::NodeEventAnswer(pArg->nodeEvent.nodeEvent, true);
    // Every remaining event other than a state change is accepted with kErrorOk.
    if (eventType != kPlkApiEventNmtStateChange)
        return kErrorOk;
    // The state is recorded before answering, so reached() sees it even if the answer moves the MN
    // on.
    o.states.push_back(pArg->nmtStateChange);
    // The StatusRequest is issued from inside the callback on entering pre-operational 1, so its
    // answer arrives while the MN is held there.
    if (pArg->nmtStateChange.newNmtState == kNmtMsPreOperational1)
        o.statusRequest = statusu_requestStatusResponse(1, statusCb);
    return Quarvel::StateChangeAnswer(pArg->nmtStateChange.nmtEvent);
}

// Posts a user-defined event to the API sink; the argument points at the 4-byte parameter, and
// onEvent receives it as userDefValue.
tPlkError postUserEvent(std::uint32_t value)
{
    tStackEvent event{};
    event.eventSink = EventSinkApi;
    event.eventType = EventTypeApiUserDef;
    event.eventArgSize = sizeof(value);
    event.pEventArg = &value;
    return eventu_postEvent(&event);
}

template <typename T>
T readObject(std::uint32_t index, std::uint32_t subIndex)
{
    // Value-initialised, so a failed read returns zero after recording the failure, tagged with
    // index and sub-index in hex.
    T value{};
    tObdSize size = sizeof(T);
    EXPECT_EQ(obdu_readEntry(index, subIndex, &value, &size), kErrorOk) << std::hex << index << "/" << subIndex;
    return value;
}

template <typename T>
tPlkError writeObject(std::uint32_t index, std::uint32_t subIndex, T value)
{
    // Returns the result instead of checking it, so callers can expect refusals such as
    // kErrorObdAccessViolation.
    return obdu_writeEntry(index, subIndex, &value, sizeof(T));
}

// Frames of a capture file that tshark's filter selects, as raw bytes.
std::vector<Bytes> rawFrames(const std::string& file, const std::string& filter)
{
    const std::string out = file + ".sel.pcap";
    std::string log;
    // tshark rewrites the selected frames as classic pcap, whose fixed layout the loop below
    // parses; if tshark fails the list is empty.
    if (testsupport::runCommand({"tshark", "-r", file, "-Y", filter, "-F", "pcap", "-w", out}, &log) != 0)
        return {};
    std::ifstream in(out, std::ios::binary);
    Bytes all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<Bytes> frames;
    // A 24-byte file header, then per frame a 16-byte record header with the captured length at
    // bytes 8 to 11, read in host byte order; for example a 60-byte first frame occupies bytes 40
    // to 99 and the next header starts at 100.
    for (std::size_t pos = 24; pos + 16 <= all.size();)
    {
        std::uint32_t caplen = 0;
        std::memcpy(&caplen, &all[pos + 8], 4);
        pos += 16;
        // A record cut short at the end of the file ends the loop instead of reading past the
        // buffer.
        if (pos + caplen > all.size())
            break;
        frames.emplace_back(all.begin() + pos, all.begin() + pos + caplen);
        pos += caplen;
    }
    return frames;
}

class StackNet : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The pointer is set before any stack call can invoke onEvent; cdc_ is the configuration
        // buffer create hands to plk_setCdcBuffer.
        observer_l = &observer_;
        cdc_ = node1Cdc();
    }
    void TearDown() override
    {
        // The flags tell stopStack which steps succeeded, so it undoes only those, and it is told
        // whether the test failed; the simulated device is stopped afterwards.
        testsupport::stopStack(created_, initialised_, HasFailure(), sim_);
        sim_.reset();
        observer_l = nullptr;
    }

    // A failed ASSERT here only returns from this helper, as gtest does for helpers, so callers
    // run on with a missing network or device.
    void startNet(const char* prefix, bool withSim)
    {
        net_ = std::make_unique<testsupport::TestNet>(prefix);
        ASSERT_TRUE(net_->ok()) << net_->error();
        if (withSim)
        {
            sim_ = std::make_unique<simcn::test::SimProcess>(*net_);
            ASSERT_TRUE(sim_->ok()) << sim_->log();
        }
    }

    // 40000 is the value the boot test reads back from 0x1006, and onEvent is the callback every
    // test observes through.
    tStackInitParam record() { return Quarvel::EngineStackRecord(ifName_.c_str(), 40000, onEvent); }

    // Steps run in order initialise, record, optional change, create, CDC buffer; each flag is set
    // right after its step succeeds, so a failed ASSERT leaves TearDown exactly the steps to undo.
    void create(void (*change)(tStackInitParam&) = nullptr)
    {
        ifName_ = net_->mnIf();
        ASSERT_EQ(plk_initialize(), kErrorOk);
        initialised_ = true;
        tStackInitParam rec = record();
        if (change != nullptr)
            change(rec);
        ASSERT_EQ(plk_create(&rec), kErrorOk);
        created_ = true;
        ASSERT_EQ(plk_setCdcBuffer(cdc_.data(), static_cast<std::uint32_t>(cdc_.size())), kErrorOk);
    }

    void destroyAndExit()
    {
        // Each flag is cleared before its call, so TearDown never repeats a destroy or exit even
        // when the call fails.
        created_ = false;
        EXPECT_EQ(plk_destroy(), kErrorOk);
        initialised_ = false;
        EXPECT_EQ(plk_exit(), kErrorOk);
    }

    Observer observer_;
    Bytes cdc_;
    std::string ifName_;
    std::unique_ptr<testsupport::TestNet> net_;
    std::unique_ptr<simcn::test::SimProcess> sim_;
    bool initialised_ = false;
    bool created_ = false;
};

TEST_F(StackNet, MnWalksToPreOp1AndIdentifiesTheDevice)
{
    QUARVEL_REQUIRE_ROOT();
    startNet("cuboot", true);
    // Capture starts before the stack is created, so the whole boot is in the file.
    testsupport::Capture cap(net_->mnIf(), net_->dir() + "/mn.pcapng");
    ASSERT_TRUE(cap.ok()) << cap.error();
    create();
    Bytes mac(6);
    ASSERT_EQ(plk_getEthMacAddr(mac.data()), kErrorOk);
    // The MAC read from the stack must not be all zeros.
    EXPECT_NE(mac, Bytes(6, 0));

    // The software reset starts the NMT walk; because onEvent rejects the boot event, the MN stops
    // in pre-operational 1 instead of moving on.
    ASSERT_EQ(plk_execNmtCommand(kNmtEventSwReset), kErrorOk);
    ASSERT_TRUE(observer_.reached(kNmtMsPreOperational1));
    // Rows are new state, old state and event; each row's old state is the previous row's new
    // state, and the first starts from 0.
    const std::vector<std::array<unsigned, 3>> expected = {
        {0x0019, 0x0000, 0x10}, {0x0029, 0x0019, 0x20}, {0x0039, 0x0029, 0x21},
        {0x0079, 0x0039, 0x23}, {0x021C, 0x0079, 0x25}, {0x021D, 0x021C, 0x27}};
    {
        std::lock_guard<std::mutex> guard(observer_.lock);
        ASSERT_EQ(observer_.states.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
        {
            EXPECT_EQ(observer_.states[i].newNmtState, expected[i][0]) << i;
            EXPECT_EQ(observer_.states[i].oldNmtState, expected[i][1]) << i;
            EXPECT_EQ(observer_.states[i].nmtEvent, expected[i][2]) << i;
        }
    }
    // The initialisation values and the configuration are in the OD.
    EXPECT_EQ(readObject<std::uint8_t>(0x1F8C, 0), 0x1D);
    EXPECT_EQ(readObject<std::uint8_t>(0x1F93, 1), kNodeIdMn);
    EXPECT_EQ(readObject<std::uint32_t>(0x1006, 0), 40000u);
    EXPECT_EQ(readObject<std::uint32_t>(0x1C14, 0), 500000u);
    EXPECT_EQ(readObject<std::uint16_t>(0x1F98, 5), 1490);
    EXPECT_EQ(readObject<std::uint32_t>(0x1F82, 0), 0x00000367u);
    EXPECT_EQ(readObject<std::uint32_t>(0x1F81, 1), 3u);

    // The device answers an IdentRequest; the stored copy is what it sent.
    bool identified = false;
    // Up to 100 tries of 100 ms each, about 10 s: until the device has answered, the lookup fails,
    // so it is re-posted until it returns kErrorOk.
    for (int i = 0; i < 100 && !identified; ++i)
    {
        ASSERT_EQ(postUserEvent(kReadIdent), kErrorOk);
        identified = observer_.waitFor([](Observer& o) { return o.identResult == kErrorOk; }, 100ms);
    }
    ASSERT_TRUE(identified) << "no IdentResponse stored";
    // The StatusResponse asked for at pre-operational 1 must also arrive, and the request itself
    // must have been accepted.
    ASSERT_TRUE(observer_.waitFor([](Observer& o) { return !o.statusResponse.empty(); }));
    EXPECT_EQ(observer_.statusRequest, kErrorOk);

    // 0x1F9E takes only reset commands; 0x1F9F sends an NMT command.
    EXPECT_EQ(writeObject<std::uint8_t>(0x1F9E, 0, 0x2C), kErrorObdAccessViolation);
    EXPECT_EQ(writeObject<std::uint8_t>(0x1F9E, 0, 0xFF), kErrorOk);
    // Sub-index 2 takes the command ID and sub-index 3 the target node, as the frame check at the
    // end confirms; writing 1 to sub-index 1 sends it.
    EXPECT_EQ(writeObject<std::uint8_t>(0x1F9F, 2, 0x28), kErrorOk);
    EXPECT_EQ(writeObject<std::uint8_t>(0x1F9F, 3, 1), kErrorOk);
    EXPECT_EQ(writeObject<std::uint8_t>(0x1F9F, 1, 1), kErrorOk);
    // Reading 0 back shows the trigger was taken.
    EXPECT_EQ(readObject<std::uint8_t>(0x1F9F, 1), 0);
    // A pause, so the NMT command goes out before the reset below changes state.
    std::this_thread::sleep_for(300ms);
    // The count before the reset, so the reset's state change is the entry at this index.
    const std::size_t statesBefore = observer_.states.size();
    // This value is accepted and moves the MN from pre-operational 1 into reset communication.
    EXPECT_EQ(writeObject<std::uint8_t>(0x1F9E, 0, 0x29), kErrorOk);
    ASSERT_TRUE(observer_.waitFor([statesBefore](Observer& o) { return o.states.size() > statesBefore; }));
    {
        std::lock_guard<std::mutex> guard(observer_.lock);
        EXPECT_EQ(observer_.states[statesBefore].newNmtState, kNmtGsResetCommunication);
        EXPECT_EQ(observer_.states[statesBefore].oldNmtState, kNmtMsPreOperational1);
        EXPECT_EQ(observer_.states[statesBefore].nmtEvent, kNmtEventResetCom);
    }
    // The stack is stopped before the capture, so every frame it sent is in the file when tshark
    // reads it.
    destroyAndExit();
    cap.stop();

    const std::string file = cap.file();
    EXPECT_GE(testsupport::tsharkCount(file, "epl.mtyp == 5 && epl.src == 240"), 5) << "SoA frames";
    EXPECT_EQ(testsupport::tsharkCount(file, "epl.mtyp == 1"), 0) << "no SoC in the reduced cycle";
    EXPECT_GE(testsupport::tsharkCount(file, "epl.mtyp == 5 && epl.soa.svid == 1 && epl.soa.svtg == 1"), 1)
        << "IdentRequests for node 1";
    EXPECT_GE(testsupport::tsharkCount(file, "epl.mtyp == 5 && epl.soa.svid == 2 && epl.soa.svtg == 1"), 1)
        << "StatusRequests for node 1";
    // The stored copies are byte for byte one of the frames the device sent.
    auto serviceData = [](const std::vector<Bytes>& frames, std::size_t end) {
        std::vector<Bytes> out;
        for (const Bytes& f : frames)
            if (f.size() >= end)
                out.emplace_back(f.begin() + 18, f.begin() + static_cast<std::ptrdiff_t>(end));
        return out;
    };
    auto idents = serviceData(rawFrames(file, "epl.mtyp == 6 && epl.src == 1 && epl.asnd.svid == 1"), 176);
    EXPECT_NE(std::find(idents.begin(), idents.end(), observer_.identResponse), idents.end());
    auto statuses = serviceData(rawFrames(file, "epl.mtyp == 6 && epl.src == 1 && epl.asnd.svid == 2"), 72);
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), observer_.statusResponse), statuses.end());
    // The NMT request object's ResetNode to node 1.
    auto commands = rawFrames(file, "epl.mtyp == 6 && epl.src == 240 && epl.asnd.svid == 4");
    // Byte 15 is the destination node and byte 18 the first service byte, where the command ID
    // written to 0x1F9F sub-index 2 appears.
    EXPECT_NE(std::find_if(commands.begin(), commands.end(),
                           [](const Bytes& f) { return f.size() > 18 && f[15] == 1 && f[18] == 0x28; }),
              commands.end());
}

TEST_F(StackNet, CreateDestroyExitTenTimesLeavesNothingBehind)
{
    QUARVEL_REQUIRE_ROOT();
    startNet("cuten", false);
    // Taken after the network is up, so only what the stack holds is compared at the end.
    const Holdings before = holdings();
    for (int round = 0; round < 10; ++round)
    {
        SCOPED_TRACE(round);
        create();
        ASSERT_EQ(plk_execNmtCommand(kNmtEventSwReset), kErrorOk);
        // With no simulated device the test waits only for this state.
        ASSERT_TRUE(observer_.reached(kNmtMsNotActive));
        EXPECT_EQ(plk_process(), kErrorOk);
        EXPECT_TRUE(plk_checkKernelStack());
        const tIdentResponse* p = nullptr;
        // Node 0 is an invalid parameter, 255 an invalid node ID, and 1 is valid but has no answer
        // stored.
        EXPECT_EQ(plk_getIdentResponse(0, &p), kErrorApiInvalidParam);
        EXPECT_EQ(plk_getIdentResponse(255, &p), kErrorInvalidNodeId);
        EXPECT_EQ(plk_getIdentResponse(1, &p), kErrorInvalidOperation);
        destroyAndExit();
        // Any callback after plk_destroy would raise the count during the 20 ms pause.
        std::size_t calls = 0;
        {
            std::lock_guard<std::mutex> guard(observer_.lock);
            calls = observer_.calls;
            // Cleared so the next round starts with an empty state list.
            observer_.states.clear();
        }
        std::this_thread::sleep_for(20ms);
        std::lock_guard<std::mutex> guard(observer_.lock);
        EXPECT_EQ(observer_.calls, calls) << "callback after plk_destroy";
    }
    EXPECT_EQ(holdings(), before);
}

TEST_F(StackNet, InitRecordValuesReachTheObjectDictionary)
{
    QUARVEL_REQUIRE_ROOT();
    startNet("curec", false);
    struct Case
    {
        const char* what;
        void (*change)(tStackInitParam&);
        std::uint32_t index;
        std::uint32_t subIndex;
        std::uint32_t expected;
    };
    // Each case changes at most one record field and reads one entry back; the "not written" cases
    // show a refused value leaves the entry's other value, as 1491 leaves 36.
    const Case cases[] = {
        {"PReq limit 1490", [](tStackInitParam&) {}, 0x1F98, 4, 1490},
        {"PReq limit 1491 is not written", [](tStackInitParam& r) { r.preqActPayloadLimit = 1491; }, 0x1F98, 4, 36},
        {"slot time-out", [](tStackInitParam&) {}, 0x1F8A, 2, 20000000},   // the configuration wins
        {"slot time-out 0 is not written",
         [](tStackInitParam& r) { r.asyncSlotTimeout = 0; }, 0x1F8A, 2, 20000000},
        {"loss-of-frame 0 is written", [](tStackInitParam& r) { r.lossOfFrameTolerance = 0; }, 0x1C14, 0, 0},
        {"cycle length all ones keeps the default", [](tStackInitParam& r) { r.cycleLen = 0xFFFFFFFF; }, 0x1006, 0, 0},
        {"MTU", [](tStackInitParam&) {}, 0x1F98, 8, 1500},
        {"prescaler above 1000 is not written", [](tStackInitParam& r) { r.prescaler = 1001; }, 0x1F98, 9, 2},
        {"node ID set by hardware", [](tStackInitParam&) {}, 0x1F93, 2, 1},
        {"own state", [](tStackInitParam&) {}, 0x1F8C, 0, 0x1C},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        create(c.change);
        ASSERT_EQ(plk_execNmtCommand(kNmtEventSwReset), kErrorOk);
        ASSERT_TRUE(observer_.reached(kNmtMsNotActive));
        std::uint32_t value = 0;
        // The entry's own size is used, so narrower entries fill only the start of the zeroed
        // value; the ASSERT stops an entry wider than 4 bytes from overflowing it.
        tObdSize size = static_cast<tObdSize>(obdu_getDataSize(c.index, c.subIndex));
        ASSERT_LE(size, sizeof(value));
        ASSERT_EQ(obdu_readEntry(c.index, c.subIndex, &value, &size), kErrorOk);
        EXPECT_EQ(value, c.expected);
        destroyAndExit();
        // Cleared between rounds, so each round's wait sees only its own states.
        observer_.states.clear();
    }
    // The texts of the record replace the OD's defaults.
    create([](tStackInitParam& r) { r.pDevName = "Bench MN"; });
    ASSERT_EQ(plk_execNmtCommand(kNmtEventSwReset), kErrorOk);
    ASSERT_TRUE(observer_.reached(kNmtMsNotActive));
    // Zero-filled, so EXPECT_STREQ finds a terminator when the stored name is shorter than the
    // buffer.
    char name[64] = {};
    tObdSize size = sizeof(name);
    ASSERT_EQ(obdu_readEntry(0x1008, 0, name, &size), kErrorOk);
    EXPECT_STREQ(name, "Bench MN");
}

TEST_F(StackNet, ApiSinkTurnsStackEventsIntoApiEvents)
{
    QUARVEL_REQUIRE_ROOT();
    startNet("cusink", false);
    create();
    // Posts directly to the API sink with any type and argument; the const_cast is needed because
    // the event struct holds a non-const pointer.
    auto post = [](tEventType type, const void* pArg, std::uint32_t size) {
        tStackEvent event{};
        event.eventSink = EventSinkApi;
        event.eventType = type;
        event.eventArgSize = size;
        event.pEventArg = const_cast<void*>(pArg);
        return eventu_postEvent(&event);
    };
    tEventError warning{EventSourceObdu, kErrorObdNoConfigData, {}};
    tEventError critical{EventSourceDllk, kErrorDllTxBufNotReady, {}};
    std::uint32_t value = 0x1234;
    tDllReceivedPres pres{};
    pres.nodeId = 1;
    // The API event reports at most kDllPresForwardMaxFrame, checked at the end.
    pres.frameSize = 1000;   // more than the event holds
    // Too short for a history entry, this makes the event module report kErrorEventWrongSize; the
    // Sync event below, unknown to this sink, gives kErrorInvalidEvent.
    std::uint8_t shortHistory[19] = {};
    ASSERT_EQ(post(EventTypeError, &warning, sizeof(warning)), kErrorOk);
    ASSERT_EQ(post(EventTypeError, &critical, sizeof(critical)), kErrorOk);
    ASSERT_EQ(post(EventTypeApiUserDef, &value, sizeof(value)), kErrorOk);
    ASSERT_EQ(post(EventTypeReceivedPres, &pres, sizeof(pres)), kErrorOk);
    ASSERT_EQ(post(EventTypeHistoryEntry, shortHistory, sizeof(shortHistory)), kErrorOk);
    ASSERT_EQ(post(EventTypeSync, nullptr, 0), kErrorOk);
    // Events are handled in the order posted, so by the fourth error the user and PRes events
    // posted before it have been seen.
    ASSERT_TRUE(observer_.waitFor([](Observer& o) { return o.errors.size() >= 4; }));

    std::lock_guard<std::mutex> guard(observer_.lock);
    using Error = Observer::Error;
    // Error has no equality operator, so all three fields are compared here.
    auto same = [](const Error& a, const Error& b) {
        return a.type == b.type && a.source == b.source && a.code == b.code;
    };
    // A handler's failure is reported by the event module as its own error,
    // which switches the MN off like a DLL error.
    const Error expected[] = {
        {kPlkApiEventWarning, EventSourceObdu, kErrorObdNoConfigData},
        {kPlkApiEventCriticalError, EventSourceDllk, kErrorDllTxBufNotReady},
        {kPlkApiEventCriticalError, EventSourceEventu, kErrorEventWrongSize},
        {kPlkApiEventCriticalError, EventSourceEventu, kErrorInvalidEvent},
    };
    ASSERT_EQ(observer_.errors.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i)
        EXPECT_TRUE(same(observer_.errors[i], expected[i])) << i << ": source " << observer_.errors[i].source
                                                            << " code " << observer_.errors[i].code;
    EXPECT_EQ(observer_.userValues, std::vector<std::uint32_t>{0x1234});
    EXPECT_EQ(observer_.presSizes, std::vector<std::uint32_t>{kDllPresForwardMaxFrame});
}

TEST_F(StackNet, LateFailingCreationStopsTheKernelAgain)
{
    QUARVEL_REQUIRE_ROOT();
    startNet("culate", false);
    // create() is not used, so the interface name is set by hand.
    ifName_ = net_->mnIf();
    ASSERT_EQ(plk_initialize(), kErrorOk);
    initialised_ = true;
    const Holdings initialised = holdings();
    // A user timer module left running makes creation fail after the
    // kernel and the user event thread have started.
    ASSERT_EQ(timeru_init(), kErrorOk);
    tStackInitParam rec = record();
    EXPECT_EQ(plk_create(&rec), kErrorNoResource);
    EXPECT_EQ(plk_process(), kErrorStackNotInitialized);
    // The failure returned the holdings to the state after initialising, with no kernel or event
    // thread left.
    EXPECT_EQ(holdings(), initialised);
    // And the stack can be created afterwards as usual.
    ASSERT_EQ(plk_create(&rec), kErrorOk);
    created_ = true;
}

} // namespace
} // namespace ctrlutest
