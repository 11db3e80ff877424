// The PRE_OPERATIONAL_1 to PRE_OPERATIONAL_2 test through the scripted stack,
// with a device that answers before the MN's own state change has reached
// the test thread: the wait for that change takes the hook's test event, yet
// the verdict stands, at once.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "device/network.h"
#include "engine/eventqueue.h"
#include "result/testresultlist.h"
#include "testcases/statechangetest.h"
#include "tests/services/servicesfake.h"

namespace
{

using servicestest::ServicesFake;
using namespace Quarvel;

TEST(StateChange, AnswersBeforeTheMnsOwnStateChangeStillCount)
{
    Network network;
    ASSERT_TRUE(network.SetCNDescription(SIMCN_XDD));
    network.SetNetworkCycleTime(40);
    network.SetDevicePowerDownUpTime(10000);  // the MN's state change in time
    EventQueue queue;
    ServicesFake fake;
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> states;  // of the StatusResponses before the MN's state change
        std::string error;                 // empty: passed
    };
    const Case cases[] = {
        {"at the first answer", {0x5D}, ""},
        {"never", {0x1D, 0x1D, 0x1D, 0x1D, 0x1D, 0x1D}, "E3_2_1_T2_F3"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        fake.onNmtEvent = [&](tNmtEvent event) {
            if (event != kNmtEventTimerMsPreOp2)
                return;
            auto soa = ServicesFake::StatusRequest();
            soa[17] = 0x5D;  // the MN's state: the first SoA in PRE_OPERATIONAL_2
            fake.Transmit(soa);
            for (std::uint8_t state : c.states)
                fake.Receive(ServicesFake::StatusResponse(state));
            tPlkApiEventArg arg{};
            arg.nmtStateChange.newNmtState = kNmtMsPreOperational2;
            queue.Push(Event::Stack(kPlkApiEventNmtStateChange, &arg));
        };
        TC3_2_1T2 test({});
        test.Init(nullptr, &network, &queue, &fake, nullptr, nullptr, nullptr);
        auto result = TestResultList::CreateTestResult(test.GetResultType(), "Testcase_3_2_1_T2", "");
        const auto start = std::chrono::steady_clock::now();
        const int status = test.Run(*result);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "no wait for a taken event";
        test.Finish();
        EXPECT_EQ(status, c.error.empty() ? TC_RET_OK : TC_RET_FAILED);
        std::vector<std::string> ids;
        for (const auto& error : result->errors)
            ids.push_back(error->id);
        EXPECT_EQ(ids, c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error});
        queue.Clear();
    }
}

} // namespace
