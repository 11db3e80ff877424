/*
 * Checks LogTest, which writes each line as a 12-character clock stamp, a bracketed level name and
 * the formatted text. Each line goes to TestLogging.txt in the folder last given to Reset and,
 * unless EnableStdout(false) was called, to standard output. The fixture's SetUp calls Init with
 * its own OSWrapper, and every later call relies on that. Reset creates or truncates the file,
 * Exit closes it, and Init is refused while a file is open. The last test has three threads
 * logging while the main thread resets and exits, then checks that no line in the file was torn.
 */
#include "foundation/logtest.h"

#include "foundation/oswrapper.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <regex>
#include <thread>

namespace
{

using testsupport::ReadLines;
using testsupport::ReadText;
using testsupport::TempFolder;

// Matches hh:mm:ss.mmm, twelve characters, which is why the level test splits each line at 12.
const std::string kStamp = R"(\d\d:\d\d:\d\d\.\d{3})";

class LogTestTest : public ::testing::Test
{
protected:
    // Init must succeed before the tests' Reset and Log calls; ASSERT ends the test at once if it
    // fails.
    void SetUp() override { ASSERT_TRUE(m_log.Init(&m_os)); }

    Quarvel::OSWrapper m_os;
    Quarvel::LogTest m_log;
    TempFolder m_folder;
};

TEST_F(LogTestTest, LevelNamesLineUpTheBrackets)
{
    struct Case
    {
        int level;
        const char* name;
    };
    // The three known levels give five-character names, with WARN and INFO padded by a blank so
    // the closing brackets line up; 9, -1 and 3 are expected to give the bare "NONE".
    const Case cases[] = {{0, "FATAL"}, {1, "WARN "}, {2, "INFO "}, {9, "NONE"}, {-1, "NONE"}, {3, "NONE"}};
    m_log.Reset(m_folder.Path());
    for (const Case& c : cases)
    {
        EXPECT_EQ(Quarvel::LogTest::GetLogLevelName(static_cast<LogTestLevel>(c.level)), c.name);
        m_log.Log(static_cast<LogTestLevel>(c.level), "level %d", c.level);
    }
    // Every Log call is expected to write one line, the out-of-range levels included, so the file
    // holds six lines.
    const auto lines = ReadLines(m_log.GetLogfileName());
    ASSERT_EQ(lines.size(), std::size(cases));
    for (std::size_t i = 0; i < lines.size(); ++i)
    {
        const std::string expected = std::string(" [") + cases[i].name + "] level " + std::to_string(cases[i].level);
        EXPECT_TRUE(std::regex_match(lines[i].substr(0, 12), std::regex(kStamp))) << lines[i];
        EXPECT_EQ(lines[i].substr(12), expected);
    }
}

TEST_F(LogTestTest, EveryLineAlsoGoesToStandardOutput)
{
    ::testing::internal::CaptureStdout();
    // No file is open yet, so this line only reaches standard output; the file checked below holds
    // just the line written after Reset.
    m_log.Log(WARN, "before any reset");
    m_log.Reset(m_folder.Path());
    m_log.Log(INFO, std::string("after the reset"));
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::regex_match(out, std::regex(kStamp + R"( \[WARN \] before any reset\n)" + kStamp +
                                                 R"( \[INFO \] after the reset\n)")))
        << out;
    EXPECT_EQ(ReadLines(m_log.GetLogfileName()).size(), 1u);

    m_log.EnableStdout(false);
    ::testing::internal::CaptureStdout();
    m_log.Log(FATAL, "file only");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST_F(LogTestTest, ResetStartsAnEmptyFileInTheFolder)
{
    EXPECT_EQ(m_log.GetLogfileName(), "");
    m_log.Reset(m_folder.Path());
    const std::string path = m_folder / "TestLogging.txt";
    EXPECT_EQ(m_log.GetLogfileName(), path);
    m_log.Log(INFO, "first run");
    // Resetting into the same folder empties the file, so the first run's line is gone.
    m_log.Reset(m_folder.Path());
    EXPECT_EQ(m_log.GetLogfileName(), path);
    EXPECT_EQ(ReadText(path), "");
    m_log.Log(INFO, "second run");
    const auto lines = ReadLines(path);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("second run"), std::string::npos);
}

TEST_F(LogTestTest, EveryResetJoinsTheFolderAfresh)
{
    // Relative and empty folders, as when the data folder cannot be told.
    for (const std::string& folder : {std::string(), std::string("logs"), std::string()})
    {
        SCOPED_TRACE(folder);
        // Going from "logs" back to "" gives the bare name again, so each Reset builds the name
        // from its folder alone and never joins it onto the previous path.
        m_log.Reset(folder);
        EXPECT_EQ(m_log.GetLogfileName(), folder.empty() ? "TestLogging.txt" : folder + "/TestLogging.txt");
    }
    // The empty folder put the file in the working directory, so it is closed and then removed
    // there.
    m_log.Exit();
    std::remove("TestLogging.txt");
}

TEST_F(LogTestTest, UnwritableFolderKeepsEchoAndPath)
{
    const std::string folder = m_folder / "missing";
    // The folder does not exist, so no file can be opened; the name is still built and lines still
    // echo.
    m_log.Reset(folder);
    EXPECT_EQ(m_log.GetLogfileName(), folder + "/TestLogging.txt");
    ::testing::internal::CaptureStdout();
    m_log.Log(INFO, "still echoed");
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("still echoed"), std::string::npos);
}

TEST_F(LogTestTest, InitIsRefusedWhileAFileIsOpen)
{
    m_log.Reset(m_folder.Path());
    Quarvel::OSWrapper other;
    // Refused while a file is open; after Exit, a second Exit finds nothing to close and Init is
    // accepted again.
    EXPECT_FALSE(m_log.Init(&other));
    m_log.Exit();
    m_log.Exit(); // nothing left to close
    EXPECT_TRUE(m_log.Init(&other));
}

// Frame hooks write while the test thread starts a new run: a reset or exit
// must never pull the stream away under a line being written.
TEST_F(LogTestTest, ResetAndExitWaitForALineBeingWritten)
{
    // Output is switched off so the writers' many lines do not reach the console.
    m_log.EnableStdout(false);
    m_log.Reset(m_folder.Path());
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t)
    {
        writers.emplace_back([&, t] {
            while (!stop)
            {
                m_log.Log(INFO, "writer %d with a line long enough to be caught half written", t);
                std::this_thread::yield();  // the log's mutex is not fair: leave the resetting thread a turn
            }
        });
    }
    // 300 resets, and those with i = 2, 5, 8 and so on (100 in all) are preceded by an Exit, so
    // writers meet a closed stream as well as a replaced one.
    for (int i = 0; i < 300; ++i)
    {
        if (i % 3 == 2)
        {
            m_log.Exit();
        }
        m_log.Reset(m_folder.Path());
    }
    stop = true;
    for (auto& writer : writers)
    {
        writer.join();
    }
    const std::regex whole(kStamp + R"( \[INFO \] writer \d with a line long enough to be caught half written)");
    // Only the file from the last Reset is read, since each Reset truncates it; every line in it
    // must match whole, so a line cut short by a reset fails.
    for (const auto& line : ReadLines(m_log.GetLogfileName()))
    {
        ASSERT_TRUE(std::regex_match(line, whole)) << line;
    }
}

} // namespace
