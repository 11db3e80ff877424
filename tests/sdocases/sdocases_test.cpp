// The SDO test cases through a scripted stack: each family's judgement of
// the transfers' outcomes (error ids, expected codes in the texts, the data
// written), the undefined-command verdict with its context variable, the
// NIL acknowledgement rule across the sequence numbers' wrap-around, and the
// engine's restart of a transfer the MN's own configuration took over.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "device/network.h"
#include "engine/eventqueue.h"
#include "result/failedodentry.h"
#include "result/resultclasses.h"
#include "result/testerror.h"
#include "stack/common/sdodefs.h"
#include "testcases/sdoaccesstest.h"
#include "testcases/sdoniltest.h"
#include "testcases/sdoservertest.h"
#include "testcases/sdounknowncommandtest.h"
#include "tests/services/servicesfake.h"

namespace
{

using namespace Quarvel;
using servicestest::ServicesFake;

// Describes how the scripted stack ends one transfer: its connection state and its abort code.
struct Completion
{
    std::uint32_t state;
    std::uint32_t abort;
};
constexpr Completion kDone{kSdoComTransferFinished, 0};
// A refusal by the device: the transfer is reported aborted on the receiving side, with the
// device's code.
Completion Refused(std::uint32_t code)
{
    return {kSdoComTransferRxAborted, code};
}
// The MN's configuration manager took the channel.
constexpr Completion kTakenOver{kSdoComTransferTxAborted, SDO_AC_DATA_NOT_TRANSF_DUE_LOCAL_CONTROL};

class SdoCases : public ::testing::Test
{
protected:
    // Every test runs against the simulated device's description at a 40 ms cycle, and 0x1F9F/1
    // starts in the fake as a single zero byte.
    void SetUp() override
    {
        ASSERT_TRUE(network.SetCNDescription(SIMCN_XDD));
        network.SetNetworkCycleTime(40);
        network.SetDevicePowerDownUpTime(1000);
        fake.objects[{0x1F9F, 1}] = {0};
    }
    // Every transfer started ends as the script says, in order.
    void Script(std::vector<Completion> completions)
    {
        script = std::move(completions);
        // The hook runs on each transfer start after sdoStarts has been counted, so start n uses
        // script entry n - 1, and starts beyond the script get no completion at all. A completion
        // reports 4 transferred bytes only when there is no abort. It carries the marker so the
        // waiting test can match it to its transfer.
        fake.onSdoStarted = [this](void* marker, tSdoComConHdl handle) {
            const std::size_t n = static_cast<std::size_t>(fake.sdoStarts) - 1;
            if (n >= script.size())
                return;
            tPlkApiEventArg arg{};
            arg.sdoInfo.sdoComConHdl = handle;
            arg.sdoInfo.sdoComConState = script[n].state;
            arg.sdoInfo.abortCode = script[n].abort;
            arg.sdoInfo.transferredBytes = script[n].abort == 0 ? 4 : 0;
            arg.sdoInfo.pUserArg = marker;
            queue.Push(Event::Stack(kPlkApiEventSdo, &arg));
        };
    }
    // Lists the error ids of a result in order, for comparison with a case's expected list.
    static std::vector<std::string> Ids(const TestCaseResultBase& result)
    {
        std::vector<std::string> ids;
        for (const auto& error : result.errors)
            ids.push_back(error->id);
        return ids;
    }

    Network network;
    EventQueue queue;
    ServicesFake fake;
    std::vector<Completion> script;
};

TEST_F(SdoCases, AccessFamiliesJudgeEachTransfer)
{
    using Make = std::function<std::unique_ptr<SdoAccessTest>()>;
    const Make t3 = [] { return std::make_unique<TC3_2_6T3_1>(std::vector<std::string>{}); };
    const Make t4 = [] { return std::make_unique<TC3_2_6T4_1>(std::vector<std::string>{}); };
    const Make t5 = [] { return std::make_unique<TC3_2_6T5_1>(std::vector<std::string>{}); };
    const Make t6 = [] { return std::make_unique<TC3_2_6T6_1>(std::vector<std::string>{}); };
    struct Case
    {
        const char* name;
        Make make;
        std::vector<std::uint8_t> readData;
        std::vector<Completion> completions;
        std::vector<std::string> ids;
        const char* lastWritten;  // valueToWrite of the last error's entry; null: not checked
        const char* details;      // in the first error's details; null: not checked
    };
    // valueToWrite is the value as hex text. The read bytes are little-endian, so E8 03 00 00
    // becomes 000003e8, and 0x9c40 is the 40 ms cycle counted as 40000.
    const Case cases[] = {
        {"T3 served", t3, {0xE8, 0x03, 0, 0}, {kDone, kDone}, {}, nullptr, nullptr},
        {"T3 write-back of the value read", t3, {0xE8, 0x03, 0, 0}, {kDone, Refused(0x08000000)},
         {"E3_2_6_T3_F4"}, "000003e8", nullptr},
        // A read that delivered nothing: the cycle length goes back (40 ms).
        {"T3 refused read", t3, {}, {Refused(0x08000000), Refused(0x08000000)}, {"E3_2_6_T3_F2", "E3_2_6_T3_F4"},
         "00009c40", nullptr},
        {"T4 refused right", t4, {}, {Refused(0x06020000), Refused(0x06020000)}, {}, nullptr, nullptr},
        {"T4 wrong codes", t4, {}, {Refused(0x06090011), Refused(0x06090011)}, {"E3_2_6_T4_F3", "E3_2_6_T4_F6"},
         nullptr,
         "Actual SDO-Abortcode: 0x06090011 (SDO_AC_SUB_INDEX_NOT_EXIST)\n"
         "Expected SDO-Abortcode: 0x06020000 (SDO_AC_OBJECT_NOT_EXIST)"},
        {"T4 served", t4, {}, {kDone, kDone}, {"E3_2_6_T4_F2", "E3_2_6_T4_F5"}, nullptr, nullptr},
        {"T5 write served", t5, {}, {Refused(0x06090011), kDone}, {"E3_2_6_T5_F5"}, nullptr, nullptr},
        {"T5 wrong read code", t5, {}, {Refused(0x06020000), Refused(0x06090011)}, {"E3_2_6_T5_F3"}, nullptr,
         "Expected SDO-Abortcode: 0x06090011 (SDO_AC_SUB_INDEX_NOT_EXIST)"},
        {"T6 refused right", t6, {}, {Refused(0x06010002)}, {}, nullptr, nullptr},
        // The description's default goes to 0x1000, never zeros.
        {"T6 accepted", t6, {}, {kDone}, {"E3_2_6_T6_F2"}, "000f0191", nullptr},
        {"T6 wrong code", t6, {}, {Refused(0x06090030)}, {"E3_2_6_T6_F3"}, nullptr,
         "Expected SDO-Abortcode: 0x06010002 (SDO_AC_WRITE_TO_READ_ONLY_OBJ)"},
        // The configuration's own abort is no answer of the device.
        {"T4 taken over", t4, {}, {kTakenOver, Refused(0x06020000), Refused(0x06020000)}, {}, nullptr, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // State left by the previous case is cleared, and each case builds a new test object.
        fake.sdoStarts = 0;
        fake.readData = c.readData;
        Script(c.completions);
        std::unique_ptr<SdoAccessTest> test = c.make();
        test->Init(nullptr, &network, &queue, &fake, nullptr, nullptr, nullptr);
        SdoTransferResult result;
        EXPECT_EQ(test->Run(result), TC_RET_OK);
        EXPECT_EQ(Ids(result), c.ids);
        // The start count must equal the script's length, so a family that starts more or fewer
        // transfers than scripted fails here.
        EXPECT_EQ(fake.sdoStarts, static_cast<int>(c.completions.size()));
        if (c.lastWritten != nullptr && !result.errors.empty())
        {
            // The last error's last entry records what the family wrote.
            const auto* last = dynamic_cast<const TestErrorWithODEntry*>(result.errors.back().get());
            ASSERT_NE(last, nullptr);
            ASSERT_FALSE(last->entries.empty());
            EXPECT_EQ(last->entries.back().valueToWrite, c.lastWritten);
        }
        if (c.details != nullptr && !result.errors.empty())
        {
            const std::string details = result.errors.front()->descriptions.front()->GetDetails();
            EXPECT_NE(details.find(c.details), std::string::npos) << details;
        }
    }
}

// A user abort ends the family at once; the UDP leaves start no transfer.
TEST_F(SdoCases, AccessFamiliesEndEarly)
{
    // The first start is answered by a user abort instead of a completion. The family must then
    // end with no error of its own after that single start.
    fake.onSdoStarted = [this](void*, tSdoComConHdl) { queue.Push(Event::User(USER_EVENT_ABORT)); };
    TC3_2_6T4_1 t4({});
    t4.Init(nullptr, &network, &queue, &fake, nullptr, nullptr, nullptr);
    SdoTransferResult aborted;
    EXPECT_EQ(t4.Run(aborted), TC_RET_USER_ABORT);
    EXPECT_TRUE(aborted.errors.empty());
    EXPECT_EQ(fake.sdoStarts, 1);

    fake.sdoStarts = 0;
    TC3_2_6T3_2 t3udp({});
    TC3_2_6T4_2 t4udp({});
    TC3_2_6T6_2 t6udp({});
    // The UDP variants must return at once with the listed statuses, and none may start a
    // transfer, as the count after the loop shows.
    const std::pair<SdoAccessTest*, int> leaves[] = {
        {&t3udp, TC_RET_NOT_SUPPORTED}, {&t4udp, TC_RET_INTERNAL_ERROR}, {&t6udp, TC_RET_INTERNAL_ERROR}};
    for (const auto& [test, status] : leaves)
    {
        SCOPED_TRACE(test->GetId());
        test->Init(nullptr, &network, &queue, &fake, nullptr, nullptr, nullptr);
        SdoTransferResult result;
        EXPECT_EQ(test->Run(result), status);
    }
    EXPECT_EQ(fake.sdoStarts, 0);
}

TEST_F(SdoCases, UndefinedCommandVerdict)
{
    struct Case
    {
        Completion completion;
        std::vector<std::string> ids;
        const char* details;
        const char* contextValue;  // null: no context variable
    };
    // Only the expected code passes. Any other code, or a served request, gives F3 with the actual
    // code both in the details and as the Abortcode context variable, which is 00000000 when there
    // was no abort.
    const Case cases[] = {
        {Refused(0x05040001), {}, nullptr, nullptr},
        {Refused(0x06020000),
         {"E3_2_6_T10_F3"},
         "Actual SDO-Abortcode: 0x06020000 (SDO_AC_OBJECT_NOT_EXIST)\n"
         "Expected SDO-Abortcode: 0x05040001 (SDO_AC_UNKNOWN_COMMAND_SPECIFIER)",
         "06020000"},
        {kDone, {"E3_2_6_T10_F3"}, "Actual SDO-Abortcode: 0x00000000", "00000000"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.contextValue == nullptr ? "right code" : c.contextValue);
        fake.sdoStarts = 0;
        Script({c.completion});
        TC3_2_6T10_1 test({});
        test.Init(nullptr, &network, &queue, &fake, nullptr, nullptr, nullptr);
        GenericResult result;
        EXPECT_EQ(test.Run(result), TC_RET_OK);
        test.Finish();
        EXPECT_EQ(Ids(result), c.ids);
        if (c.details != nullptr)
        {
            const std::string details = result.errors.front()->descriptions.front()->GetDetails();
            EXPECT_NE(details.find(c.details), std::string::npos) << details;
        }
        if (c.contextValue == nullptr)
            EXPECT_TRUE(result.contextVariables.empty());
        else
        {
            ASSERT_EQ(result.contextVariables.size(), 1u);
            EXPECT_EQ(result.contextVariables[0].name, "Abortcode");
            EXPECT_EQ(result.contextVariables[0].value, c.contextValue);
        }
    }
}

// The transports judged from the kept IdentResponse's feature flags; with
// none kept, nothing is judged.
TEST_F(SdoCases, TransportFlags)
{
    TC3_2_6T2_1 asnd({});
    TC3_2_6T2_2 udp({});
    TC3_2_6T2_3 pdo({});
    struct Case
    {
        std::uint8_t flags;  // 0xFF: no IdentResponse kept
        TC3_2_6T2* test;
        int status;
        std::vector<std::string> ids;
    };
    const Case cases[] = {
        {0x06, &asnd, TC_RET_OK, {}},
        {0x06, &udp, TC_RET_OK, {}},
        {0x06, &pdo, TC_RET_NOT_SUPPORTED, {"E3_2_6_T2_3_F1"}},
        {0x08, &asnd, TC_RET_FAILED, {"E3_2_6_T2_1_F1"}},
        {0x08, &pdo, TC_RET_OK, {}},
        {0x04, &udp, TC_RET_NOT_SUPPORTED, {"E3_2_6_T2_2_F1"}},
        {0xFF, &asnd, TC_RET_OK, {"E3_2_6_T2_1_UNKNOWN_ERROR"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.test->GetId() + " flags " + std::to_string(c.flags));
        // The kept IdentResponse is static state shared by all test cases, so it is cleared before
        // each case and again after the loop.
        TestCaseBase::ClearIdentFrame();
        if (c.flags != 0xFF)
        {
            // The fake's frame gets byte 17 set and the case's feature flags at byte 24 before it
            // is kept.
            std::vector<std::uint8_t> frame = ServicesFake::Frame(0x06, 0xFF, 1);
            frame[17] = 0x01;
            frame[24] = c.flags;
            TestCaseBase::KeepIdentFrame(reinterpret_cast<const tPlkFrame*>(frame.data()));
        }
        c.test->Init(nullptr, &network, &queue, &fake, nullptr, nullptr, nullptr);
        DefaultResult result;
        EXPECT_EQ(c.test->Run(result), c.status);
        EXPECT_EQ(Ids(result), c.ids);
    }
    TestCaseBase::ClearIdentFrame();
}

// Sequence bytes: number in bits 7-2, connection state in bits 1-0.
TEST(SdoNil, AcknowledgementModulo64)
{
    // For example, byte(5, 2) is 5 << 2 | 2 = 0x16.
    const auto byte = [](int number, int con) { return static_cast<std::uint8_t>((number << 2) | con); };
    struct Case
    {
        const char* name;
        std::uint8_t recv, send, nilRecv;
        bool acknowledgement;
    };
    // Numbers compare modulo 64: send 0 after a NIL received at 63 is new data, while 63 after 0
    // is older and so counts as an acknowledgement. A receive state of 1 or a send state of 0
    // means no acknowledgement, whatever the numbers.
    const Case cases[] = {
        {"same number", byte(9, 2), byte(5, 2), byte(5, 2), true},
        {"acknowledgement asked", byte(9, 2), byte(5, 3), byte(5, 2), true},
        {"older number", byte(9, 2), byte(4, 2), byte(5, 2), true},
        {"new data", byte(9, 2), byte(6, 2), byte(5, 2), false},
        {"new data after the wrap", byte(9, 2), byte(0, 2), byte(63, 2), false},
        {"older number across the wrap", byte(9, 2), byte(63, 2), byte(0, 2), true},
        {"receive connection not valid", byte(9, 1), byte(5, 2), byte(5, 2), false},
        {"send connection closed", byte(9, 2), byte(5, 0), byte(5, 2), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TC3_2_6T8::IsAcknowledgement(c.recv, c.send, c.nilRecv), c.acknowledgement) << c.name;
}

// T8 after its NIL frames: F1 only for a device that answered the NIL
// command; a vendor-id read that got no answer (the MN's time-out abort, as
// for a device gone silent) is an unexpected error naming the abort code.
TEST_F(SdoCases, NilCommandVerdict)
{
    // SDO frames of the MN (read by index) and of the device.
    const auto sdoFrame = [](std::uint8_t source, std::uint8_t recv, std::uint8_t send) {
        // Builds a 60-byte SDO frame: message type 6 at byte 14, the source at byte 16, service 5
        // at byte 17, the two sequence bytes, and command id 0x02 at byte 25.
        std::vector<std::uint8_t> frame(60, 0);
        frame[14] = 6;
        frame[16] = source;
        frame[17] = 5;
        frame[18] = recv;
        frame[19] = send;
        frame[25] = 0x02;
        return frame;
    };
    struct Case
    {
        const char* name;
        bool answered;            // the device sends command-layer data after the NIL frame
        Completion vendorRead;    // not reached when answered
        std::vector<std::string> ids;
        const char* details;      // in the first error's details; null: not checked
    };
    const Case cases[] = {
        {"answered the NIL command", true, kDone, {"E3_2_6_T8_F1"}, nullptr},
        {"vendor id read timed out", false, Refused(SDO_AC_TIME_OUT), {"E3_2_6_T8_1_UNKNOWN_ERROR"},
         "Read of 0x1018:01 (VendorID) after the NIL command aborted (0x05040000: SDO_AC_TIME_OUT)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TC3_2_6T8_1 test({});
        test.Init(nullptr, &network, &queue, &fake, nullptr, nullptr, nullptr);
        fake.sdoStarts = 0;
        fake.onSdoStarted = [&](void* marker, tSdoComConHdl handle) {
            // The first start is the dummy read. The MN's frame is played as sent, and in the
            // answered case a device frame with send number 9 follows; no completion is pushed for
            // this start.
            if (fake.sdoStarts == 1)
            {
                // The dummy read's request goes out as the NIL frame.
                fake.Transmit(sdoFrame(240, (5 << 2) | 2, (7 << 2) | 2));
                if (c.answered)
                    fake.Receive(sdoFrame(1, (8 << 2) | 2, (9 << 2) | 2));
                return;
            }
            // Later starts are the vendor-id read, which ends as the case says.
            tPlkApiEventArg arg{};
            arg.sdoInfo.sdoComConHdl = handle;
            arg.sdoInfo.sdoComConState = c.vendorRead.state;
            arg.sdoInfo.abortCode = c.vendorRead.abort;
            arg.sdoInfo.transferredBytes = 0;
            arg.sdoInfo.pUserArg = marker;
            queue.Push(Event::Stack(kPlkApiEventSdo, &arg));
        };
        // The MN's abort of the open dummy transfer passes the hook as well.
        fake.onSdoAbort = [&] { fake.Transmit(sdoFrame(240, (5 << 2) | 2, (8 << 2) | 2)); };
        DefaultResult result;
        EXPECT_EQ(test.Run(result), TC_RET_FAILED);
        EXPECT_EQ(Ids(result), c.ids);
        // An answered NIL command decides the verdict without the vendor-id read, so only one
        // transfer starts.
        EXPECT_EQ(fake.sdoStarts, c.answered ? 1 : 2);
        if (c.details != nullptr && !result.errors.empty())
        {
            const std::string details = result.errors.front()->descriptions.front()->GetDetails();
            EXPECT_NE(details.find(c.details), std::string::npos) << details;
        }
        // The abort hook captures this case by reference, so it is cleared before the next case.
        fake.onSdoAbort = nullptr;
    }
}

// The configuration's own abort of a transfer starts it again; the same code
// from the device is its answer.
TEST_F(SdoCases, TransferTakenOverByTheConfigurationStartsAgain)
{
    // A test case that does nothing, used only to call the base class's transfer helpers.
    struct Probe : TestCaseBase
    {
        Probe() : TestCaseBase("Testcase_Probe", {}) {}
        std::uint32_t GetResultType() const override { return RESULT_TYPE_DEFAULT; }
        int Prepare(TestCaseResultBase&) override { return TC_RET_OK; }
        int Run(TestCaseResultBase&) override { return TC_RET_OK; }
        void Finish() override {}
    } probe;
    probe.Init(nullptr, &network, &queue, &fake, nullptr, nullptr, nullptr);
    struct Case
    {
        const char* name;
        bool write;
        std::vector<Completion> completions;
        std::uint32_t abort;
    };
    // A takeover starts the transfer again, and the next completion decides the result. The
    // device's own refusal with the same code is final after one start. Three takeovers in a row
    // end with three starts and the code reported.
    const Case cases[] = {
        {"read", false, {kTakenOver, kDone}, 0},
        {"write", true, {kTakenOver, kDone}, 0},
        {"device's own code", false, {Refused(SDO_AC_DATA_NOT_TRANSF_DUE_LOCAL_CONTROL)},
         SDO_AC_DATA_NOT_TRANSF_DUE_LOCAL_CONTROL},
        {"taken over every time", false, {kTakenOver, kTakenOver, kTakenOver}, SDO_AC_DATA_NOT_TRANSF_DUE_LOCAL_CONTROL},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        fake.sdoStarts = 0;
        Script(c.completions);
        std::uint8_t buffer[4] = {};
        // abort starts at 1, so each case proves that the helper wrote it, 0 included.
        std::uint32_t size = 0, abort = 1;
        const int status = c.write ? probe.WaitOnWriteSDOObject(0x1006, 0, 2, buffer, 4, abort, 1, nullptr, true, nullptr)
                                   : probe.WaitOnReadSDOObject(0x1006, 0, 2, buffer, 4, size, abort, 1, nullptr, true,
                                                               nullptr, 1000);
        EXPECT_EQ(status, TC_RET_OK);
        EXPECT_EQ(abort, c.abort);
        EXPECT_EQ(fake.sdoStarts, static_cast<int>(c.completions.size()));
    }

    // The dummy read: taken over before any hook saw it, started again.
    fake.sdoStarts = 0;
    // Only one completion is scripted, so the second start gets none. The test event fired from
    // the hook ends the wait instead, with value 10.
    Script({kTakenOver});
    // The scripted hook is kept and called first, so sdoStarts is already counted when the wrapper
    // checks it.
    const auto started = fake.onSdoStarted;
    fake.onSdoStarted = [&](void* marker, tSdoComConHdl handle) {
        started(marker, handle);
        if (fake.sdoStarts == 2)
            probe.TestEvent(10);
    };
    int value = 0;
    EXPECT_EQ(probe.SendDummySDOAndWaitOnTestEvent(1, value, 2, true), TC_RET_OK);
    EXPECT_EQ(value, 10);
    EXPECT_EQ(fake.sdoStarts, 2);
}

} // namespace
