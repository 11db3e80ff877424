// The report page: layout against a golden file, statistics, escaping of
// outside texts and the logo copied beside the page.
#include <unistd.h>

#include "device/datafiles.h"

#include "reportfixture.h"

using namespace reporttest;
namespace fs = boost::filesystem;

namespace
{

// Runs in another working folder and comes back.
class WorkingFolder
{
public:
    // Saves the current folder before changing it, and the destructor changes back, so even a
    // failed ASSERT that leaves the test restores the folder for later tests.
    explicit WorkingFolder(const std::string& path) : m_previous(fs::current_path()) { fs::current_path(path); }
    ~WorkingFolder() { fs::current_path(m_previous); }

private:
    fs::path m_previous;
};

// The start of the statistics row as HTMLGenerateTableRow lays it out; the cell text follows it
// directly.
const std::string kStatisticsRow = "<tr>\n<td>Statistics:</td>\n<td>";

} // namespace

// Fixes the creation time and points the header at a file that does not exist, so the page is
// stable enough to compare with the golden file.
TEST(TestCaseReportHtml, MatchesGoldenLayout)
{
    ScratchDir dir;
    TestCaseReport report;
    TestResultList list;
    FillFixedReport(report, list);
    report.creationDateTime = "2026-12-14T20:15:00";
    report.SetHeaderFile(dir / "ReportHeader.txt");  // none: the program's own header

    ASSERT_TRUE(report.ExportHTML(dir / "r.html", list));
    const std::string text = ReadFile(dir / "r.html");
    // The style block is closed directly before body, with no whitespace between </head> and
    // <body>.
    EXPECT_NE(text.find("</style>\n</head><body>\n"), std::string::npos);
    // The fixed report has one result of each verdict, so each count reads 1/3.
    EXPECT_NE(text.find(kStatisticsRow + "1/3 FAILED, 1/3 PASSED, 1/3 NOT_SUPPORTED</td>"), std::string::npos);
    ExpectGolden(Masked(text, dir.path), "report.html");
    EXPECT_TRUE(XmlLintAccepts(dir / "r.html"));
}

TEST(TestCaseReportHtml, RowsAndSpans)
{
    EXPECT_EQ(TestCaseReport::HTMLGenerateTableRow("a", "b"), "<tr>\n<td>a</td>\n<td>b</td>\n</tr>\n");
    // One span per verdict; a value outside the three gives neither colour nor text, as the last
    // row shows.
    const std::pair<int, const char*> spans[] = {
        {PASSED, "<span style=\"color:green\">PASSED</span>"},
        {FAILED, "<span style=\"color:red\">FAILED</span>"},
        {NOT_SUPPORTED, "<span style=\"color:blue\">NOT_SUPPORTED</span>"},
        {3, "<span style=\"color:</span>"},
    };
    for (const auto& s : spans)
        EXPECT_EQ(TestCaseReport::HTMLGenerateResultSpan(static_cast<TCResult>(s.first)), s.second);
}

// Each count is shown over the sum of the three counts, 0/0 when there are none; the overall
// result is red FAILED when anything failed and green PASSED otherwise.
TEST(TestCaseReportHtml, Statistics)
{
    struct Case
    {
        int failed, passed, notSupported;
        const char* statistics;
        const char* overall;
    };
    const Case cases[] = {
        {1, 5, 2, "1/8 FAILED, 5/8 PASSED, 2/8 NOT_SUPPORTED", "red\">FAILED"},
        {0, 0, 0, "0/0 FAILED, 0/0 PASSED, 0/0 NOT_SUPPORTED", "green\">PASSED"},
        {0, 1, 3, "0/4 FAILED, 1/4 PASSED, 3/4 NOT_SUPPORTED", "green\">PASSED"},
    };
    ScratchDir dir;
    for (const Case& c : cases)
    {
        TestResultList list;
        // Adds `count` results with the given verdict; the cases add failed, then passed, then
        // not-supported results.
        auto add = [&](int count, TCResult verdict) {
            for (int i = 0; i < count; ++i)
            {
                auto r = NewResult(RESULT_TYPE_DEFAULT, "Testcase_3_2_1_T1");
                r->SetResult(verdict);
                list.AddResult(std::move(r));
            }
        };
        add(c.failed, FAILED);
        add(c.passed, PASSED);
        add(c.notSupported, NOT_SUPPORTED);
        TestCaseReport report;
        report.SetResults(list);
        ASSERT_TRUE(report.ExportHTML(dir / "r.html", list));
        const std::string text = ReadFile(dir / "r.html");
        EXPECT_NE(text.find(kStatisticsRow + c.statistics + "</td>"), std::string::npos) << c.statistics;
        EXPECT_NE(text.find("<td>Overall Testresult:</td>\n<td><span style=\"color:" + std::string(c.overall)),
                  std::string::npos)
            << c.statistics;
        // The page ends right after the Test-Results heading exactly when there are no results.
        const std::size_t results = text.find("<h3>Test-Results</h3>\n");
        EXPECT_EQ(c.failed + c.passed + c.notSupported == 0,
                  text.compare(results, std::string::npos, "<h3>Test-Results</h3>\n</body>\n</html>\n") == 0);
    }
}

// Texts from the XDD, the user or an imported report show as text.
TEST(TestCaseReportHtml, OutsideTextsAreEscaped)
{
    ScratchDir dir;
    TestCaseReport report;
    TestResultList list;
    FillFixedReport(report, list);
    // Each field gets characters that must be escaped in HTML, or an incomplete UTF-8 sequence.
    report.creatorName = "A & B <b>\"Q\"</b>";
    report.vendorName = "<script>alert('x')</script>";
    report.productName = "bad \xC3 byte";
    report.cycleTimeInUs = "<img src=x onerror=y>";
    // The page's own path is also shown on the page, so it gets a quote, angle brackets and an
    // ampersand.
    const std::string page = dir / "it's <here> & there.html";

    ASSERT_TRUE(report.ExportHTML(page, list));
    const std::string text = ReadFile(page);
    EXPECT_EQ(text.find("<script>"), std::string::npos);
    EXPECT_EQ(text.find("<img src=x"), std::string::npos);
    // &, <, > and " become entities, and a single quote becomes &#39;, so none of these texts can
    // close or open a tag.
    EXPECT_NE(text.find("<td>A &amp; B &lt;b&gt;&quot;Q&quot;&lt;/b&gt;</td>"), std::string::npos);
    EXPECT_NE(text.find("<td>&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;</td>"), std::string::npos);
    // An invalid byte shows as the UTF-8 replacement character, which keeps the page valid.
    EXPECT_NE(text.find("<td>bad \xEF\xBF\xBD byte</td>"), std::string::npos);
    EXPECT_NE(text.find("<td>" + dir.path + "/it&#39;s &lt;here&gt; &amp; there.html</td>"), std::string::npos);
    EXPECT_TRUE(XmlLintAccepts(page));
}

TEST(TestCaseReportHtml, LogoIsCopiedOnceBesideThePage)
{
    ScratchDir dir;
    TestCaseReport report;
    TestResultList list;
    const std::string shipped = ReadFile("Powerlink_Logo.jpg"); // the working folder holds the data files
    ASSERT_GT(shipped.size(), 100u);
    EXPECT_EQ(shipped.compare(0, 3, "\xFF\xD8\xFF"), 0); // a JPEG

    ASSERT_TRUE(report.ExportHTML(dir / "r.html", list));
    // The first export copies the shipped logo byte for byte beside the page.
    EXPECT_EQ(ReadFile(dir / "Powerlink_Logo.jpg"), shipped);

    // A logo already beside the page is the user's: neither replaced nor touched.
    WriteFile(dir / "Powerlink_Logo.jpg", "own logo");
    // An old modification time would show any rewrite, even one with the same content.
    fs::last_write_time(dir / "Powerlink_Logo.jpg", 1000000000);
    ASSERT_TRUE(report.ExportHTML(dir / "again.html", list));
    EXPECT_EQ(ReadFile(dir / "Powerlink_Logo.jpg"), "own logo");
    EXPECT_EQ(fs::last_write_time(dir / "Powerlink_Logo.jpg"), 1000000000);
}

// The logo is looked up in the working folder; without it the page is still written, an error
// names the path searched, and no logo is put beside the page.
TEST(TestCaseReportHtml, MissingLogoStillWritesThePage)
{
    ScratchDir work;
    ScratchDir out;
    TestCaseReport report;
    TestResultList list;
    // WorkingFolder switches to the empty folder and restores the old one when the test ends.
    WorkingFolder folder(work.path);
    TcrLogCapture capture;
    EXPECT_TRUE(report.ExportHTML(out / "r.html", list));
    EXPECT_NE(capture.Take().find("[TCR] [ERR] Could not find logo (" + work / "Powerlink_Logo.jpg)"),
              std::string::npos);
    EXPECT_TRUE(fs::exists(out / "r.html"));
    EXPECT_FALSE(fs::exists(out / "Powerlink_Logo.jpg"));
}

// The seven header lines: the lab's file beside the program, outside input;
// without it the program's name and empty lines, never invented contacts.
TEST(TestCaseReportHtml, HeaderLinesFromTheLabsFile)
{
    // The default header file is ReportHeader.txt in the executable's folder, and a new report
    // starts with it.
    EXPECT_EQ(TestCaseReport::DefaultHeaderFile(), ExecutableFolder() + "ReportHeader.txt");
    EXPECT_EQ(TestCaseReport().headerFile, TestCaseReport::DefaultHeaderFile());

    ScratchDir dir;
    const std::string file = dir / "ReportHeader.txt";
    // Without a file: the program's name, then six empty lines, seven in all.
    const std::vector<std::string> programOnly = {"Quarvel", "", "", "", "", "", ""};
    const std::string longLine(300, 'x');
    // Carriage returns and a leading BOM are dropped; blank lines after seven are ignored without
    // a log; extra lines beyond seven are dropped with a logged error; an empty file gives seven
    // empty lines, without the program's name.
    const struct
    {
        const char* what;
        const char* content;  // nullptr: no file
        std::vector<std::string> lines;
        const char* logged;   // part of a debug line; nullptr: none
    } cases[] = {
        {"no file", nullptr, programOnly, nullptr},
        {"three lines", "Lab & Co <b>\nStreet 5\nTown", {"Lab & Co <b>", "Street 5", "Town", "", "", "", ""}, nullptr},
        {"BOM and CRLF", "\xEF\xBB\xBFLab\r\nLine 2\r\n", {"Lab", "Line 2", "", "", "", "", ""}, nullptr},
        {"seven and blank lines", "1\n2\n3\n4\n5\n6\n7\n\n\n", {"1", "2", "3", "4", "5", "6", "7"}, nullptr},
        {"nine lines", "1\n2\n3\n4\n5\n6\n7\n8\n9\n", {"1", "2", "3", "4", "5", "6", "7"},
         "only the first 7 lines are used"},
        {"empty file", "", {"", "", "", "", "", "", ""}, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Removed before every case, so the "no file" case really has none.
        boost::filesystem::remove(file);
        if (c.content)
            WriteFile(file, c.content);
        TcrLogCapture capture;
        EXPECT_EQ(TestCaseReport::ReadHeaderLines(file), c.lines);
        const std::string log = capture.Take();
        // An error line is logged exactly when the case names a logged text.
        EXPECT_EQ(log.find("[TCR] [ERR] Report header") != std::string::npos, c.logged != nullptr) << log;
        if (c.logged)
        {
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        }
    }

    // Cut, not refused: an overlong line at 200 bytes and an overlong file at
    // 4096, both before a UTF-8 character they would split.
    const std::string euro = "\xE2\x82\xAC";
    // Six lines of 681 bytes make 4086, so the 4096-byte read ends 10 bytes into the seventh line:
    // "ab" plus two 3-byte characters makes 8; the third would end at byte 11, so it is dropped.
    const std::string sixLongLines = [] {
        std::string text;
        for (int i = 0; i < 6; ++i)
            text += std::string(680, 'a') + "\n";
        return text;  // 4086 bytes
    }();
    const struct
    {
        std::string content;
        std::size_t line;
        std::string kept;
        const char* logged;
    } cuts[] = {
        {longLine + "\nnext", 0, std::string(200, 'x'), "line 1 cut to 200 bytes"},
        {std::string(199, 'x') + "\xC3\xA9" + "\nnext", 0, std::string(199, 'x'), "line 1 cut to 199 bytes"},
        {std::string(198, 'x') + euro + "\nnext", 0, std::string(198, 'x'), "line 1 cut to 198 bytes"},
        {std::string(197, 'x') + "\xF0\x9F\x98\x80" + "\nnext", 0, std::string(197, 'x'), "line 1 cut to 197 bytes"},
        {std::string(200, 'x') + euro + "\nnext", 0, std::string(200, 'x'), "line 1 cut to 200 bytes"},
        {sixLongLines + "ab" + euro + euro + euro, 6, "ab" + euro + euro, "only its first 4096 bytes are read"},
    };
    for (const auto& c : cuts)
    {
        SCOPED_TRACE(c.logged);
        WriteFile(file, c.content);
        TcrLogCapture capture;
        const std::vector<std::string> lines = TestCaseReport::ReadHeaderLines(file);
        EXPECT_EQ(lines[c.line], c.kept);
        if (c.line == 0)
        {
            // A cut line does not swallow the line that follows it.
            EXPECT_EQ(lines[1], "next");
        }
        EXPECT_NE(capture.Take().find(c.logged), std::string::npos);
    }
    boost::filesystem::remove(file);
    // A folder at the header path cannot be read as a file, so the program-only lines come back
    // and "cannot be read" is logged.
    boost::filesystem::create_directory(file);
    {
        TcrLogCapture capture;
        EXPECT_EQ(TestCaseReport::ReadHeaderLines(file), programOnly);
        EXPECT_NE(capture.Take().find("cannot be read"), std::string::npos);
    }
    boost::filesystem::remove(file);

    // On the page: escaped, in the header cell, and the page stays well formed.
    WriteFile(file, "Lab & Co <b>\nStreet 5\n\xC3 bad byte\n");
    TestCaseReport report;
    TestResultList list;
    report.SetHeaderFile(file);
    // On the page, each header line sits in the 220px cell, indented 19 spaces and ended by <br
    // />, escaped, with the bad byte replaced; the fourth, empty line is still written.
    ASSERT_TRUE(report.ExportHTML(dir / "r.html", list));
    const std::string page = ReadFile(dir / "r.html");
    const std::string indent(19, ' ');
    EXPECT_NE(page.find("width=\"220px\">\n" + indent + "Lab &amp; Co &lt;b&gt;<br />\n" + indent + "Street 5<br />\n"
                        + indent + "\xEF\xBF\xBD bad byte<br />\n" + indent + "<br />\n"),
              std::string::npos)
        << page;
    // No built-in contact details appear on the page.
    EXPECT_EQ(page.find("example.org"), std::string::npos);
    EXPECT_EQ(page.find("Phone:"), std::string::npos);
    EXPECT_TRUE(XmlLintAccepts(dir / "r.html"));
}

// A stopped run does not read like a complete one.
TEST(TestCaseReportHtml, IncompleteRunIsSaid)
{
    // The row appears when tests were left unrun, or when the counts are unknown (-1) and a result
    // was cancelled; a last test cancelled with nothing left unrun gets no row.
    const struct
    {
        const char* what;
        std::int32_t enabled, notRun;
        bool cancelled;
        const char* row;  // nullptr: no such row
    } cases[] = {
        {"stopped run", 10, 3, true, "3 of 10 enabled tests did not run: the run was stopped"},
        {"complete run", 10, 0, false, nullptr},
        {"last test cancelled", 4, 0, true, nullptr},
        {"imported, stopped", -1, -1, true, "the run was stopped at a cancelled test; the enabled tests after it did not run"},
        {"imported, complete", -1, -1, false, nullptr},
    };
    ScratchDir dir;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TestResultList list;
        auto result = NewResult(RESULT_TYPE_DEFAULT, "Testcase_3_2_1_T1");
        // The single result is finished either cancelled or completed, which is what the
        // unknown-count cases decide on.
        result->FinishResult(c.cancelled ? CANCELLED : COMPLETED);
        list.AddResult(std::move(result));
        TestCaseReport report;
        report.SetResults(list);
        // Called without a cause; a stopped run then reads "the run was stopped".
        report.SetRunCompleteness(c.enabled, c.notRun);
        ASSERT_TRUE(report.ExportHTML(dir / "r.html", list));
        const std::string text = ReadFile(dir / "r.html");
        if (c.row)
        {
            // The row is the last one in the statistics table, directly before the Test-Results
            // heading.
            EXPECT_NE(text.find("<tr>\n<td>Not run:</td>\n<td>" + std::string(c.row) + "</td>\n</tr>\n</table>\n"
                                "<h3>Test-Results</h3>"),
                      std::string::npos)
                << text;
        }
        else
        {
            EXPECT_EQ(text.find("Not run:"), std::string::npos);
        }
    }
}

// A run without real-time priority says so under the title, and the XML
// keeps it for the page of an imported report; a report without it (also
// one stored before) imports as a run that had it.
TEST(TestCaseReportHtml, RunWithoutRealTimePriorityIsSaidAndKept)
{
    const std::string line = "run without real-time priority: timing and frame-loss verdicts are not reliable";
    const struct
    {
        const char* threads;
        const char* shown;  // nullptr: no line on the page
    } cases[] = {
        {"", nullptr},
        {"capture, high-resolution timer", "(threads without real-time priority: capture, high-resolution timer)"},
        {"<b>x</b>", "(threads without real-time priority: &lt;b&gt;x&lt;/b&gt;)"},
    };
    ScratchDir dir;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.threads);
        TestCaseReport report;
        TestResultList list;
        FillFixedReport(report, list);
        // An empty list of threads means the run had real-time priority: nothing goes into the XML
        // or onto the page.
        report.threadsWithoutRealTimePriority = c.threads;
        ASSERT_TRUE(report.ExportXML(dir / "r.xml"));
        EXPECT_EQ(ReadFile(dir / "r.xml").find("threadsWithoutRealTimePriority") != std::string::npos,
                  c.shown != nullptr);

        TestCaseReport imported;
        TestResultList importedList;
        ASSERT_TRUE(imported.ImportResults(dir / "r.xml", importedList));
        // The import gives back the exact text; a missing attribute reads as empty.
        EXPECT_EQ(imported.threadsWithoutRealTimePriority, c.threads);
        ASSERT_TRUE(imported.ExportHTML(dir / "r.html", importedList));
        const std::string page = ReadFile(dir / "r.html");
        const std::size_t title = page.find("Conformance-Test Report</h2>");
        ASSERT_NE(title, std::string::npos);
        if (c.shown == nullptr)
        {
            EXPECT_EQ(page.find("real-time priority"), std::string::npos);
            continue;
        }
        // The fixed line, then <br />, the escaped thread list in parentheses and the end of the
        // paragraph, placed between the title and the Test-Execution heading.
        const std::size_t at = page.find(line + "<br />" + c.shown + "</p>");
        EXPECT_NE(at, std::string::npos) << page;
        EXPECT_GT(at, title);
        EXPECT_LT(at, page.find("<h3>Test-Execution</h3>"));
    }
}
