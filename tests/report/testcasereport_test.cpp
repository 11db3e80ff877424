// The report model and its XML file: layout against a golden file, verdict
// counting, device data, export-import-export, refused imports and failed
// writes.
#include <thread>

#include "engine/reportinputcheck.h"
#include "reportfixture.h"
#include "support/filesizelimit.h"

#include <functional>
#include <sys/stat.h>
#include <vector>

using namespace reporttest;

// Writes the fixed report and checks, in order, that the text starts with the declaration, that
// the root's creationDateTime, creator and filename attributes sit together in that order, the
// form of the creation time, the whole text against the golden file, and that xmllint accepts the
// file.
TEST(TestCaseReportXml, MatchesGoldenLayout)
{
    ScratchDir dir;
    TestCaseReport report;
    TestResultList list;
    FillFixedReport(report, list);

    ASSERT_TRUE(report.ExportXML(dir / "r.xml"));
    const std::string text = ReadFile(dir / "r.xml");
    // rfind with a start of 0 only tests position 0, so the declaration, with its newline, must
    // open the file and not merely occur in it.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n", 0), 0u);
    // The expected attribute text is built from the report's own creationDateTime and the scratch
    // path, so it matches only when the exporter wrote exactly these values.
    EXPECT_NE(text.find("creationDateTime=\"" + report.creationDateTime + "\" creator=\"Jane Tester\" filename=\""
                        + dir / "r.xml\">"),
              std::string::npos);
    // The creation time must be a four-digit year, month and day, a "T", then hours, minutes and
    // seconds, with no fraction and no zone; any other form fails the whole match.
    EXPECT_TRUE(std::regex_match(report.creationDateTime, std::regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d")));
    // Masked swaps the scratch folder's path for a marker (seen as "@DIR@" elsewhere in this
    // file), so the golden text does not depend on where the test ran.
    ExpectGolden(Masked(text, dir.path), "report.xml");
    EXPECT_TRUE(XmlLintAccepts(dir / "r.xml"));
}

TEST(TestCaseReportXml, EmptyListWritesEmptyTestResults)
{
    ScratchDir dir;
    TestCaseReport report;
    TestResultList list;
    // SetResults runs even for an empty list, so the report's results and counts hold their empty
    // state before the export reads them.
    report.SetResults(list);
    ASSERT_TRUE(report.ExportXML(dir / "r.xml"));
    const std::string text = ReadFile(dir / "r.xml");
    // With no results, TestResults is still written, as a self-closed element one tab deep, so a
    // reader always finds the element.
    EXPECT_NE(text.find("\t<TestResults/>\n"), std::string::npos);
    // No device information was set, so Vendor is written with empty name and id rather than left
    // out.
    EXPECT_NE(text.find("\t\t<Vendor name=\"\" id=\"\"/>\n"), std::string::npos);
    EXPECT_TRUE(XmlLintAccepts(dir / "r.xml"));
}

// Each case adds one result per verdict, in order, then checks the counters and the overall result
// that SetResults derives from them.
TEST(TestCaseReport, CountsVerdicts)
{
    struct Case
    {
        std::vector<TCResult> verdicts;
        int failed, passed, notSupported;
        TCResult overall;
    };
    // These rows hold the rule: any FAILED makes the overall FAILED; otherwise it is PASSED, even
    // when nothing passed, as with an empty list or only NOT_SUPPORTED.
    const Case cases[] = {
        {{}, 0, 0, 0, PASSED},
        {{PASSED, NOT_SUPPORTED, NOT_SUPPORTED}, 0, 1, 2, PASSED},
        {{PASSED, NOT_SUPPORTED, NOT_SUPPORTED, FAILED}, 1, 1, 2, FAILED},
        {{NOT_SUPPORTED}, 0, 0, 1, PASSED},
        {{static_cast<TCResult>(7), PASSED}, 0, 1, 0, PASSED}, // counts nowhere, but in the total
    };
    for (const Case& c : cases)
    {
        TestResultList list;
        for (TCResult verdict : c.verdicts)
        {
            // Every result uses the same test case name; the counts depend only on the verdicts.
            auto r = NewResult(RESULT_TYPE_DEFAULT, "Testcase_3_2_1_T1");
            r->SetResult(verdict);
            list.AddResult(std::move(r));
        }
        TestCaseReport report;
        report.SetResults(list);
        // totalCount is the number of results, not the sum of the three counters: the out-of-range
        // case has a total of 2 but only one PASSED.
        EXPECT_EQ(report.totalCount, static_cast<int>(c.verdicts.size()));
        EXPECT_EQ(report.failedCount, c.failed);
        EXPECT_EQ(report.passedCount, c.passed);
        EXPECT_EQ(report.notSupportedCount, c.notSupported);
        EXPECT_EQ(report.overallResult, c.overall);
        // GetResults holds one entry per result added, so an unknown verdict is kept and not
        // dropped.
        EXPECT_EQ(report.GetResults().size(), c.verdicts.size());
    }
}

TEST(TestCaseReport, DeviceInformationAndCycleTime)
{
    ProfileBodyDevice device = FixedDevice();
    device.productID.clear();
    TestCaseReport report;
    // An empty productID reads back as "N/A"; serialNumber is expected as "N/A" too, while the
    // hardware version and file date are copied as they are.
    report.UpdateDeviceInformation(&device);
    EXPECT_EQ(report.productId, "N/A");
    EXPECT_EQ(report.serialNumber, "N/A");
    EXPECT_EQ(report.hwVersion, "1.1");
    EXPECT_EQ(report.xddFileModificationDate, "2024-02-20");

    // SetCycleTime stores the value multiplied by 1000 as text: 20 gives "20000". For 5000000 the
    // product 5000000000 exceeds 4294967296, and the remainder 705032704 is what is stored.
    const std::pair<std::uint32_t, const char*> cycles[] = {
        {20, "20000"}, {100, "100000"}, {0, "0"}, {5000000, "705032704"}}; // 32-bit arithmetic wraps
    for (const auto& c : cycles)
    {
        // The same report is reused, so each call must replace the earlier text, not append to it.
        report.SetCycleTime(c.first);
        EXPECT_EQ(report.cycleTimeInUs, c.second);
    }
}

// What is exported, imported and exported again is the same document, apart
// from the creation time and the file name.
TEST(TestCaseReportXml, ExportImportExportKeepsContent)
{
    ScratchDir dir;
    TestCaseReport report;
    TestResultList list;
    FillFixedReport(report, list);
    // The first export is the baseline that the re-export is compared against.
    ASSERT_TRUE(report.ExportXML(dir / "first.xml"));

    TestCaseReport imported;
    TestResultList importedList;
    // ImportResults fills the report's fields and the given list; fileName becomes the path that
    // was read.
    ASSERT_TRUE(imported.ImportResults(dir / "first.xml", importedList));
    EXPECT_EQ(imported.fileName, dir / "first.xml");
    EXPECT_EQ(imported.vendorName, "Example Devices");
    EXPECT_EQ(imported.cycleTimeInUs, "40000");
    // The counts are checked only after SetResults recomputes them from the imported list.
    imported.SetResults(importedList);
    EXPECT_EQ(imported.failedCount, 1);
    EXPECT_EQ(imported.notSupportedCount, 1);
    ASSERT_TRUE(imported.ExportXML(dir / "second.xml"));

    // Both texts get the scratch path masked and then the filename attribute replaced by one
    // marker, because first.xml and second.xml differ only in that name.
    auto normalised = [&](const std::string& name) {
        std::string text = Masked(ReadFile(dir / name), dir.path);
        // [a-z]+ covers "first" and "second", the only two file names used here.
        return std::regex_replace(text, std::regex("filename=\"@DIR@/[a-z]+\\.xml\""), "filename=\"@FILE@\"");
    };
    EXPECT_EQ(normalised("first.xml"), normalised("second.xml"));
    EXPECT_TRUE(XmlLintAccepts(dir / "second.xml"));
}

// How the run ended (the enabled tests it left unrun and why, each result's
// cancel reason and run-end note) is kept in the XML: the report read back
// writes the same page. A report from before it was kept still imports, and
// its page says no more than it knows.
TEST(TestCaseReportXml, TheRunsEndIsKeptAndReadBack)
{
    // Each row sets the enabled and not-run counts and a cause, exports XML and HTML, checks the
    // RunEnd element, its cause attribute and the page's "Not run:" row, then imports, re-exports
    // and compares. Quotes are written as &apos; in the XML but as &#39; on the page.
    const struct
    {
        const char* what;
        // -1 for both counts marks a report with no run-end data, as in the first row; no RunEnd
        // element is written for it.
        std::int32_t enabled;
        std::int32_t notRun;
        const char* cause;
        const char* notRunRow;  // the page's "Not run:" row; "": none
        const char* xmlCause;   // the XML's cause attribute; nullptr: none
    } rows[] = {
        {"a report from before the run's end was kept", -1, -1, "",
         "the run was stopped at a cancelled test; the enabled tests after it did not run", nullptr},
        {"a whole run", 5, 0, "", "", nullptr},
        {"the user's Stop between two tests", 5, 2, "", "2 of 5 enabled tests did not run: the run was stopped",
         "the run was stopped"},
        {"the device's silence", 5, 4,
         "the device does not answer after Testcase 'Testcase_3_2_1_T1' (no IdentResponse since 10:00:01)",
         "4 of 5 enabled tests did not run: the device does not answer after Testcase &#39;Testcase_3_2_1_T1&#39; (no "
         "IdentResponse since 10:00:01)",
         "the device does not answer after Testcase &apos;Testcase_3_2_1_T1&apos; (no IdentResponse since 10:00:01)"},
        {"the last test cancelled", 5, 0, "Testcase 'Testcase_3_2_1_T2' cancelled: user abort", "",
         "Testcase &apos;Testcase_3_2_1_T2&apos; cancelled: user abort"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        ScratchDir dir;
        TestCaseReport report;
        TestResultList list;
        // The fixed list plus one cancelled result: that cancelled result is why a report without
        // counts says the run stopped at a cancelled test.
        FillFixedList(list);
        auto cancelled = NewResult(RESULT_TYPE_DEFAULT, "Testcase_3_2_1_T2");
        // cancelReason and cancelDetail are set before FinishResult(CANCELLED), so the exported
        // result carries both.
        cancelled->cancelReason = CancelReason::DEVICE_LOST;
        cancelled->cancelDetail = "no StatusResponse since 10:00:01 in Testcase_3_2_1_T1";
        cancelled->FinishResult(CANCELLED);
        list.AddResult(std::move(cancelled));
        {
            // runEndNote is written straight into list.results while the access object is in
            // scope, before SetResults reads the list.
            const TestResultListAccess access(list);
            list.results.front()->runEndNote = "the run ended after this test: <the device does not answer>";
        }
        report.SetResults(list);
        // With an empty cause and tests left unrun, the exported cause becomes "the run was
        // stopped"; with none left unrun, no cause is written unless one is given, as the last row
        // shows.
        report.SetRunCompleteness(row.enabled, row.notRun, row.cause);
        ASSERT_TRUE(report.ExportXML(dir / "run.xml"));
        ASSERT_TRUE(report.ExportHTML(dir / "run.html", list));
        const std::string xml = ReadFile(dir / "run.xml");
        // RunEnd is written exactly when the enabled count is not negative.
        EXPECT_EQ(xml.find("<RunEnd") != std::string::npos, row.enabled >= 0);
        // A run that went through its list claims no cause.
        const std::size_t cause = xml.find(" cause=\"");
        // The first cause attribute in the text must begin the full expected attribute, closed by
        // "/>", so the cause is RunEnd's last attribute and no other element carries one before
        // it.
        if (!row.xmlCause)
            EXPECT_EQ(cause, std::string::npos) << xml;
        else
            EXPECT_EQ(xml.find(std::string(" cause=\"") + row.xmlCause + "\"/>"), cause) << xml;
        const std::string page = ReadFile(dir / "run.html");
        // 22 is the length of the searched prefix: "<td>" 4, "Not run:" 8, "</td>" 5, newline 1,
        // "<td>" 4, so the expected text must start right after it.
        const std::size_t notRun = page.find("<td>Not run:</td>\n<td>");
        if (*row.notRunRow == '\0')
            EXPECT_EQ(notRun, std::string::npos) << page;
        else
            EXPECT_EQ(page.find(std::string(row.notRunRow) + "</td>", notRun), notRun + 22) << page;

        TestCaseReport imported;
        TestResultList importedList;
        std::string reason;
        // reason receives the refusal text, streamed into the failure message so a failing row
        // shows why.
        ASSERT_TRUE(imported.ImportResults(dir / "run.xml", importedList, &reason)) << reason;
        // Both counts, -1 included, survive the round trip unchanged.
        EXPECT_EQ(imported.enabledCount, row.enabled);
        EXPECT_EQ(imported.notRunCount, row.notRun);
        imported.SetResults(importedList);
        ASSERT_TRUE(imported.ExportHTML(dir / "again.html", importedList));
        const std::string again = ReadFile(dir / "again.html");
        // Everything from the statistics heading to the end must match, so the imported report
        // rebuilds the same summary, "Not run" row and result sections.
        EXPECT_EQ(again.substr(again.find("<h3>Test-Statistics</h3>")), page.substr(page.find("<h3>Test-Statistics</h3>")));
        ASSERT_TRUE(imported.ExportXML(dir / "again.xml"));
        const std::string againXml = ReadFile(dir / "again.xml");
        // Returns the RunEnd start tag without its closing '>', or an empty string when there is
        // none, so "no RunEnd" also compares equal.
        const auto runEnd = [](const std::string& text) {
            const std::size_t at = text.find("<RunEnd");
            return at == std::string::npos ? std::string() : text.substr(at, text.find('>', at) - at);
        };
        EXPECT_EQ(runEnd(againXml), runEnd(xml));
    }

    // Earlier versions named a cause for every run, also a whole one: such a
    // report still imports, and claims no cause once written again.
    ScratchDir dir;
    // Builds an old-style report: a whole run, with nothing left unrun, that still names a cause.
    WriteFixedReport(dir / "old.xml");
    std::string old = ReadFile(dir / "old.xml");
    old.insert(old.find("\t<TestResults>"), "\t<RunEnd enabledTests=\"3\" notRunTests=\"0\" cause=\"the run was stopped\"/>\n");
    WriteFile(dir / "old.xml", old);
    TestCaseReport imported;
    TestResultList importedList;
    std::string reason;
    ASSERT_TRUE(imported.ImportResults(dir / "old.xml", importedList, &reason)) << reason;
    // notRunCount is 0, which is why the re-export below writes RunEnd without a cause.
    EXPECT_EQ(imported.notRunCount, 0);
    imported.SetResults(importedList);
    ASSERT_TRUE(imported.ExportXML(dir / "again.xml"));
    EXPECT_NE(ReadFile(dir / "again.xml").find("<RunEnd enabledTests=\"3\" notRunTests=\"0\"/>"), std::string::npos)
        << ReadFile(dir / "again.xml");
}

// Each case writes content that ImportResults must refuse, then checks the logged text, the start
// of the reason, and that the report and the list are untouched.
TEST(TestCaseReportXml, RefusedImports)
{
    ScratchDir dir;
    WriteFixedReport(dir / "valid.xml");
    const std::string valid = ReadFile(dir / "valid.xml");
    // Removes from the first occurrence of `from` through the first `to` after it, both included.
    auto without = [&](const std::string& from, const std::string& to) {
        const std::size_t start = valid.find(from);
        return valid.substr(0, start) + valid.substr(valid.find(to, start) + to.size());
    };
    // 200000 nested start tags that are never closed: the expected reason is the depth limit, so
    // that refusal must come before the document is found not to be well formed.
    std::string deep = "<ResultReport>";
    for (int i = 0; i < 200000; ++i)
        deep += "<a>";

    // A well-formed document whose root element is not ResultReport; the reason names the root it
    // found.
    const std::string xdd = "<?xml version=\"1.0\"?>\n"
                            "<ISO15745ProfileContainer xmlns=\"http://www.ethernet-powerlink.org\">"
                            "<ISO15745Profile/></ISO15745ProfileContainer>\n";
    // Adds a result element whose only child has a type no reader knows; the reason counts it as
    // result 4.
    std::string unknownType = valid;
    unknownType.insert(unknownType.find("</TestResults>"), "<ConformanceTestResult><Bogus/></ConformanceTestResult>");
    // Inserts a RunEnd with the given count texts before TestResults, so only the counts vary
    // between cases.
    const auto withRunEnd = [&valid](const std::string& enabled, const std::string& notRun) {
        std::string text = valid;
        text.insert(text.find("\t<TestResults>"), "\t<RunEnd enabledTests=\"" + enabled + "\" notRunTests=\"" + notRun
                                                      + "\" cause=\"the run was stopped\"/>\n");
        return text;
    };
    // format_first_only changes just the first completed result into a cancelled one with an
    // unknown reason, which the reason names as result 1.
    const std::string unknownReason =
        std::regex_replace(valid, std::regex("testState=\"COMPLETED\""), "testState=\"CANCELLED\" cancelReason=\"BOGUS\"",
                           std::regex_constants::format_first_only);

    // A refused report changes neither the report nor the list, and says why
    // (`reason`, part of the text the user is shown).
    struct Case
    {
        const char* what;
        // The exact bytes written to the file, which may be empty.
        std::string content;
        // A part that the captured log must contain.
        const char* log;
        // A prefix of the reason, since some reasons go on with a line or byte number that is not
        // fixed.
        const char* reason;
    };
    // In the last case the value starts at byte 23: "<ResultReport" is 13 bytes, the space 1,
    // "creator=" 8 and the quote 1. The value is twice the limit, so the refusal comes as soon as
    // the limit is passed.
    const Case cases[] = {
        {"declaration only", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n", "[COM] [ERR] Could not parse ",
         "the file holds no XML element (is empty)"},
        {"empty file", "", "[COM] [ERR] Could not parse ", "the file holds no XML element (is empty)"},
        {"no Device", without("\t<Device>", "</Device>\n"), "[COM] [ERR] No such node (Device)",
         "the element Device is missing"},
        {"no cycle time", std::regex_replace(valid, std::regex(" cycleTimeInUs=\"40000\""), ""),
         "[COM] [ERR] No such node (ManagingNode.<xmlattr>.cycleTimeInUs)",
         "the element ManagingNode has no attribute cycleTimeInUs"},
        {"no creator", std::regex_replace(valid, std::regex(" creator=\"[^\"]*\""), ""),
         "No such node (<xmlattr>.creator)", "the element ResultReport has no attribute creator"},
        {"no TestResults", without("\t<TestResults>", "</TestResults>\n"), "No such node (TestResults)",
         "the element TestResults is missing"},
        {"not XML", "just some words\n", "[COM] [ERR] Could not import ", "not well-formed XML: line 1: "},
        {"other root", "<Report><Device/></Report>", "[COM] [ERR] No such node (ResultReport)",
         "no test report: its root element is Report, not ResultReport"},
        {"an XDD", xdd, "No such node (ResultReport)",
         "no test report: its root element is ISO15745ProfileContainer, not ResultReport"},
        {"truncated", valid.substr(0, valid.size() / 2), "[COM] [ERR] Could not import ", "not well-formed XML: line "},
        {"unknown result", unknownType, "Unknown result type Bogus", "unknown result type Bogus in result 4"},
        {"invalid UTF-8", std::regex_replace(valid, std::regex("Example Devices"), "Example \xC3\x28"),
         "(no UTF-8 text or a character XML does not allow at byte ",
         "no UTF-8 text or a character XML does not allow at byte "},
        {"deep nesting", deep, "(elements nested deeper than 100 levels)", "elements nested deeper than 100 levels"},
        {"a count of tests that is no number", withRunEnd("5", "x1"), "[COM] [ERR] Could not import ",
         "the element RunEnd has no count of tests in its attribute notRunTests (\"x1\")"},
        {"a negative count of tests", withRunEnd("-1", "0"), "[COM] [ERR] Could not import ",
         "the element RunEnd has no count of tests in its attribute enabledTests (\"-1\")"},
        {"a count of tests beyond any list", withRunEnd("99999999999999999999", "0"), "[COM] [ERR] Could not import ",
         "the element RunEnd has no count of tests in its attribute enabledTests (\"99999999999999999999\")"},
        {"no count of tests", withRunEnd("", "0"), "[COM] [ERR] Could not import ",
         "the element RunEnd has no count of tests in its attribute enabledTests (\"\")"},
        {"more tests not run than enabled", withRunEnd("2", "3"), "[COM] [ERR] Could not import ",
         "the element RunEnd names more tests not run (3) than enabled (2)"},
        {"a cancel reason no reader knows", unknownReason, "Parsing Error (unknown cancelReason \"BOGUS\")",
         "result 1 cannot be read (unknown cancelReason \"BOGUS\")"},
        {"huge attribute", "<ResultReport creator=\"" + std::string(2 * kMaxReportValueBytes, 'x') + "\"/>",
         "(value longer than 1048576 bytes at byte 23)", "value longer than 1048576 bytes at byte 23"},
    };
    for (const Case& c : cases)
    {
        WriteFile(dir / "in.xml", c.content);
        TestCaseReport report;
        // "before" in these fields shows that a refused import leaves the report as it was.
        report.creatorName = "before";
        report.vendorName = "before";
        report.cycleTimeInUs = "before";
        TestResultList list;
        // The list holds three results before the import and must still hold three after the
        // refusal.
        FillFixedList(list);
        TcrLogCapture capture(kReportLogFilter);
        std::string reason;
        EXPECT_FALSE(report.ImportResults(dir / "in.xml", list, &reason)) << c.what;
        const std::string log = capture.Take();
        EXPECT_NE(log.find(c.log), std::string::npos) << c.what << ": " << log;
        // rfind at position 0 checks that the reason starts with the expected text.
        EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << c.what << ": " << reason;
        EXPECT_EQ(list.results.size(), 3u) << c.what;
        EXPECT_EQ(report.creatorName, "before") << c.what;
        EXPECT_EQ(report.vendorName, "before") << c.what;
        EXPECT_EQ(report.cycleTimeInUs, "before") << c.what;
    }

    // The model's own read keeps what it read before the missing value.
    WriteFile(dir / "in.xml", cases[2].content);
    // ImportXML, unlike ImportResults, keeps the fields it read before failing: the creator comes
    // before Device, so it is set, while the vendor stays empty. cases[2] is the file without
    // Device.
    TestCaseReport partly;
    std::string reason;
    EXPECT_FALSE(partly.ImportXML(dir / "in.xml", &reason));
    EXPECT_EQ(partly.creatorName, "Jane Tester");
    EXPECT_EQ(partly.vendorName, "");
    EXPECT_EQ(reason, "the element Device is missing");

    TcrLogCapture capture(kReportLogFilter);
    TestCaseReport report;
    // With no reason pointer, the refusal is logged with the path and the system's error text.
    EXPECT_FALSE(report.ImportXML(dir / "missing.xml"));
    EXPECT_NE(capture.Take().find("[COM] [ERR] cannot open file " + dir / "missing.xml (No such file or directory)"),
              std::string::npos);
}

// A 100000-byte file at the path must be replaced, not partly overwritten.
TEST(TestCaseReportXml, ReplacesAnExistingFile)
{
    ScratchDir dir;
    WriteFile(dir / "r.xml", std::string(100000, 'x'));
    TestCaseReport report;
    TestResultList list;
    report.SetResults(list);
    ASSERT_TRUE(report.ExportXML(dir / "r.xml"));
    // An empty report is far below 2000 bytes, so any bytes left from the old file would push it
    // past that.
    EXPECT_LT(ReadFile(dir / "r.xml").size(), 2000u);
    EXPECT_TRUE(XmlLintAccepts(dir / "r.xml"));
}

// A report that could not be written is an error, not a silent success.
TEST(TestCaseReport, FailedWritesAreErrors)
{
    ScratchDir dir;
    TestCaseReport report;
    TestResultList list;
    FillFixedReport(report, list);
    struct Case
    {
        std::string path;
        bool html;
        std::string log;
    };
    // A device at the path is written, never replaced by a file.
    const Case cases[] = {
        {"/dev/full", false, "Could not export /dev/full (No space left on device)"},
        {dir / "no/such/folder/r.xml", false,
         "Could not export " + dir / "no/such/folder/r.xml (No such file or directory)"},
        {"/dev/full", true, "Could not export /dev/full (No space left on device)"},
        {dir / "no/such/folder/r.html", true,
         "Could not export " + dir / "no/such/folder/r.html (No such file or directory)"},
    };
    // Each export must return false and log a TCR error naming the path and the system's error
    // text.
    for (const Case& c : cases)
    {
        TcrLogCapture capture;
        // /dev/full opens but every write fails with "No space left on device", so the exporter
        // must check its writes and not only its open.
        EXPECT_FALSE(c.html ? report.ExportHTML(c.path, list) : report.ExportXML(c.path)) << c.path;
        const std::string log = capture.Take();
        EXPECT_NE(log.find("[TCR] [ERR] "), std::string::npos) << c.path;
        EXPECT_NE(log.find(c.log), std::string::npos) << c.path << ": " << log;
    }
    // The HTML export to /dev/full must not have put a logo file beside that path in /dev.
    EXPECT_FALSE(boost::filesystem::exists("/dev/Powerlink_Logo.jpg"));
    struct stat full;
    // /dev/full is still a character device afterwards, not a regular file put in its place.
    ASSERT_EQ(stat("/dev/full", &full), 0);
    EXPECT_TRUE(S_ISCHR(full.st_mode));
}

// A report that fails midway (the disk fills up) leaves the report that was
// at its path whole, and nothing beside it: the report is written whole or
// not at all. So does the logo, which a later report would keep.
TEST(TestCaseReport, AWriteThatFailsMidwayLeavesTheOldReportWhole)
{
    TestCaseReport report;
    TestResultList list;
    FillFixedReport(report, list);
    // Hundreds of results: the files are far bigger than the disk lets them grow.
    for (int i = 0; i < 300; ++i)
        list.AddResult(NewResult(RESULT_TYPE_DEFAULT, "Testcase_3_2_1_T1"));
    // SetResults runs after the 300 extra results are added, so both exports include them.
    report.SetResults(list);
    const std::string logo = ReadFile("Powerlink_Logo.jpg");
    // The logo is larger than the 2048-byte cap, so copying it would fail as well.
    ASSERT_GT(logo.size(), 2048u);
    struct Case
    {
        const char* name;
        std::function<bool(const std::string&)> write;
        const char* file;
    };
    const Case cases[] = {
        {"XML", [&](const std::string& path) { return report.ExportXML(path); }, "r.xml"},
        {"HTML", [&](const std::string& path) { return report.ExportHTML(path, list); }, "r.html"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string old = "<the report the user kept/>\n";
        WriteFile(dir / c.file, old);
        bool written;
        {
            // The cap stays only while this scope lasts, so the later reads and directory listing
            // are not limited.
            testsupport::FileSizeLimit limit(2048);
            ASSERT_TRUE(limit.IsSet());
            written = c.write(dir / c.file);
        }
        EXPECT_FALSE(written);
        const std::string now = ReadFile(dir / c.file);
        // The whole text is compared, so a kept size with cut or changed content also fails.
        EXPECT_TRUE(now == old) << "the old report is gone or cut (" << now.size() << " bytes)";
        // The folder must hold only the old report: no leftover temporary file and no logo.
        std::vector<std::string> files;
        for (const auto& entry : boost::filesystem::directory_iterator(dir.path))
            files.push_back(entry.path().filename().string());
        EXPECT_EQ(files, std::vector<std::string>{c.file});
    }

    // The page fits, the logo does not: the page stands, no cut logo is kept.
    ScratchDir dir;
    // An empty report gives a page small enough to fit under a cap that the logo exceeds.
    TestResultList small;
    TestCaseReport page;
    page.SetResults(small);
    ASSERT_TRUE(page.ExportHTML(dir / "size.html", small));
    const std::size_t pageSize = ReadFile(dir / "size.html").size();
    // With the cap at pageSize + 1024, the page fits and the logo does not.
    ASSERT_LT(pageSize + 1024, logo.size());
    boost::filesystem::remove(dir / "size.html");
    // Removes the logo the sizing export copied, so the next export tries to copy it again.
    boost::filesystem::remove(dir / "Powerlink_Logo.jpg");
    {
        testsupport::FileSizeLimit limit(pageSize + 1024);
        ASSERT_TRUE(limit.IsSet());
        // The export still succeeds even though copying the logo fails.
        EXPECT_TRUE(page.ExportHTML(dir / "r.html", small));
    }
    EXPECT_FALSE(boost::filesystem::exists(dir / "Powerlink_Logo.jpg"));
    // Only r.html remains: no partial logo and no temporary file.
    EXPECT_EQ(std::distance(boost::filesystem::directory_iterator(dir.path), boost::filesystem::directory_iterator()), 1);
}
