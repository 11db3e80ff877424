// A link set down during a run of quarvel-testrun against the simulated
// device: the run ends as after a Stop, the running test is cancelled for
// the end that went down and nothing after the fault is judged.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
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
        const char* cycleMs;
        const char* reason;   // "cancelled: <reason>: <fault>"
        const char* box;      // "error <box>"
        const char* logName;  // "[FATAL] <logName>: <fault>"
    } rows[] = {
        {"the tester's end down", false, "40", "network interface", "The network interface failed (Test aborted)",
         "Network interface"},
        {"the device's end down", true, "40", "link to the device", "The link to the device is down (Test aborted)",
         "Link to the device"},
        // One frame a cycle or so, the slowest cycle a user sets: the kernel's
        // word on the carrier, not a count of frames, tells the loss.
        {"the device's end down at 100 ms", true, "100", "link to the device",
         "The link to the device is down (Test aborted)", "Link to the device"},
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
                                     workdir, "--control", sim.Socket(), "--cycle-ms", row.cycleMs, "--timeout",
                                     "120", "--tests",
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

        // The driver needs a failed send (at once), or a frame without its
        // loop-back with the kernel saying the link is down: a cycle or two,
        // whatever the cycle time (ten frames took a second at 100 ms). The
        // run is over with its last state; the program's end then waits for
        // the stack to go quiet.
        const auto* ended = watch.Find("state End of Quarvel Test Run");
        ASSERT_NE(ended, nullptr) << out;
        const long long boxMs = MsBetween(pulled, box->seen);
        const long long endedMs = MsBetween(pulled, ended->seen);
        const long long runMs = MsBetween(pulled, watch.Find("run ")->seen);
        std::cout << row.name << ": link down to box: " << boxMs << " ms, to the run's last state: " << endedMs
                  << " ms, to the stack's tear-down: " << runMs << " ms" << std::endl;
        const long long boundMs = 2 * std::stoll(row.cycleMs) + 300;
        EXPECT_LT(boxMs, boundMs) << out;
        EXPECT_LT(endedMs, boundMs) << out;
        EXPECT_LT(runMs, 5000) << out;
    }
}

// A device under development cabled straight to the tester: it restarts its
// port on NMTResetConfiguration (1.5 s to boot) and never reaches
// PRE_OPERATIONAL_2. Each port restart is the reset's: the test log notes
// it as it happens, standard error says what it was taken for (never a
// pulled cable), and the preparation that fails later names its own cause.
TEST(LinkFaultWire, AnExcusedPortRestartLeavesAFailedPreparationItsOwnReason)
{
    QUARVEL_REQUIRE_ROOT();
    testsupport::TestNet net("lfrestart");
    ASSERT_TRUE(net.ok()) << net.error();
    testsupport::SimDevice sim(net, SIMCN_XDD,
                               testsupport::DeviceOptions::WithSwitch({"link.restart_after=0x2A",
                                                                       "nmt.boot_delay_ms=1500",
                                                                       "nmt.boot_delay_only=0x2A",
                                                                       "nmt.state_lag=never"}));
    ASSERT_TRUE(sim.Up()) << sim.Log();
    const std::string workdir = net.dir() + "/work";
    const std::string output = net.dir() + "/tester.log";
    testsupport::Process tester({TESTRUN_PROGRAM, "--interface", net.mnIf(), "--xdd", SIMCN_XDD, "--workdir", workdir,
                                 "--control", sim.Socket(), "--cycle-ms", "40", "--timeout", "120", "--tests",
                                 "Testcase_3_2_1_T1,Testcase_3_2_1_T2,Testcase_3_2_2_T1"},
                                "", output);
    LineWatch watch(output);
    ASSERT_TRUE(watch.WaitFor("run ", std::chrono::seconds(120))) << watch.Text();
    int status = -1;
    ASSERT_TRUE(tester.wait(10000, &status)) << watch.Text();
    watch.Poll();
    const std::string out = watch.Text();

    // Its first test passes; the next one waits in vain for the state the
    // device never shows (its own verdict), and the preparation of the one
    // after fails for it, naming it in its row and its box.
    const std::string failed = "preparation failed: node 1 did not reach PreOperational2 in 10 s (the MN sees it "
                               "in PreOperational1)";
    EXPECT_NE(out.find("\nTestcase_3_2_1_T1 PASSED COMPLETED -\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nreason Testcase_3_2_2_T1 cancelled: " + failed + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nerror Testcase 'Testcase_3_2_2_T1' cancelled: " + failed + "\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("\nrun RUN_DONE: "), std::string::npos) << out;
    EXPECT_EQ(out.find("the cable is pulled"), std::string::npos) << out;
    EXPECT_EQ(out.find("The link to the device"), std::string::npos) << out;
    const std::string taken = "edrv: no carrier on " + net.mnIf()
                              + " (taken for the device restarting after NMTResetConfiguration at ";
    EXPECT_NE(out.find(taken), std::string::npos) << out;

    // Each loss in the test log, in the test whose reset it followed; none
    // of them a fault.
    const std::string testLog = testrun::ReadFile(workdir + "/TestLogging.txt");
    const std::string note = "[INFO ] Link to the device: no carrier on " + net.mnIf()
                             + " (taken for the device restarting after NMTResetConfiguration at ";
    EXPECT_NE(testLog.find(note), std::string::npos) << testLog;
    EXPECT_EQ(testLog.find("[FATAL] Link to the device"), std::string::npos) << testLog;
    EXPECT_EQ(testLog.find("the cable is pulled"), std::string::npos) << testLog;
    testrun::ExpectInOrder(testLog, {"Start of Testcase 'Testcase_3_2_1_T2'", note, "End of Testcase 'Testcase_3_2_1_T2'",
                                     "Start of Testcase 'Testcase_3_2_2_T1'", note,
                                     "[FATAL] Testcase prepare aborted (failed): " + failed.substr(20) + "\n",
                                     "End of Testcase 'Testcase_3_2_2_T1'"});
}

// The tester's port removed (a USB adapter pulled) at 100 ms, 0.2 s after
// the NMTStartNode test saw OPERATIONAL (some 0.8 s after the command), in
// the second it waits before its end. That test is cancelled for the
// interface, not passed, and none after it starts.
TEST(LinkFaultWire, ThePortRemovedAtATestsEndCancelsThatTest)
{
    QUARVEL_REQUIRE_ROOT();
    testsupport::TestNet net("lfgone");
    ASSERT_TRUE(net.ok()) << net.error();
    testsupport::SimDevice sim(net, SIMCN_XDD, testsupport::DeviceOptions::WithSwitch());
    ASSERT_TRUE(sim.Up()) << sim.Log();
    const std::string workdir = net.dir() + "/work";
    const std::string output = net.dir() + "/tester.log";
    testsupport::Process tester({TESTRUN_PROGRAM, "--interface", net.mnIf(), "--xdd", SIMCN_XDD, "--workdir",
                                 workdir, "--control", sim.Socket(), "--cycle-ms", "100", "--timeout", "120",
                                 "--tests", "Testcase_3_2_3_T2,Testcase_3_2_4_T1,Testcase_3_2_4_T3"},
                                "", output);
    LineWatch watch(output);
    ASSERT_TRUE(watch.WaitFor("start Testcase_3_2_3_T2", std::chrono::seconds(90))) << watch.Text();
    // The debug log says when the test's wait for the new state is done.
    const auto waitDone = [&workdir] {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(workdir, ec))
            if (entry.path().filename().string().rfind("debug_", 0) == 0)
            {
                const std::string log = testrun::ReadFile(entry.path().string());
                const std::size_t command = log.find("Request NmtCmdStartNode");
                return command != std::string::npos
                       && log.find("NMTCommandReqWaitForStatusEx done", command) != std::string::npos;
            }
        return false;
    };
    const Clock::time_point until = Clock::now() + std::chrono::seconds(60);
    while (!waitDone() && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(waitDone()) << watch.Text();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    watch.Poll();
    ASSERT_EQ(watch.Find("Testcase_3_2_3_T2 "), nullptr) << "the test ended before the port went:\n" << watch.Text();
    ASSERT_EQ(testsupport::runCommand({"ip", "link", "del", "dev", net.mnIf()}), 0);
    ASSERT_TRUE(watch.WaitFor("run ", std::chrono::seconds(60))) << watch.Text();
    int status = -1;
    ASSERT_TRUE(tester.wait(20000, &status)) << watch.Text();
    const std::string out = watch.Text();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << out;
    EXPECT_EQ(watch.Find("run ")->text, "run RUN_ABORTED") << out;
    const auto* reason = watch.Find("reason Testcase_3_2_3_T2 cancelled: ");
    ASSERT_NE(reason, nullptr) << out;
    EXPECT_NE(reason->text.find(net.mnIf()), std::string::npos) << out;
    EXPECT_NE(out.find("\nTestcase_3_2_3_T2 FAILED CANCELLED -\n"), std::string::npos) << out;
    EXPECT_EQ(watch.Find("start Testcase_3_2_4_T1"), nullptr) << out;
    EXPECT_EQ(out.find("PASSED COMPLETED -\nstart Testcase_3_2_4"), std::string::npos) << out;
}

// A second POWERLINK sender on the device's side of the wire: random frames
// of every message type from random nodes, 200 a second, from a raw socket
// in the device's namespace, as long as it lives.
class ForeignSender
{
public:
    ForeignSender(const std::string& netns, const std::string& iface, unsigned seed)
        : m_thread([this, netns, iface, seed] { Run(netns, iface, seed); })
    {
    }
    ~ForeignSender()
    {
        m_stop = true;
        m_thread.join();
    }
    int Sent() const { return m_sent.load(); }
    std::string Error() const { return m_error; }  // after Sent() > 0 or the end

private:
    void Run(const std::string& netns, const std::string& iface, unsigned seed)
    {
        // Only this thread moves into the device's namespace.
        const int fd = open(("/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || setns(fd, CLONE_NEWNET) != 0)
        {
            m_error = "cannot enter " + netns + ": " + std::strerror(errno);
            if (fd >= 0)
                close(fd);
            return;
        }
        close(fd);
        testsupport::RawLink link(iface);
        if (!link.ok())
        {
            m_error = link.error();
            return;
        }
        std::mt19937 random(seed);
        const std::uint8_t types[] = {0x01, 0x03, 0x04, 0x05, 0x06};
        auto next = Clock::now();
        while (!m_stop)
        {
            std::vector<std::uint8_t> frame(60 + random() % 100);
            for (std::uint8_t& byte : frame)
                byte = static_cast<std::uint8_t>(random());
            const std::uint8_t multicast[6] = {0x01, 0x11, 0x1E, 0x00, 0x00, 0x01};
            std::memcpy(frame.data(), multicast, 6);
            std::memcpy(frame.data() + 6, link.mac().data(), 6);
            frame[12] = 0x88;
            frame[13] = 0xAB;
            frame[14] = types[random() % 5];
            frame[15] = static_cast<std::uint8_t>(random() % 256);
            frame[16] = static_cast<std::uint8_t>(1 + random() % 254);
            link.send(frame);
            ++m_sent;
            next += std::chrono::milliseconds(5);
            std::this_thread::sleep_until(next);
        }
    }

    std::atomic<bool> m_stop{false};
    std::atomic<int> m_sent{0};
    std::string m_error;
    std::thread m_thread;
};

// The MN rightly stays NOT_ACTIVE while another station sends SoC or SoA,
// and a running MN starts its communication again. Such a sender appearing
// after the first tests: the running test is cancelled naming the sender
// (its kind, node and MAC, another MN or a device behaving as one), no later
// test runs, nothing after it is judged against the device, and the run
// ends within its deadlines.
TEST(LinkFaultWire, AnotherSenderOfMnFramesEndsTheRunNamingIt)
{
    QUARVEL_REQUIRE_ROOT();
    testsupport::TestNet net("lfforeign");
    ASSERT_TRUE(net.ok()) << net.error();
    testsupport::SimDevice sim(net, SIMCN_XDD, testsupport::DeviceOptions::WithSwitch());
    ASSERT_TRUE(sim.Up()) << sim.Log();
    const std::string workdir = net.dir() + "/work";
    const std::string output = net.dir() + "/tester.log";
    testsupport::Process tester({TESTRUN_PROGRAM, "--interface", net.mnIf(), "--xdd", SIMCN_XDD, "--workdir", workdir,
                                 "--control", sim.Socket(), "--cycle-ms", "40", "--timeout", "120", "--tests",
                                 "Testcase_3_2_6_T3_1,Testcase_3_2_6_T5_1,Testcase_3_2_6_T6_1,Testcase_3_2_6_T8_1"},
                                "", output);
    LineWatch watch(output);
    ASSERT_TRUE(watch.WaitFor("start Testcase_3_2_6_T5_1", std::chrono::seconds(90))) << watch.Text();
    const std::size_t linesBefore = watch.lines.size();
    const Clock::time_point started = Clock::now();
    const unsigned seed = static_cast<unsigned>(std::random_device()());
    std::cout << "foreign sender's seed: " << seed << std::endl;
    std::unique_ptr<ForeignSender> sender = std::make_unique<ForeignSender>(net.name(), net.cnIf(), seed);
    const bool ended = watch.WaitFor("run ", std::chrono::seconds(60));
    int status = -1;
    const bool exited = ended && tester.wait(20000, &status);
    const Clock::time_point over = Clock::now();
    const int sent = sender->Sent();
    sender.reset();
    const std::string out = watch.Text();
    ASSERT_GT(sent, 0) << "the sender sent nothing";
    ASSERT_TRUE(ended) << "no end of the run within 60 s of the sender\n" << out;
    ASSERT_TRUE(exited) << "the program did not end within 20 s of the run\n" << out;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(watch.Find("run ")->text, "run RUN_ABORTED") << out;

    // The test running when the sender appeared is cancelled for it; none
    // after it starts, and none is judged after the sender appeared.
    const std::regex named("reason (Testcase_\\S+) cancelled: another POWERLINK sender: (SoC|PReq|SoA) from node "
                           "([0-9]+) \\(MAC " + net.cnMac() + "\\) on " + net.mnIf() +
                           ": (another Managing Node on this network|a device sending frames only an MN may send)");
    int cancelled = 0;
    for (std::size_t i = linesBefore; i < watch.lines.size(); ++i)
    {
        const std::string& line = watch.lines[i].text;
        std::smatch match;
        if (std::regex_match(line, match, named))
        {
            ++cancelled;
            std::cout << line << std::endl;
            const int node = std::stoi(match[3]);
            EXPECT_EQ(match[4] == "a device sending frames only an MN may send", node >= 1 && node <= 239) << line;
            EXPECT_NE(out.find("\n" + match[1].str() + " FAILED CANCELLED -\n"), std::string::npos) << out;
            continue;
        }
        EXPECT_EQ(line.rfind("start ", 0), std::string::npos) << "a test started after the sender: " << line;
        std::istringstream words(line);
        std::string id, verdict;
        if (words >> id >> verdict && id.rfind("Testcase_", 0) == 0)
            EXPECT_EQ(verdict, "FAILED") << "judged after the sender appeared: " << line;
        EXPECT_EQ(line.find(" COMPLETED"), std::string::npos) << "judged after the sender appeared: " << line;
    }
    EXPECT_EQ(cancelled, 1) << out;
    EXPECT_NE(watch.Find("error Another POWERLINK sender is on the network (Test aborted)"), nullptr) << out;
    const std::string testLog = testrun::ReadFile(workdir + "/TestLogging.txt");
    testrun::ExpectInOrder(testLog, {"[FATAL] Another POWERLINK sender: ", " from node ", net.mnIf(),
                                     "[FATAL] Testcase ", " aborted (another POWERLINK sender)\n",
                                     "End of Quarvel Test Run"});
    std::cout << "sender to the run's end: " << MsBetween(started, over) << " ms, " << sent << " frames sent"
              << std::endl;
}

} // namespace
