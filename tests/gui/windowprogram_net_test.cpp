// The real program on the test network, driven from outside as a user would
// drive it on the X server (keys and clicks through xdotool): the device's
// XDD imported, the selection checked in the tree, the run started from the
// menu bar, each confirmation box answered with its OK button after
// switching the simulated device off, the device switched on again, a report generated and imported back, then File > Exit. The verdicts
// the window's report holds are those quarvel-testrun gives for the same
// selection. Screenshots of the window and of its report tab are left in
// SCREENSHOT_DIR; a wait that fails leaves there the screen and the program's
// debug log, named after what it waited for.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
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

// The names of the visible windows, one a line.
std::string VisibleWindowNames()
{
    std::string names;
    for (const std::string& id : VisibleWindows("."))
    {
        std::string name;
        Xdo({"getwindowname", id}, &name);
        names += id + " " + name;
    }
    return names;
}

// What a failed wait leaves for whoever reads the failure: the screen and the
// program's debug log in SCREENSHOT_DIR, named after the wait, and the
// visible windows in the message returned.
std::string KeepEvidence(const std::string& appData, const std::string& waitedFor)
{
    std::string name = "failed-" + waitedFor;
    std::replace_if(
        name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)) && c != '-'; },
        '_');
    const std::string base = std::string(SCREENSHOT_DIR) + "/" + name;
    fs::create_directories(SCREENSHOT_DIR);
    std::string kept = "; waited for " + waitedFor + "; screen in " + base + ".png";
    if (testsupport::runCommand({SCREENSHOT_PROGRAM, base + ".png"}) != 0)
        kept = "; waited for " + waitedFor + "; no screenshot";
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(appData, error))
        if (entry.path().filename().string().rfind("debug_", 0) == 0
            && fs::copy_file(entry.path(), base + "-" + entry.path().filename().string(),
                             fs::copy_options::overwrite_existing, error))
            kept += "; debug log in " + base + "-" + entry.path().filename().string();
    const std::string visible = VisibleWindowNames();
    if (visible.empty())
        return kept + "; no window is visible: has the program ended?";
    return kept + "; visible windows:\n" + visible;
}

// The File menu's entries, top down.
const std::vector<std::string> kFileMenu = {"Import XDD file ...", "Generate test report", "Import test report ...",
                                            "Exit"};

// The program's debug log (it is started with -d).
std::string DebugLog(const std::string& appData)
{
    std::string text;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(appData, error))
        if (entry.path().filename().string().rfind("debug_", 0) == 0)
            text += testsupport::ReadText(entry.path().string());
    return text;
}

// Whether the debug log holds `line` within the time-out.
bool DebugLogSays(const std::string& appData, const std::string& line, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 200)
    {
        if (DebugLog(appData).find(line) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

// The commands the program offered last: it logs them each time they have
// settled after a change.
std::vector<std::string> OfferedCommands(const std::string& appData)
{
    static const std::string kMark = "Commands offered: ";
    std::string last;
    // A line still being written is left for the next look.
    std::string log = DebugLog(appData);
    log.erase(log.find_last_of('\n') == std::string::npos ? 0 : log.find_last_of('\n') + 1);
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.find(kMark) != std::string::npos)
            last = line.substr(line.find(kMark) + kMark.size());
    std::vector<std::string> offered;
    for (std::size_t start = 0; !last.empty() && start <= last.size();)
    {
        const std::size_t end = std::min(last.find(" | ", start), last.size());
        offered.push_back(last.substr(start, end - start));
        start = end + 3;
    }
    return offered;
}

// The File menu's entries among `commands`.
std::vector<std::string> InFileMenu(const std::vector<std::string>& commands)
{
    std::vector<std::string> entries;
    for (const std::string& command : commands)
        if (std::find(kFileMenu.begin(), kFileMenu.end(), command) != kFileMenu.end())
            entries.push_back(command);
    return entries;
}

std::string Quoted(const std::vector<std::string>& texts)
{
    std::string quoted;
    for (const std::string& text : texts)
        quoted += " '" + text + "'";
    return quoted;
}

// Waits up to a minute (a run's stack may take long to stop on a loaded
// machine) until the commands the program offers are as `wanted` says.
// Empty, or what it waited for in vain, with the evidence kept.
std::string AwaitCommands(const std::string& appData,
                          const std::function<bool(const std::vector<std::string>&)>& wanted,
                          const std::string& waitedFor)
{
    std::vector<std::string> offered = OfferedCommands(appData);
    for (int waited = 0; !wanted(offered); waited += 200)
    {
        if (waited >= 60000)
            return waitedFor + " within 60 s; it offered last" + Quoted(offered) + KeepEvidence(appData, waitedFor);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        offered = OfferedCommands(appData);
    }
    return std::string();
}

std::string AwaitOffered(const std::string& appData, const std::string& command)
{
    return AwaitCommands(
        appData,
        [&command](const std::vector<std::string>& offered) {
            return std::find(offered.begin(), offered.end(), command) != offered.end();
        },
        "'" + command + "' offered");
}

// Chooses `entry` from the File menu by keys, once the program offers in it
// exactly the entries `offered`: the menu opens on its first entry offered
// and Down passes over a grey one, so the keys hold only for the menu they
// were counted for. Empty, or what it waited for in vain.
std::string ChooseFromFileMenu(const std::string& window, const std::string& appData,
                               const std::vector<std::string>& offered, const std::string& entry)
{
    const auto target = std::find(offered.begin(), offered.end(), entry);
    if (target == offered.end())
        return "'" + entry + "' among the entries offered";
    const std::string unmet = AwaitCommands(
        appData, [&offered](const std::vector<std::string>& commands) { return InFileMenu(commands) == offered; },
        "the File menu offering" + Quoted(offered) + " for '" + entry + "'");
    if (!unmet.empty())
        return unmet;
    std::vector<std::string> keys = {"alt+f"};
    keys.insert(keys.end(), static_cast<std::size_t>(target - offered.begin()), "Down");
    keys.push_back("Return");
    Keys(window, keys);
    return std::string();
}

void Click(const std::string& window, int x, int y)
{
    EXPECT_EQ(Xdo({"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"}), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

// Answers a file dialog with a full path.
void AnswerFileDialog(const std::string& appData, const std::string& title, const std::string& path)
{
    const std::string dialog = WaitForWindow("^" + title + "$");
    ASSERT_FALSE(dialog.empty()) << KeepEvidence(appData, "the dialog " + title);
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
    ASSERT_FALSE(window.empty()) << program.log() << KeepEvidence(appData, "the main window");

    // Nothing to report yet.
    const std::vector<std::string> withoutResults = {kFileMenu[0], kFileMenu[2], kFileMenu[3]};
    ASSERT_EQ(ChooseFromFileMenu(window, appData, withoutResults, "Import XDD file ..."), "");
    AnswerFileDialog(appData, "Open XDD file", SIMCN_XDD);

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
    ASSERT_EQ(AwaitOffered(appData, "Run Test"), "");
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
    ASSERT_TRUE(ended) << testsupport::ReadText(log) << KeepEvidence(appData, "the run's end");
    EXPECT_GT(confirmations, 0) << "the store test asks for a power cycle";

    fs::create_directories(SCREENSHOT_DIR);
    Click(window, kResultsTabX, kTabY);
    EXPECT_EQ(testsupport::runCommand({SCREENSHOT_PROGRAM, std::string(SCREENSHOT_DIR) + "/program-mainwindow.png",
                                       window}),
              0);

    const std::string report = net.dir() + "/report";
    // Once the run has torn its stack down, every entry is offered again.
    ASSERT_EQ(ChooseFromFileMenu(window, appData, kFileMenu, "Generate test report"), "");
    AnswerFileDialog(appData, "Enter/select report file", report + ".xml");
    ASSERT_TRUE(FileHolds(report + ".html", "Conformance-Test Report", 30000))
        << KeepEvidence(appData, "the report written");
    ASSERT_TRUE(DebugLogSays(appData, "Test report shown: " + report + ".html", 30000))
        << KeepEvidence(appData, "the report shown");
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
    ASSERT_EQ(ChooseFromFileMenu(window, appData, kFileMenu, "Import test report ..."), "");
    AnswerFileDialog(appData, "Open report file", report + ".xml");
    ASSERT_TRUE(DebugLogSays(appData, "Test report imported: " + report + ".xml", 30000))
        << KeepEvidence(appData, "the report imported");

    ASSERT_EQ(ChooseFromFileMenu(window, appData, kFileMenu, "Exit"), "");
    int status = -1;
    ASSERT_TRUE(program.wait(20000, &status)) << program.log() << KeepEvidence(appData, "the program's exit");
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
