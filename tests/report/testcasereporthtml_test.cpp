// The report page: layout against a golden file, statistics, escaping of
// outside texts and the logo copied beside the page.
#include <unistd.h>

#include "reportfixture.h"

using namespace reporttest;
namespace fs = boost::filesystem;

namespace
{

// Runs in another working folder and comes back.
class WorkingFolder
{
public:
    explicit WorkingFolder(const std::string& path) : m_previous(fs::current_path()) { fs::current_path(path); }
    ~WorkingFolder() { fs::current_path(m_previous); }

private:
    fs::path m_previous;
};

const std::string kStatisticsRow = "<tr>\n<td>Statistics:</td>\n<td>";

} // namespace

TEST(TestCaseReportHtml, MatchesGoldenLayout)
{
    ScratchDir dir;
    TestCaseReport report;
    TestResultList list;
    FillFixedReport(report, list);
    report.creationDateTime = "2026-12-14T20:15:00";

    ASSERT_TRUE(report.ExportHTML(dir / "r.html", list));
    const std::string text = ReadFile(dir / "r.html");
    EXPECT_NE(text.find("</style>\n</head><body>\n"), std::string::npos);
    EXPECT_NE(text.find(kStatisticsRow + "1/3 FAILED, 1/3 PASSED, 1/3 NOT_SUPPORTED</td>"), std::string::npos);
    ExpectGolden(Masked(text, dir.path), "report.html");
    EXPECT_TRUE(XmlLintAccepts(dir / "r.html"));
}

TEST(TestCaseReportHtml, RowsAndSpans)
{
    EXPECT_EQ(TestCaseReport::HTMLGenerateTableRow("a", "b"), "<tr>\n<td>a</td>\n<td>b</td>\n</tr>\n");
    const std::pair<int, const char*> spans[] = {
        {PASSED, "<span style=\"color:green\">PASSED</span>"},
        {FAILED, "<span style=\"color:red\">FAILED</span>"},
        {NOT_SUPPORTED, "<span style=\"color:blue\">NOT_SUPPORTED</span>"},
        {3, "<span style=\"color:</span>"},
    };
    for (const auto& s : spans)
        EXPECT_EQ(TestCaseReport::HTMLGenerateResultSpan(static_cast<TCResult>(s.first)), s.second);
}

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
    report.creatorName = "A & B <b>\"Q\"</b>";
    report.vendorName = "<script>alert('x')</script>";
    report.productName = "bad \xC3 byte";
    report.cycleTimeInUs = "<img src=x onerror=y>";
    const std::string page = dir / "it's <here> & there.html";

    ASSERT_TRUE(report.ExportHTML(page, list));
    const std::string text = ReadFile(page);
    EXPECT_EQ(text.find("<script>"), std::string::npos);
    EXPECT_EQ(text.find("<img src=x"), std::string::npos);
    EXPECT_NE(text.find("<td>A &amp; B &lt;b&gt;&quot;Q&quot;&lt;/b&gt;</td>"), std::string::npos);
    EXPECT_NE(text.find("<td>&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;</td>"), std::string::npos);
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
    EXPECT_EQ(ReadFile(dir / "Powerlink_Logo.jpg"), shipped);

    // A logo already beside the page is the user's: neither replaced nor touched.
    WriteFile(dir / "Powerlink_Logo.jpg", "own logo");
    fs::last_write_time(dir / "Powerlink_Logo.jpg", 1000000000);
    ASSERT_TRUE(report.ExportHTML(dir / "again.html", list));
    EXPECT_EQ(ReadFile(dir / "Powerlink_Logo.jpg"), "own logo");
    EXPECT_EQ(fs::last_write_time(dir / "Powerlink_Logo.jpg"), 1000000000);
}

TEST(TestCaseReportHtml, MissingLogoStillWritesThePage)
{
    ScratchDir work;
    ScratchDir out;
    TestCaseReport report;
    TestResultList list;
    WorkingFolder folder(work.path);
    TcrLogCapture capture;
    EXPECT_TRUE(report.ExportHTML(out / "r.html", list));
    EXPECT_NE(capture.Take().find("[TCR] [ERR] Could not find logo (" + work / "Powerlink_Logo.jpg)"),
              std::string::npos);
    EXPECT_TRUE(fs::exists(out / "r.html"));
    EXPECT_FALSE(fs::exists(out / "Powerlink_Logo.jpg"));
}
