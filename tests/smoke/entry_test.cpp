// The program as a user starts it: command line, single-instance lock, debug
// log. It draws off screen here; a start that got past the command line shows
// its window and keeps running until it is killed.
#include "../foundation/child_process.h"
#include "../foundation/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

namespace
{

using testsupport::ScopedEnv;
using testsupport::TempFolder;

const std::string kStamp = R"(\d\d:\d\d:\d\d\.\d{3})";
const std::string kSetFilter = kStamp + R"( \[COM\]  \[MSG\] Set log filter to 0x3333333)";
const std::string kBuild = kStamp + R"( \[COM\]  \[MSG\] Build: [A-Z][a-z]{2} [ \d]\d \d{4} \d\d:\d\d:\d\d)";
// How long a start is given to fail before it counts as running.
constexpr auto kSettle = std::chrono::milliseconds(1500);

class EntryTest : public ::testing::Test
{
protected:
    struct Outcome
    {
        int exitCode;
        std::string out;
        std::string err;
    };

    // A start that is expected to end by itself.
    Outcome Start(const std::vector<std::string>& args)
    {
        const auto child = Launch(args);
        const int code = testsupport::Wait(child);
        return {code, testsupport::ReadFile(child.outFile), testsupport::ReadFile(child.errFile)};
    }

    testsupport::Child Launch(const std::vector<std::string>& args)
    {
        return testsupport::Spawn(QUARVEL_PROGRAM, args, m_folder / ("run" + std::to_string(++m_runs)));
    }

    // True when the child is still running after the settling time.
    static bool StaysUp(const testsupport::Child& child)
    {
        std::this_thread::sleep_for(kSettle);
        int status = 0;
        return waitpid(child.pid, &status, WNOHANG) == 0;
    }

    static void Kill(const testsupport::Child& child)
    {
        kill(child.pid, SIGKILL);
        testsupport::Wait(child);
    }

    // 0 when the lock was free, 3 when it is held.
    int TryLock() { return testsupport::Wait(testsupport::Spawn(LOCK_HELPER, {"try"}, m_folder / "try")); }

    // Lines of the debug log; the test fails when there is not exactly one.
    std::vector<std::string> DebugLog()
    {
        std::vector<std::string> files;
        if (std::filesystem::is_directory(m_appData))
        {
            for (const auto& entry : std::filesystem::directory_iterator(m_appData))
            {
                const std::string name = entry.path().filename().string();
                if (std::regex_match(name, std::regex(R"(debug_\d{8}_\d{6}\.log)")))
                {
                    files.push_back(entry.path().string());
                }
            }
        }
        EXPECT_EQ(files.size(), 1u);
        return files.empty() ? std::vector<std::string>{} : testsupport::ReadLines(files[0]);
    }

    bool NoDebugLog() const
    {
        return !std::filesystem::exists(m_appData) || std::filesystem::is_empty(m_appData);
    }

    TempFolder m_folder;
    ScopedEnv m_runtime{"XDG_RUNTIME_DIR", m_folder.Path().c_str()};
    ScopedEnv m_config{"XDG_CONFIG_HOME", (m_folder / "config").c_str()};
    ScopedEnv m_display{"QT_QPA_PLATFORM", "offscreen"};
    const std::string m_appData = m_folder / "config/Quarvel";
    int m_runs = 0;
};

TEST_F(EntryTest, LogOptionsSetTheFilterLastOneWins)
{
    struct Case
    {
        std::vector<std::string> args;
        std::vector<std::string> lines; // patterns of the debug log's first lines
    };
    const Case cases[] = {
        {{}, {}},                                        // no option: no debug log at all
        {{"-d"}, {kSetFilter, kBuild}},
        {{"-l", "0x1", "-d"}, {kSetFilter, kBuild}},
        {{"-d", "-l", "0x1"}, {}},                       // COM errors only: nothing to say
        {{"-l", "03333333", "file.xdd"}, {kSetFilter, kBuild}},
        {{"-lF"}, {kStamp + R"( \[COM\]  \[MSG\] Set log filter to 0xF)", kBuild}},
        {{"-l", "nonsense"}, {}},                        // ignored: filter stays 0
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
        std::filesystem::remove_all(m_appData);
        const auto child = Launch(c.args);
        const bool up = StaysUp(child);
        Kill(child);
        EXPECT_TRUE(up);
        EXPECT_EQ(testsupport::ReadFile(child.errFile).find("unknown option"), std::string::npos);
        if (c.args.empty())
        {
            EXPECT_TRUE(NoDebugLog());
            continue;
        }
        const auto lines = DebugLog();
        ASSERT_GE(lines.size(), c.lines.size());
        for (std::size_t i = 0; i < c.lines.size(); ++i)
        {
            EXPECT_TRUE(std::regex_match(lines[i], std::regex(c.lines[i]))) << lines[i];
        }
        if (c.lines.empty())
        {
            for (const std::string& line : lines)
            {
                EXPECT_EQ(line.find("[MSG]"), std::string::npos) << line;
            }
        }
    }
}

TEST_F(EntryTest, UnknownOptionEndsWithCodeOne)
{
    // Qt's own options are refused too: the command line is read before Qt.
    for (const auto& args : {std::vector<std::string>{"-x"}, std::vector<std::string>{"-l"},
                             std::vector<std::string>{"-d", "-v"},
                             std::vector<std::string>{"-platform", "offscreen"}})
    {
        SCOPED_TRACE(args.back());
        const Outcome run = Start(args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "unknown option\n");
        EXPECT_TRUE(NoDebugLog());
    }
}

TEST_F(EntryTest, SecondInstanceEndsSilently)
{
    const auto holder = testsupport::Spawn(LOCK_HELPER, {"hold"}, m_folder / "holder");
    ASSERT_TRUE(testsupport::WaitForText(holder, holder.outFile, "held\n"));
    const Outcome run = Start({"-d"});
    kill(holder.pid, SIGKILL);
    testsupport::Wait(holder);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(NoDebugLog());
}

TEST_F(EntryTest, KilledInstanceLeavesNoStaleLock)
{
    const auto first = Launch({});
    ASSERT_TRUE(StaysUp(first));
    EXPECT_EQ(TryLock(), 3);
    for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"-x"}})
    {
        const Outcome second = Start(args);
        EXPECT_EQ(second.exitCode, 1);
        EXPECT_EQ(second.err, "");
    }
    Kill(first);

    const auto third = Launch({});
    const bool up = StaysUp(third);
    const int lock = TryLock();
    Kill(third);
    EXPECT_TRUE(up);
    EXPECT_EQ(lock, 3);
    EXPECT_EQ(TryLock(), 0);
}

TEST_F(EntryTest, LocaleOfTheUserDoesNotStopTheStartOrChangeTheLog)
{
    ScopedEnv lang("LANG", "xx_XX.UTF-8");
    ScopedEnv all("LC_ALL", "en_US.UTF-8");
    const auto child = Launch({"-d"});
    const bool up = StaysUp(child);
    Kill(child);
    EXPECT_TRUE(up);
    const auto lines = DebugLog();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(kSetFilter))) << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(kBuild))) << lines[1];
}

} // namespace
