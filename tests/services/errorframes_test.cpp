// The transmit hooks of the loss and invalid-frame tests through a scripted
// stack: which MN frames each loss plan drops and when it reports done, and
// for each invalid-frame test the bytes rewritten, the SoC at which the test
// goes on and the verdict on the MN's view of the device.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "device/network.h"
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
        std::uint8_t type;   // of the plan
        std::uint8_t other;  // sent between
        const char* pattern;
    };
    const Case cases[] = {
        {1, 0x01, 0x05, "DsDsss"},
        {2, 0x01, 0x03, "DssDssssssssDssssssssDss"},
        {3, 0x05, 0x01, "DsDsss"},
        {6, 0x03, 0x05, "DssDssssssssDssssssssDss"},
        {7, 0x01, 0x05, "DDssss"},
        {9, 0x03, 0x01, "DDssss"},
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

// Each invalid-frame test run against a device that the MN then records in
// `state`: the frame the MN sends as the hook leaves it, and the verdict.
TEST(InvalidFrames, RewritesTheFrameAndJudgesTheState)
{
    struct Case
    {
        int a;
        int b;
        std::uint8_t state;  // the MN's record of the device afterwards
        std::vector<std::pair<std::size_t, std::uint8_t>> rewritten;  // offset, byte in the sent frame
        std::vector<std::string> ids;
        const char* details;  // in the first error's details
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
        {4, 2, kOp, {{0, 0x01}, {5, 0x04}, {15, 0xFF}}, {"E3_3_1_4_T2_F1"}, "MAC-Address 01:11:1e:00:00:04 and destination nodeId 0xff"},
        {4, 4, kStop, {{0, 0xFF}, {5, 0xFF}, {15, 0x01}}, {}, ""},
        {4, 5, kStop, {{0, 0xFF}, {15, 0xFF}}, {}, ""},
        {4, 6, 0x1D, {{0, 0xFF}, {15, 0xEF}}, {"E3_3_1_4_T6_F2"}, "nor change to CS_STOPPED: 011d"},
        {4, 7, kOp, {{0, 0x01}, {15, 0xEF}}, {}, ""},
        {4, 9, kOp, {{0, 0x00}, {1, 0x01}, {5, 0x01}, {15, 0xEF}}, {}, ""},
        {4, 10, kStop, {{0, 0x00}, {5, 0x01}, {15, 0x01}}, {"E3_3_1_4_T10_F1"}, "MAC-Address 00:01:01:01:01:01 and destination nodeId 0x01"},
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
        const auto transmit = [&](std::vector<std::uint8_t>& frame) {
            static const std::uint32_t bits[7] = {0, 0x01, 0, 0x02, 0x04, 0x08, 0x10};
            if (fake.Attached() && frame[14] < 7 && (bits[frame[14]] & fake.Filter()) != 0)
                test.OnFrameTransmit(reinterpret_cast<tPlkFrame*>(frame.data()));
        };
        // The MN's frames after the request: the command (or SoAs), then
        // SoCs until the hook reports.
        const auto cycle = [&] {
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
            mn = std::thread([&] {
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
