// The power cycle of the store tests through the scripted stack: the user
// confirms the power-off, the MN never loses the device, and the test fails
// with F7 as before; when the device kept answering after the Ok, the test
// log and the result say so beside F7.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "device/network.h"
#include "engine/eventqueue.h"
#include "foundation/logtest.h"
#include "result/resultclasses.h"
#include "result/testresultlist.h"
#include "testcases/storerestoretest.h"
#include "tests/services/servicesfake.h"

namespace
{

using servicestest::ServicesFake;
using namespace Quarvel;

class PowerCycle : public TC3_2_9T5_X
{
public:
    PowerCycle() : TC3_2_9T5_X(4, 1, {}) {}
    using TC3_2_9T5_X::RequestPowerReset;
};

TEST(StorePowerOff, DeviceStillAnsweringAfterTheOkIsNamedBesideF7)
{
    Network network;
    ASSERT_TRUE(network.SetCNDescription(SIMCN_XDD));
    network.SetDevicePowerDownUpTime(1500);  // the power-off wait after the Ok
    const std::string note =
        "the device was still answering 1 s after the power-off was confirmed: was it switched off?";
    const struct
    {
        const char* name;
        bool answersAfterOk;  // StatusResponses go on after the Ok (else they stop at it)
    } cases[] = {
        {"switch that did not cut the power", true},
        {"device silent, the MN missed it", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EventQueue queue;
        ServicesFake fake;
        fake.objects[{0x1F9F, 1}] = {0};
        std::atomic<bool> confirmed{false};
        std::atomic<bool> powerOnAsked{false};
        std::thread device;
        // Power off: Ok soon, while the device answers (until the Ok, or
        // until the test gives up waiting and asks for power on); power on:
        // Ok and the device back in PRE_OPERATIONAL_1.
        const auto confirm = [&](const std::string& text) {
            if (text.find("Power off") != std::string::npos)
            {
                device = std::thread([&] {
                    for (int i = 0; !powerOnAsked; ++i)
                    {
                        if (i == 3)
                        {
                            queue.Push(Event::User(USER_EVENT_CONFIRM));
                            confirmed = true;
                        }
                        if (!confirmed || c.answersAfterOk)
                            fake.Receive(ServicesFake::StatusResponse(0x1D));
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    }
                });
                return;
            }
            powerOnAsked = true;
            queue.Push(Event::User(USER_EVENT_CONFIRM));
            tPlkApiEventArg arg{};
            arg.nodeEvent.nodeEvent = kNmtNodeEventNmtState;
            arg.nodeEvent.nmtState = kNmtCsPreOperational1;
            queue.Push(Event::Stack(kPlkApiEventNode, &arg));
        };
        LogTest log;  // no file: its lines go to the standard output
        PowerCycle test;
        test.Init(&log, &network, &queue, &fake, confirm, nullptr, nullptr);
        auto result = TestResultList::CreateTestResult(test.GetResultType(), test.GetId(), "");
        testing::internal::CaptureStdout();
        const int status = test.RequestPowerReset(*result);
        const std::string lines = testing::internal::GetCapturedStdout();
        if (device.joinable())
            device.join();

        EXPECT_EQ(status, TC_RET_FAILED);
        ASSERT_EQ(result->errors.size(), 1u);
        EXPECT_EQ(result->errors[0]->id, "E3_2_9_T4_1_F7");
        const auto& descriptions = result->errors[0]->descriptions;
        ASSERT_FALSE(descriptions.empty());
        EXPECT_EQ(descriptions[0]->GetSeverity(), Quarvel::FATAL);
        EXPECT_FALSE(fake.Attached());
        if (!c.answersAfterOk)
        {
            EXPECT_EQ(descriptions.size(), 1u);
            EXPECT_EQ(lines.find("still answering"), std::string::npos) << lines;
            continue;
        }
        ASSERT_EQ(descriptions.size(), 2u);
        EXPECT_EQ(descriptions[1]->GetSeverity(), Quarvel::WARN);
        EXPECT_EQ(descriptions[1]->GetDetails(), note);
        EXPECT_NE(lines.find("[WARN ] " + note + "\n"), std::string::npos) << lines;
        EXPECT_LT(lines.find("[FATAL] CN state-change error."), lines.find(note)) << lines;
    }
}

} // namespace
