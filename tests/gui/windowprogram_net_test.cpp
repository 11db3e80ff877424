// The real program on the test network, driven from outside as a user would
// drive it on the X server (keys and clicks through xdotool): the device's
// XDD imported, the selection checked in the tree, the run started from the
// menu bar, each confirmation box answered with its OK button after
// switching the simulated device off, the device switched on again, a report generated and imported back, then File > Exit. The verdicts
// the window's report holds are those quarvel-testrun gives for the same
// selection. Screenshots of the window and of its report tab are left in
// SCREENSHOT_DIR.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "engine/testcatalogue.h"
#include "engine/testcasemanagement.h"
#include "foundation/oswrapper.h"
#include "foundation/settings.h"
#include "support/nettest.h"
#include "testcases/registration.h"
#include "tests/foundation/temp_folder.h"
#include "tests/testrun/benchcontrol.h"
#include "windownettest.h"

namespace
{

namespace fs = std::filesystem;
using namespace Quarvel;

using windownet::kSelection;

// Where the menu bar shows "Run Test" and the tabs their titles, in window
// coordinates (the window opens at its minimum size, 1024 x 768).
constexpr int kRunTestX = 113, kMenuY = 10;
constexpr int kResultsTabX = 505, kReportTabX = 603, kTabY = 41;
constexpr int kTreeTopX = 75, kTreeTopY = 36;

int Xdo(const std::vector<std::string>& args, std::string* out = nullptr)
{
    std::vector<std::string> argv = {"timeout", "20", "xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::runCommand(argv, out);
}

// The first window whose name matches, waiting for it; empty on time-out.
std::string WaitForWindow(const std::string& name)
{
    std::string out;
    if (Xdo({"search", "--sync", "--onlyvisible", "--name", name}, &out) != 0)
        return std::string();
    return out.substr(0, out.find('\n'));
}

// The visible windows whose name matches, one id per entry.
std::vector<std::string> VisibleWindows(const std::string& name)
{
    std::string out;
    std::vector<std::string> ids;
    if (Xdo({"search", "--onlyvisible", "--name", name}, &out) != 0)
        return ids;
    std::istringstream lines(out);
    for (std::string id; std::getline(lines, id);)
        if (!id.empty())
            ids.push_back(id);
    return ids;
}

// Whether the window `id` (or, without one, every window of that name) has
// closed. A box answered may be followed at once by another of the same
// name, so a box is told apart by its id.
bool WindowGone(const std::string& name, const std::string& id = std::string(), int timeoutMs = 10000)
{
    for (int waited = 0; waited < timeoutMs; waited += 100)
    {
        const std::vector<std::string> ids = VisibleWindows(name);
        if (id.empty() ? ids.empty() : std::find(ids.begin(), ids.end(), id) == ids.end())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

void Keys(const std::string& window, const std::vector<std::string>& keys)
{
    std::vector<std::string> args = {"windowfocus", "--sync", window, "key", "--delay", "100"};
    args.insert(args.end(), keys.begin(), keys.end());
    EXPECT_EQ(Xdo(args), 0);
}

void Click(const std::string& window, int x, int y)
{
    EXPECT_EQ(Xdo({"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"}), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

// Answers a file dialog with a full path.
void AnswerFileDialog(const std::string& title, const std::string& path)
{
    const std::string dialog = WaitForWindow("^" + title + "$");
    ASSERT_FALSE(dialog.empty()) << title;
    EXPECT_EQ(Xdo({"windowfocus", "--sync", dialog, "type", "--delay", "5", path}), 0);
    Keys(dialog, {"Return"});
    EXPECT_TRUE(WindowGone("^" + title + "$")) << title;
}

// Row of a test in the fully expanded tree ("All-Tests" is row 0).
int TreeRow(const std::string& id)
{
    // The tree shows a leaf only for a registered test case.
    OSWrapper os;
    TestCaseManagement registered(&os, RegisterTestCases);
    registered.EnableConsoleLog(false);
    int row = 0;
    int found = -1;
    std::function<void(const std::string&)> walk = [&](const std::string& key) {
        const auto group = s_group_map.find(key);
        if (group == s_group_map.end() && registered.GetTestObject(key) == nullptr)
            return;
        if (key == id)
            found = row;
        ++row;
        if (group != s_group_map.end())
            for (const std::string& member : group->second)
                walk(member);
    };
    walk(TC_GRP_ALL);
    return found;
}

// An engine with no test case of its own, to read a written report back.
class ReportReader : public TestCaseManagement
{
public:
    explicit ReportReader(OSWrapper* os) : TestCaseManagement(os, nullptr) { EnableConsoleLog(false); }
    ~ReportReader() override { WaitonImport(); }

    std::map<std::string, std::string> Verdicts(const std::string& report)
    {
        std::map<std::string, std::string> verdicts;
        if (!ImportReport(report))
            return verdicts;
        WaitonImport();
        static const char* const names[] = {"PASSED", "FAILED", "NOT_SUPPORTED"};
        TestResultListAccess lock(GetResultList());
        for (const auto& result : GetResultList().results)
            verdicts[result->name] = names[result->result];
        return verdicts;
    }
};

bool FileHolds(const std::string& path, const std::string& text, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 200)
    {
        if (testsupport::ReadText(path).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

TEST(WindowProgram, UserRunsTheSelectionFromTheWindowAndGetsTheTestRunsVerdicts)
{
    QUARVEL_REQUIRE_ROOT();
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X server (run under xvfb-run)";
    testsupport::TestNet net("winprog");
    ASSERT_TRUE(net.ok()) << net.error();
    testsupport::SimDevice device(net, SIMCN_XDD, testsupport::DeviceOptions::WithSwitch());
    ASSERT_TRUE(device.Up()) << device.Log();
    const std::string& socket = device.Socket();

    std::string out;
    const auto expected = windownet::TestRunVerdicts(net, device, out, kSelection);
    ASSERT_FALSE(expected.empty()) << out;

    // A user who chose the test network's interface before.
    testsupport::ScopedEnv config("XDG_CONFIG_HOME", (net.dir() + "/config").c_str());
    testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", net.dir().c_str());
    OSWrapper os;
    const std::string appData = os.GetAppDataPath();
    {
        Settings settings(&os, appData + "/QuarvelSettings.xml");
        settings.SetNetworkInterface(net.mnIf());
        ASSERT_TRUE(settings.SaveSettings(appData + "/QuarvelSettings.xml"));
    }
    testsupport::Process program({GUI_PROGRAM, "-d"}, "", net.dir() + "/gui.log");
    const std::string window = WaitForWindow("^Quarvel V2\\.1\\.0$");
    ASSERT_FALSE(window.empty()) << program.log();

    Keys(window, {"alt+f", "Return"});
    AnswerFileDialog("Open XDD file", SIMCN_XDD);

    Click(window, kTreeTopX, kTreeTopY);
    for (const std::string& id : kSelection)
    {
        const int row = TreeRow(id);
        ASSERT_GT(row, 0) << id;
        std::vector<std::string> keys = {"Home"};
        keys.insert(keys.end(), static_cast<std::size_t>(row), "Down");
        keys.push_back("space");
        Keys(window, keys);
    }

    // The run; a confirmation switches the device off, is confirmed, and
    // the device comes on again.
    Click(window, kRunTestX, kMenuY);
    const std::string log = appData + "/TestLogging.txt";
    std::vector<std::thread> powerOn;
    int confirmations = 0;
    bool ended = false;
    for (int waited = 0; waited < 280000 && !ended; waited += 200)
    {
        const std::vector<std::string> boxes = VisibleWindows("^User confirmation$");
        if (!boxes.empty())
        {
            std::string error;
            EXPECT_EQ(testrun::ControlCommand(socket, "power off", error).rfind("ok", 0), 0u) << error;
            // OK has the focus when the box opens.
            Keys(boxes.front(), {"Return"});
            EXPECT_TRUE(WindowGone("^User confirmation$", boxes.front()));
            ++confirmations;
            powerOn.emplace_back([socket] {
                std::this_thread::sleep_for(std::chrono::milliseconds(windownet::kPowerOnAfterMs));
                std::string onError;
                EXPECT_EQ(testrun::ControlCommand(socket, "power on", onError).rfind("ok", 0), 0u) << onError;
            });
        }
        ended = testsupport::ReadText(log).find("End of Quarvel Test Run") != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    for (std::thread& thread : powerOn)
        thread.join();
    ASSERT_TRUE(ended) << testsupport::ReadText(log);
    EXPECT_GT(confirmations, 0) << "the store test asks for a power cycle";
    // The stack winds down before the next command is taken.
    std::this_thread::sleep_for(std::chrono::seconds(3));

    fs::create_directories(SCREENSHOT_DIR);
    Click(window, kResultsTabX, kTabY);
    EXPECT_EQ(testsupport::runCommand({SCREENSHOT_PROGRAM, std::string(SCREENSHOT_DIR) + "/program-mainwindow.png",
                                       window}),
              0);

    const std::string report = net.dir() + "/report";
    Keys(window, {"alt+f", "Down", "Return"});
    AnswerFileDialog("Enter/select report file", report + ".xml");
    ASSERT_TRUE(FileHolds(report + ".html", "Conformance-Test Report", 30000));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Click(window, kReportTabX, kTabY);
    EXPECT_EQ(testsupport::runCommand({SCREENSHOT_PROGRAM, std::string(SCREENSHOT_DIR) + "/program-reporttab.png",
                                       window}),
              0);

    {
        ReportReader reader(&os);
        const auto written = reader.Verdicts(report + ".xml");
        for (const auto& verdict : expected)
        {
            ASSERT_EQ(written.count(verdict.first), 1u) << verdict.first;
            EXPECT_EQ(written.at(verdict.first), verdict.second) << verdict.first;
        }
    }

    // Imported back into the window; a failed import would say so in the
    // debug log.
    Keys(window, {"alt+f", "Down", "Down", "Return"});
    AnswerFileDialog("Open report file", report + ".xml");
    std::this_thread::sleep_for(std::chrono::seconds(2));

    Keys(window, {"alt+f", "Down", "Down", "Down", "Return"});
    int status = -1;
    ASSERT_TRUE(program.wait(20000, &status)) << program.log();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    for (const auto& entry : fs::directory_iterator(appData))
    {
        if (entry.path().filename().string().rfind("debug_", 0) == 0)
        {
            EXPECT_EQ(testsupport::ReadText(entry.path().string()).find("failed!"), std::string::npos);
        }
    }
}

} // namespace
