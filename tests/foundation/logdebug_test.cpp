/*
 * Checks how LogDebug decides per level whether a line is written, how it names and opens its
 * file, how it reads filter texts, and how it behaves with several threads. Each open goes through
 * the fixture, which closes any earlier log, gives the new one its own empty folder and then sets
 * the filter, so LogFile and LinesWith read only the file of that run. TearDown ends logging after
 * every test, and the tests expect the filter to read zero after that.
 */
#include "foundation/logdebug.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <thread>

namespace
{

using testsupport::ReadLines;
using testsupport::TempFolder;

// Matches the time stamp that starts every line, such as 12:04:59.031.
const std::string kStamp = R"(\d\d:\d\d:\d\d\.\d{3})";

class LogDebugTest : public ::testing::Test
{
protected:
    void TearDown() override { LogDebug::Exit(); }

    // The one debug log file in the current folder; empty text when there is none.
    std::string LogFile() const
    {
        std::string found;
        // The loop keeps the last entry; a run folder only ever holds the one file its Init made,
        // so that entry is the log file.
        for (const auto& entry : std::filesystem::directory_iterator(m_current))
        {
            found = entry.path().string();
        }
        return found;
    }

    // A fresh folder each time: two opens within one second share the name.
    std::string NextFolder()
    {
        // m_runs is raised first, so the first folder is run1, the next run2; m_current then
        // points LogFile at the new folder.
        m_current = m_folder / ("run" + std::to_string(++m_runs));
        std::filesystem::create_directory(m_current);
        return m_current;
    }

    void Open(const std::string& filter)
    {
        // Closing first lets each case of a loop start its own file in its own folder.
        LogDebug::Exit();
        ASSERT_TRUE(LogDebug::Init(false, NextFolder()));
        // Setting the filter writes a "Set log filter to" line of its own, so callers pick their
        // lines by text rather than counting all of them.
        LogDebug::SetFilter(filter);
    }

    // Lines of the file that carry the given text.
    std::vector<std::string> LinesWith(const std::string& text) const
    {
        std::vector<std::string> lines;
        for (const auto& line : ReadLines(LogFile()))
        {
            if (line.find(text) != std::string::npos)
            {
                lines.push_back(line);
            }
        }
        return lines;
    }

    TempFolder m_folder;
    // Until NextFolder runs, LogFile lists the temp folder itself.
    std::string m_current = m_folder.Path();
    int m_runs = 0;
};

TEST_F(LogDebugTest, FilterRuleDecidesPerLevel)
{
    struct Case
    {
        const char* filter;
        LogDebug::LogLevel level;
        const char* expected; // module and severity part of the line, nullptr: not written
    };
    // The expected results read each hex digit of the level as one module, with the digit's value
    // as the severity, and write the line only when the filter's digit there is at least that
    // value: 0x2000 has a 2 (CDC, WRN) in the fourth digit, where the filter has 3, so it is
    // written; 0x400 has a 4 (DUMP) against a 3, so it is not.
    const Case cases[] = {
        {"0x03333333", 0x2000, "[CDC]  [WRN]"},
        {"0x03333333", 0x100000, "[TCR]  [ERR]"},
        {"0x03333333", 0x400, nullptr},        // DUMP above the field's MSG
        {"0x03333333", 0x30000000, nullptr},   // TCL is off
        {"0x03333333", 0x0, nullptr},          // no module
        {"0x3", 0x3, "[COM]  [MSG]"},
        {"0x3", 0x33, nullptr},                // two modules: never
        {"0xFFFFFFFF", 0x11, nullptr},         // two modules: never, whatever the filter
        {"0xFFFFFFFF", 0x03000000, nullptr},   // the field without a module
        {"0xF", 0x5, "[COM]  []"},             // severity without a name
        {"0x30000000", 0x30000000, "[TCL]  [MSG]"},
        {"0x40000", 0x40000, "[OD]  [DUMP]"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.filter) + " level " + std::to_string(c.level));
        Open(c.filter);
        LogDebug::Log(c.level, "probe text");
        EXPECT_EQ(LogDebug::LogAllowed(c.level), c.expected != nullptr);
        const auto lines = LinesWith("probe text");
        if (c.expected == nullptr)
        {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        ASSERT_EQ(lines.size(), 1u);
        // Puts a backslash before each square bracket ($& is the whole match), so "[CDC]  [WRN]"
        // becomes "\[CDC\]  \[WRN\]" and the brackets match literally.
        std::string pattern = std::regex_replace(c.expected, std::regex(R"([\[\]])"), R"(\$&)");
        EXPECT_TRUE(std::regex_match(lines[0], std::regex(kStamp + " " + pattern + " probe text"))) << lines[0];
    }
}

TEST_F(LogDebugTest, FileNameCarriesStartTime)
{
    ASSERT_TRUE(LogDebug::Init(false, NextFolder()));
    const std::string name = std::filesystem::path(LogFile()).filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(debug_\d{8}_\d{6}\.log)"))) << name;
    // Init makes the file at once but writes nothing into it.
    EXPECT_EQ(std::filesystem::file_size(LogFile()), 0u);
}

TEST_F(LogDebugTest, FailedOpenReportsOnStderrAndLogsGoOn)
{
    // This folder is never created, so Init cannot open a file in it.
    const std::string folder = m_folder / "missing";
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(LogDebug::Init(false, folder));
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The whole captured stderr must be this one message naming the full path it tried.
    EXPECT_TRUE(std::regex_match(err, std::regex("Could not open " + folder + R"(/debug_\d{8}_\d{6}\.log)"))) << err;
    LogDebug::SetFilter("0x3");
    // Logging after the failed open must still return normally.
    LogDebug::Log(0x3, "goes nowhere");
}

TEST_F(LogDebugTest, ConsoleLineHasOneBlankFileLineTwo)
{
    ASSERT_TRUE(LogDebug::Init(true, NextFolder()));
    LogDebug::SetFilter("0x3000");
    ::testing::internal::CaptureStdout();
    LogDebug::Log(0x2000, "text %d", 7);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // On the console a single blank separates the module from the severity.
    EXPECT_TRUE(std::regex_match(out, std::regex(kStamp + R"( \[CDC\] \[WRN\] text 7\n)"))) << out;
    const auto lines = LinesWith("text 7");
    ASSERT_EQ(lines.size(), 1u);
    // In the file the same line has two blanks there.
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(kStamp + R"( \[CDC\]  \[WRN\] text 7)"))) << lines[0];
}

TEST_F(LogDebugTest, SetFilterReadsWholeHexWords)
{
    struct Case
    {
        const char* text;
        // Each case first sets 0x77, so a refused text shows up as 0x77 still being there.
        std::uint32_t expected; // 0x77 means: left as it was
    };
    // Refused: empty, trailing blank, bare prefix, a bad digit, a blank after the sign. Accepted:
    // hex without a prefix, leading blanks, a sign. Negatives wrap, so -1 gives 0xFFFFFFFF, and
    // anything too big for 32 bits, negative or not, gives 0xFFFFFFFF.
    const Case cases[] = {
        {"", 0x77},          {"xyz", 0x77},         {"12 ", 0x77},       {"0x", 0x77},
        {"0xg", 0x77},       {"- 1", 0x77},         {"abc", 0xABC},      {"0x03333333", 0x03333333},
        {"  0X1f", 0x1F},    {"+f", 0xF},           {"-1", 0xFFFFFFFF},  {"-0x10", 0xFFFFFFF0},
        {"FFFFFFFF", 0xFFFFFFFF},                   {"1FFFFFFFF", 0xFFFFFFFF},
        {"-1FFFFFFFF", 0xFFFFFFFF},                 {"123456789abcdef0123", 0xFFFFFFFF},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        LogDebug::SetFilter("0x77");
        LogDebug::SetFilter(c.text);
        EXPECT_EQ(LogDebug::GetFilter(), c.expected);
    }
}

TEST_F(LogDebugTest, SetFilterLogsTheValueWithoutLeadingZeros)
{
    Open("1FFFFFFFF");
    const auto lines = ReadLines(LogFile());
    ASSERT_EQ(lines.size(), 1u);
    // The too-large text is logged as 0xFFFFFFFF, under COM and MSG, and is the file's only line.
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(kStamp + R"( \[COM\]  \[MSG\] Set log filter to 0xFFFFFFFF)")));
    Open("0x03333333");
    // 0x03333333 is logged without its leading zero.
    EXPECT_EQ(LinesWith("Set log filter to 0x3333333").size(), 1u);
}

TEST_F(LogDebugTest, ZeroFilterClosesTheFileForGood)
{
    Open("3");
    LogDebug::Log(0x3, "before");
    LogDebug::SetFilter("0");
    LogDebug::SetFilter("3");
    LogDebug::Log(0x3, "after");
    EXPECT_EQ(LinesWith("before").size(), 1u);
    EXPECT_TRUE(LinesWith("after").empty());
    // The second "3" writes no line: the file closed by the zero filter stays closed.
    EXPECT_TRUE(LinesWith("Set log filter to 0x3").size() == 1u); // only the first one
}

TEST_F(LogDebugTest, NothingIsWrittenWithoutFilterOrAfterExit)
{
    ASSERT_TRUE(LogDebug::Init(false, NextFolder()));
    // No filter has been set yet, so nothing passes.
    LogDebug::Log(0x1, "no filter yet");
    EXPECT_TRUE(ReadLines(LogFile()).empty());

    LogDebug::SetFilter("F");
    LogDebug::Exit();
    LogDebug::Log(0x1, "after exit");
    EXPECT_EQ(LogDebug::GetFilter(), 0u);
    EXPECT_TRUE(LinesWith("after exit").empty());
}

TEST_F(LogDebugTest, PrintfFormTakesWideIntegersAndLongTexts)
{
    Open("0x3");
    const std::string longText(20000, 'x');
    // 1 << 40 is 1099511627776; the 20000-character text must reach the end of the line uncut.
    LogDebug::Log(0x3, "%s %llu %s", "v", 1ULL << 40, longText.c_str());
    const auto lines = LinesWith("v 1099511627776 ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(lines[0].size() - longText.size()), longText);
}

TEST_F(LogDebugTest, NamesOfModulesAndSeverities)
{
    struct Case
    {
        LogDebug::LogLevel level;
        const char* module;
        const char* severity;
    };
    // With two modules, as in 0x00300020, the lowest digit decides (2: TCM, WRN); a digit in the
    // seventh place, as in 0x03000000, has no module name but still a severity.
    const Case cases[] = {
        {0x0, "NNN", "NNN"},        {0x1, "COM", "ERR"},       {0x20, "TCM", "WRN"},
        {0x300, "TCX", "MSG"},      {0x4000, "CDC", "DUMP"},   {0x5, "COM", ""},
        {0x03000000, "NNN", "MSG"}, {0xF0000000, "TCL", ""},   {0x00300020, "TCM", "WRN"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(LogDebug::GetModuleName(c.level), c.module);
        EXPECT_EQ(LogDebug::GetSeverityName(c.level), c.severity);
    }
}

// Looking up a severity without a name must not add it to the shared table:
// several threads ask at once.
TEST_F(LogDebugTest, SeverityLookupLeavesTheTableAlone)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back([] {
            for (int i = 0; i < 2000; ++i)
            {
                EXPECT_EQ(LogDebug::GetSeverityName(5 + i % 11), "");
            }
        });
    }
    for (auto& thread : threads)
    {
        thread.join();
    }
    // Severities 5 to 15 have no name; the table keeps its four entries for 1 to 4.
    EXPECT_EQ(LogDebug::s_mapLogSeverity.size(), 4u);
}

TEST_F(LogDebugTest, TwoThreadsLeaveOnlyWholeLines)
{
    Open("0x3");
    const auto writer = [](const char* who) {
        for (int i = 0; i < 10000; ++i)
        {
            LogDebug::Log(0x3, "%s line %d", who, i);
        }
    };
    std::thread a(writer, "first");
    std::thread b(writer, "second");
    a.join();
    b.join();
    const auto lines = ReadLines(LogFile());
    // 10000 lines from each thread plus the one line that setting the filter wrote.
    ASSERT_EQ(lines.size(), 20001u);
    const std::regex whole(kStamp + R"( \[COM\]  \[MSG\] ((first|second) line \d+|Set log filter to 0x3))");
    for (const auto& line : lines)
    {
        ASSERT_TRUE(std::regex_match(line, whole)) << line;
    }
}

} // namespace
