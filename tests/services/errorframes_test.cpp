// The loss and invalid-frame tests through a scripted stack: which MN frames
// each loss plan drops and when it reports done, the judgement of counters
// and history entries the device aborts or cuts short, the variants a device
// description does not support, and for each invalid-frame test the bytes
// rewritten, the SoC at which the test goes on and the verdict on the MN's
// view of the device.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "device/network.h"
#include "engine/event.h"
#include "engine/eventqueue.h"
#include "result/errordescription.h"
#include "result/resultclasses.h"
#include "result/resulttypes.h"
#include "result/testcaseresultbase.h"
#include "result/testerror.h"
#include "testcases/cycleframelosstest.h"
#include "testcases/invalidframetest.h"
#include "tests/services/servicesfake.h"

namespace
{

using servicestest::ServicesFake;
using namespace Quarvel;

std::vector<std::string> ErrorIds(const TestCaseResultBase& result)
{
    std::vector<std::string> ids;
    for (const auto& error : result.errors)
        ids.push_back(error->id);
    return ids;
}

// Each plan fed with frames of its type, another type between them (the
// hook sees it only when the filter lets it through): "D" dropped, "s" sent.
TEST(LossPlan, DropsThePlannedFramesThenReportsDone)
{
    struct Case
    {
        int n;
        std::uint8_t type;  // of the plan
        std::uint8_t other; // sent between
        const char* pattern;
    };
    const Case cases[] = {
        {1, 0x01, 0x05, "DsDsss"}, {2, 0x01, 0x03, "DssDssssssssDssssssssDss"},
        {3, 0x05, 0x01, "DsDsss"}, {6, 0x03, 0x05, "DssDssssssssDssssssssDss"},
        {7, 0x01, 0x05, "DDssss"}, {9, 0x03, 0x01, "DDssss"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.n);
        EventQueue queue;
        ServicesFake fake;
        TC3_3_1_1TX test(c.n, {});
        test.Init(nullptr, nullptr, &queue, &fake, nullptr, nullptr, nullptr);
        test.AppendPlan();
        EXPECT_FALSE(test.PlanDone());
        test.AttachEdrvCallbacks(TC3_3_1_1TX::FilterBit(c.type));
        std::string pattern;
        for (std::size_t i = 0; i < std::strlen(c.pattern); ++i)
        {
            EXPECT_EQ(fake.Transmit(ServicesFake::Frame(c.other, 0xFF, 240)), 1);
            pattern += fake.Transmit(ServicesFake::Frame(c.type, 0xFF, 240)) == 0 ? "D" : "s";
        }
        EXPECT_EQ(pattern, c.pattern);
        EXPECT_TRUE(test.PlanDone());
        EXPECT_EQ(fake.Filter(), 0u);
    }
}

// The disabled and positive loss tests through the scripted stack: each SDO
// transfer answered in turn, the plan consumed by frames of its type. A
// counter read or a required write the device aborts is an unexpected error,
// never a value 0, and a history entry is judged only with its type and code.
TEST(LossJudgement, AbortsAndShortEntriesAreNoValues)
{
    struct Sdo
    {
        std::uint32_t abort;
        std::uint32_t bytes;
        std::vector<std::uint8_t> nextRead; // what the next read delivers
    };
    struct Case
    {
        const char* name;
        int n;
        std::vector<Sdo> transfers; // in the order the test makes them
        std::vector<std::string> ids;
        const char* text; // in the first error's details
    };
    const std::vector<std::uint8_t> two = {2, 0, 0, 0};
    const std::vector<std::uint8_t> entry = {0x02, 0x10, 0x45, 0x82}; // profile 2, code 0x8245
    const Case cases[] = {
        {"disabled, nothing logged", 7, {{0, 4, {}}, {0, 1, {}}, {0, 4, {}}, {0, 4, {}}, {0x06090011, 0, {}}}, {}, ""},
        {"disabled, an entry of the communication profile",
         7,
         {{0, 4, {}}, {0, 1, {}}, {0, 4, {}}, {0, 4, entry}, {0, 20, {}}},
         {"E3_3_1_1_T7_F3"},
         "0x8245detected"},
        {"disabled, an entry too short to hold type and code",
         7,
         {{0, 4, {}}, {0, 1, {}}, {0, 4, {}}, {0, 4, entry}, {0, 2, {}}},
         {"E3_3_1_1_T7_UNKNOWN_ERROR"},
         "2 bytes"},
        {"disabled, the history not cleared",
         9,
         {{0, 4, {}}, {0x08000020, 0, {}}},
         {"E3_3_1_1_T9_UNKNOWN_ERROR"},
         "Clear Histroy failed"},
        {"positive, the cumulative counter not readable",
         2,
         {{0, 4, {}}, {0, 4, {}}, {0x06090011, 0, {}}},
         {"E3_3_1_1_T2_UNKNOWN_ERROR"},
         "SDO Read O3 failed"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Network network;
        ASSERT_TRUE(network.SetCNDescription(SIMCN_XDD));
        EventQueue queue;
        ServicesFake fake;
        fake.objects[{0x1F8E, 1}] = {0xFD};
        fake.readData = two;
        std::size_t next = 0;
        fake.onSdoStarted = [&](void* marker, tSdoComConHdl handle)
        {
            ASSERT_LT(next, c.transfers.size());
            const Sdo& t = c.transfers[next++];
            if (!t.nextRead.empty())
                fake.readData = t.nextRead;
            tPlkApiEventArg arg{};
            arg.sdoInfo.sdoComConHdl = handle;
            arg.sdoInfo.sdoComConState = t.abort != 0 ? kSdoComTransferRxAborted : kSdoComTransferFinished;
            arg.sdoInfo.abortCode = t.abort;
            arg.sdoInfo.transferredBytes = t.bytes;
            arg.sdoInfo.pUserArg = marker;
            queue.Push(Event::Stack(kPlkApiEventSdo, &arg));
        };
        TC3_3_1_1TX test(c.n, {});
        test.Init(nullptr, &network, &queue, &fake, nullptr, nullptr, nullptr);
        const std::uint8_t type = c.n == 9 ? 0x03 : 0x01;
        std::atomic<bool> stop{false};
        std::thread mn(
            [&]
            {
                while (!stop.load())
                {
                    fake.Transmit(ServicesFake::Frame(type, 0xFF, 240));
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            });
        DefaultResult result;
        test.Run(result);
        stop.store(true);
        mn.join();
        EXPECT_EQ(next, c.transfers.size());
        EXPECT_EQ(ErrorIds(result), c.ids);
        if (!result.errors.empty())
        {
            const std::string details = result.errors[0]->descriptions.at(0)->GetDetails();
            EXPECT_NE(details.find(c.text), std::string::npos) << details;
        }
    }
}

// A device description without the loss object of the frame type: the SoA
// and PReq variants are not supported (INFO), before any traffic.
TEST(LossPrepare, WithoutTheSourceObjectNotSupported)
{
    std::ifstream in(SIMCN_XDD);
    std::stringstream text;
    text << in.rdbuf();
    const std::string xdd =
        std::regex_replace(text.str(), std::regex(R"(<Object index="1C0[CD]"[\s\S]*?</Object>)"), "");
    const std::string path = testing::TempDir() + "/noloss.xdd";
    std::ofstream(path) << xdd;
    Network network;
    ASSERT_TRUE(network.SetCNDescription(path));

    struct Case
    {
        int n;
        const char* id;
        const char* object;
    };
    const Case cases[] = {
        {3, "E3_3_1_1_T3_F7", "0x1c0c"}, {6, "E3_3_1_1_T6_F3", "0x1c0d"}, {8, "E3_3_1_1_T8_F4", "0x1c0c"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.n);
        EventQueue queue;
        ServicesFake fake;
        TC3_3_1_1TX test(c.n, {});
        test.Init(nullptr, &network, &queue, &fake, nullptr, nullptr, nullptr);
        DefaultResult result;
        EXPECT_EQ(test.Prepare(result), TC_RET_NOT_SUPPORTED);
        ASSERT_EQ(ErrorIds(result), std::vector<std::string>{c.id});
        const ErrorDescription& d = *result.errors[0]->descriptions.at(0);
        EXPECT_EQ(d.GetSeverity(), Quarvel::INFO);
        EXPECT_NE(d.GetDetails().find(c.object), std::string::npos) << d.GetDetails();
        EXPECT_EQ(fake.sdoStarts, 0);
    }
}

// Each invalid-frame test run against a device that the MN then records in
// `state`: the frame the MN sends as the hook leaves it, and the verdict.
TEST(InvalidFrames, RewritesTheFrameAndJudgesTheState)
{
    struct Case
    {
        int a;
        int b;
        std::uint8_t state;                                          // the MN's record of the device afterwards
        std::vector<std::pair<std::size_t, std::uint8_t>> rewritten; // offset, byte in the sent frame
        std::vector<std::string> ids;
        const char* details; // in the first error's details
    };
    const std::uint8_t kOp = 0xFD;
    const std::uint8_t kStop = 0x4D;
    const Case cases[] = {
        {3, 1, kOp, {{14, 0x7F}, {17, 0x04}}, {}, ""},
        {3, 1, kStop, {{14, 0x7F}}, {"E3_3_1_3_T1_F1"}, "Actual NMT-State: 014d\nExpected NMT-State: 01fd"},
        {3, 2, 0x1D, {{20, 0x9F}, {21, 0x01}}, {"E3_3_1_3_T2_F1"}, "Actual NMT-State: 011d"},
        {3, 2, kOp, {{20, 0x9F}, {21, 0x01}}, {}, ""},
        {3, 3, kOp, {{14, 0x06}, {17, 0x9F}}, {}, ""},
        {4, 1, kStop, {{0, 0x01}, {5, 0x04}, {15, 0x01}}, {}, ""},
        {4,
         2,
         kOp,
         {{0, 0x01}, {5, 0x04}, {15, 0xFF}},
         {"E3_3_1_4_T2_F1"},
         "MAC-Address 01:11:1e:00:00:04 and destination nodeId 0xff"},
        {4, 4, kStop, {{0, 0xFF}, {5, 0xFF}, {15, 0x01}}, {}, ""},
        {4, 5, kStop, {{0, 0xFF}, {15, 0xFF}}, {}, ""},
        {4, 6, 0x1D, {{0, 0xFF}, {15, 0xEF}}, {"E3_3_1_4_T6_F2"}, "nor change to CS_STOPPED: 011d"},
        {4, 7, kOp, {{0, 0x01}, {15, 0xEF}}, {}, ""},
        {4, 9, kOp, {{0, 0x00}, {1, 0x01}, {5, 0x01}, {15, 0xEF}}, {}, ""},
        {4,
         10,
         kStop,
         {{0, 0x00}, {5, 0x01}, {15, 0x01}},
         {"E3_3_1_4_T10_F1"},
         "MAC-Address 00:01:01:01:01:01 and destination nodeId 0x01"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.a) + "_T" + std::to_string(c.b));
        EventQueue queue;
        ServicesFake fake;
        fake.objects[{0x1F9F, 1}] = {0};
        fake.objects[{0x1F8E, 1}] = {c.state};
        TC3_3_1_XTX test(c.a, c.b, {});
        test.Init(nullptr, nullptr, &queue, &fake, nullptr, nullptr, nullptr);

        std::vector<std::uint8_t> sent;
        int socsBeforeEvent = 0;
        // The attached hook, in place (the fake's Transmit rewrites a copy).
        const auto transmit = [&](std::vector<std::uint8_t>& frame)
        {
            static const std::uint32_t bits[7] = {0, 0x01, 0, 0x02, 0x04, 0x08, 0x10};
            if (fake.Attached() && frame[14] < 7 && (bits[frame[14]] & fake.Filter()) != 0)
                test.OnFrameTransmit(reinterpret_cast<tPlkFrame*>(frame.data()));
        };
        // The MN's frames after the request: the command (or SoAs), then
        // SoCs until the hook reports.
        const auto cycle = [&]
        {
            const bool soa = c.a == 3 && c.b == 2;
            for (int i = 0; i < (soa ? 12 : 1); ++i)
            {
                auto frame = soa ? ServicesFake::StatusRequest() : ServicesFake::NmtCommand(0x22);
                transmit(frame);
                if (i == 0 || i == 9)
                    sent = frame;
                if (i >= 10)
                {
                    EXPECT_EQ(frame[20], 0x02) << "SoAs after the tenth are left as they are";
                }
            }
            for (int i = 0; i < 30 && fake.Filter() != 0; ++i, ++socsBeforeEvent)
            {
                auto soc = ServicesFake::Soc();
                transmit(soc);
            }
        };
        fake.onCommandReleased = cycle;
        std::thread mn;
        if (c.a == 3 && c.b == 2)
            mn = std::thread(
                [&]
                {
                    ASSERT_TRUE(fake.WaitFilter(0x08));
                    cycle();
                });
        DefaultResult result;
        EXPECT_EQ(test.Run(result), TC_RET_OK);
        if (mn.joinable())
            mn.join();
        for (const auto& [offset, byte] : c.rewritten)
            EXPECT_EQ(sent.at(offset), byte) << "byte " << offset;
        EXPECT_EQ(socsBeforeEvent, c.a == 3 && c.b == 2 ? 21 : 11);
        EXPECT_EQ(fake.Filter(), 0u);
        EXPECT_EQ(ErrorIds(result), c.ids);
        if (!result.errors.empty())
        {
            const std::string details = result.errors[0]->descriptions.at(0)->GetDetails();
            EXPECT_NE(details.find(c.details), std::string::npos) << details;
        }
    }
}

} // namespace
