// A link set down during a run of quarvel-testrun against the simulated
// device: the run ends as after a Stop, the running test is cancelled for
// the end that went down and nothing after the fault is judged.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/nettest.h"
#include "support/wirerun.h"
#include "tests/testrun/runchecks.h"

namespace
{

using Clock = std::chrono::steady_clock;

// The program's output lines, each with the moment it was first seen.
class LineWatch
{
public:
    explicit LineWatch(std::string file) : m_file(std::move(file)) {}

    // Reads what is new; complete lines only.
    void Poll()
    {
        const std::string text = testrun::ReadFile(m_file);
        std::size_t end;
        while ((end = text.find('\n', m_consumed)) != std::string::npos)
        {
            lines.push_back({text.substr(m_consumed, end - m_consumed), Clock::now()});
            m_consumed = end + 1;
        }
    }
    // Polls until a line starting with `prefix` was seen or `limit` passed.
    bool WaitFor(const std::string& prefix, std::chrono::seconds limit)
    {
        const Clock::time_point until = Clock::now() + limit;
        while (Find(prefix) == nullptr && Clock::now() < until)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            Poll();
        }
        return Find(prefix) != nullptr;
    }

    struct Line
    {
        std::string text;
        Clock::time_point seen;
    };
    const Line* Find(const std::string& prefix) const
    {
        for (const Line& line : lines)
            if (line.text.rfind(prefix, 0) == 0)
                return &line;
        return nullptr;
    }
    std::string Text() const
    {
        std::string text;
        for (const Line& line : lines)
            text += line.text + "\n";
        return text;
    }

    std::vector<Line> lines;

private:
    std::string m_file;
    std::size_t m_consumed = 0;
};

long long MsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// The device never answers the read of 0x1006, so Testcase_3_2_6_T3_1 is
// still waiting for its transfer when the link goes down. Left alone it
// would fail for that silence; after the fault it is no verdict at all.
// Whose fault it is follows the end that went down: the tester's own end is
// its network interface; the device's end (a device switched off or
// restarting, an unplugged cable) takes the carrier away and is the link to
// the device.
TEST(LinkFaultWire, ALinkDownEndsTheRunNamingTheEndThatWentDown)
{
    QUARVEL_REQUIRE_ROOT();
    const struct
    {
        const char* name;
        bool devicesEnd;
        const char* reason;   // "cancelled: <reason>: <fault>"
        const char* box;      // "error <box>"
        const char* logName;  // "[FATAL] <logName>: <fault>"
    } rows[] = {
        {"the tester's end down", false, "network interface", "The network interface failed (Test aborted)",
         "Network interface"},
        {"the device's end down", true, "link to the device", "The link to the device is down (Test aborted)",
         "Link to the device"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        testsupport::TestNet net("lfpull");
        ASSERT_TRUE(net.ok()) << net.error();
        testsupport::SimDevice sim(net, SIMCN_XDD, testsupport::DeviceOptions::WithSwitch({"sdo_ignore_read=0x1006"}));
        ASSERT_TRUE(sim.Up()) << sim.Log();
        const std::string workdir = net.dir() + "/work";
        const std::string output = net.dir() + "/tester.log";
        testsupport::Process tester({TESTRUN_PROGRAM, "--interface", net.mnIf(), "--xdd", SIMCN_XDD, "--workdir",
                                     workdir, "--control", sim.Socket(), "--cycle-ms", "40", "--timeout", "120",
                                     "--tests",
                                     "Testcase_3_2_6_T3_1,Testcase_3_2_6_T5_1,Testcase_3_2_6_T6_1,Testcase_3_2_6_T8_1"},
                                    "", output);
        LineWatch watch(output);
        ASSERT_TRUE(watch.WaitFor("start Testcase_3_2_6_T3_1", std::chrono::seconds(60))) << watch.Text();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        watch.Poll();
        ASSERT_EQ(watch.Find("Testcase_3_2_6_T3_1 "), nullptr) << "the test ended before the pull:\n" << watch.Text();
        const Clock::time_point pulled = Clock::now();
        const std::vector<std::string> down =
            row.devicesEnd ? std::vector<std::string>{"ip", "-n", net.name(), "link", "set", net.cnIf(), "down"}
                           : std::vector<std::string>{"ip", "link", "set", net.mnIf(), "down"};
        ASSERT_EQ(testsupport::runCommand(down), 0);
        ASSERT_TRUE(watch.WaitFor("run ", std::chrono::seconds(60))) << watch.Text();
        int status = -1;
        ASSERT_TRUE(tester.wait(10000, &status)) << watch.Text();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;

        const std::string out = watch.Text();
        EXPECT_EQ(watch.Find("run ")->text, "run RUN_ABORTED") << out;
        const auto* reason = watch.Find("reason Testcase_3_2_6_T3_1 ");
        ASSERT_NE(reason, nullptr) << out;
        EXPECT_EQ(reason->text.rfind("reason Testcase_3_2_6_T3_1 cancelled: " + std::string(row.reason) + ": ", 0), 0u)
            << out;
        EXPECT_NE(reason->text.find(net.mnIf()), std::string::npos) << out;
        // Cancelled, and what the fault broke (a transfer, a StatusResponse) is
        // no error of the device.
        EXPECT_NE(out.find("\nTestcase_3_2_6_T3_1 FAILED CANCELLED -\n"), std::string::npos) << out;
        const std::map<std::string, std::string> verdicts = testsupport::TesterVerdicts(out);
        EXPECT_EQ(verdicts.size(), 3u) << out;  // the two prerequisites and T3_1
        for (const char* later : {"Testcase_3_2_6_T5_1", "Testcase_3_2_6_T6_1", "Testcase_3_2_6_T8_1"})
        {
            EXPECT_EQ(verdicts.count(later), 0u) << later << "\n" << out;
            EXPECT_EQ(watch.Find(std::string("start ") + later), nullptr) << out;
        }
        const auto* box = watch.Find("error " + std::string(row.box));
        ASSERT_NE(box, nullptr) << out;
        bool named = false;
        for (const auto& line : watch.lines)
            named = named || (line.text.rfind("error ", 0) == 0 && line.text.find(net.mnIf()) != std::string::npos);
        EXPECT_TRUE(named) << out;

        const std::string testLog = testrun::ReadFile(workdir + "/TestLogging.txt");
        testrun::ExpectInOrder(testLog, {"[FATAL] " + std::string(row.logName) + ": ", net.mnIf(),
                                         "[FATAL] Testcase run aborted (" + std::string(row.reason) + ")\n",
                                         "End of Quarvel Test Run"});

        // The driver needs a failed send (at once) or ten frames without their
        // loop-back. The run is over with its last state; the program's end
        // then waits for the stack to go quiet.
        const auto* ended = watch.Find("state End of Quarvel Test Run");
        ASSERT_NE(ended, nullptr) << out;
        const long long boxMs = MsBetween(pulled, box->seen);
        const long long endedMs = MsBetween(pulled, ended->seen);
        const long long runMs = MsBetween(pulled, watch.Find("run ")->seen);
        std::cout << row.name << ": link down to box: " << boxMs << " ms, to the run's last state: " << endedMs
                  << " ms, to the stack's tear-down: " << runMs << " ms" << std::endl;
        EXPECT_LT(boxMs, 2000) << out;
        EXPECT_LT(endedMs, 2000) << out;
        EXPECT_LT(runMs, 5000) << out;
    }
}

} // namespace
