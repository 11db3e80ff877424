/*
 * Tests for the result classes and the result list: how FinishResult fixes a verdict, how errors
 * are looked up or created, which class a result type number yields, how groups and names are
 * found, what flushing keeps, and how a result renders as an HTML table and survives a round trip
 * through XML. Most tests build results with TestResultList::CreateTestResult, change their fields
 * and then check fields or rendered text. A list's results are only read between LockAccess and
 * UnlockAccess.
 */
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <boost/property_tree/xml_parser.hpp>
#include <gtest/gtest.h>

#include "result/protocolresults.h"
#include "result/resultclasses.h"
#include "result/testresultlist.h"

using namespace Quarvel;

// The table expects every cancelled result to be FAILED, a NOT_SUPPORTED result to keep that
// verdict even with a FATAL, and a completed result to pass unless some error holds a FATAL.
TEST(TestCaseResultBase, FinishResultFixesTheVerdict)
{
    struct Case
    {
        const char* what;
        std::vector<Severity> severities;
        TCResult before;
        TCState state;
        TCResult verdict;
    };
    // Each row gives a label, the severities to add, the verdict set beforehand, the state passed
    // to FinishResult and the verdict expected; "one fatal fails" starts PASSED, adds INFO and
    // FATAL, and must end FAILED.
    const Case cases[] = {
        {"cancelled with infos only", {INFO}, FAILED, CANCELLED, FAILED},
        {"cancelled without errors", {}, PASSED, CANCELLED, FAILED},
        {"not supported stays", {FATAL}, NOT_SUPPORTED, COMPLETED, NOT_SUPPORTED},
        {"warn and info pass", {WARN, INFO}, FAILED, COMPLETED, PASSED},
        {"no errors pass", {}, FAILED, COMPLETED, PASSED},
        {"one fatal fails", {INFO, FATAL}, PASSED, COMPLETED, FAILED},
    };
    for (const Case& c : cases)
    {
        DefaultResult result;
        result.SetResult(c.before);
        for (Severity s : c.severities)
            result.AddError("E")->Add(s, "d", "");
        result.FinishResult(c.state);
        EXPECT_EQ(result.result, c.verdict) << c.what;
        EXPECT_EQ(result.state, c.state) << c.what;
    }
}

// AddError hands back the existing error for a known ID, and IDs are case-sensitive, so "e1" is
// new and the result ends with E1, E2 and e1.
TEST(TestCaseResultBase, AddErrorGetsOrCreates)
{
    DefaultResult result;
    TestError* first = result.AddError("E1");
    result.AddError("E2");
    EXPECT_EQ(result.AddError("E1"), first);
    EXPECT_NE(result.AddError("e1"), first);
    EXPECT_EQ(result.errors.size(), 3u);
}

// On this class AddError makes a new error on each call even for a repeated ID, while GetAddError
// returns the first matching error that carries entries.
TEST(SdoTransferResult, AddErrorAlwaysCreatesGetAddErrorReuses)
{
    SdoTransferResult result;
    TestErrorWithODEntry* a = result.GetAddError("X");
    EXPECT_EQ(result.GetAddError("X"), a);
    EXPECT_NE(result.AddError("X"), a);
    EXPECT_EQ(result.errors.size(), 2u);

    // A plain error of the same ID (through the base) is never handed out as one with entries.
    static_cast<TestCaseResultBase&>(result).AddError("P");
    // The plain error "P" is not reused here, so GetAddError creates a second "P" that carries
    // entries.
    TestErrorWithODEntry* withEntries = result.GetAddError("P");
    ASSERT_NE(withEntries, nullptr);
    withEntries->AddOdEntry(FailedOdEntry(), FATAL, ERR_TC_3_2_9_T1_F4);
    // Four errors: the two "X", the plain "P" and the "P" with entries; adding an entry does not
    // add an error.
    EXPECT_EQ(result.errors.size(), 4u);
}

// Type numbers 0 to 6 each yield a result of that type; a new result starts FAILED and
// NOT_STARTED, except type 6, which starts COMPLETED.
TEST(TestResultList, CreateTestResultPicksClassAndKeepsGroup)
{
    const struct
    {
        std::uint32_t type;
        const char* id;
        std::uint32_t expectedType;
        const char* group;
        TCState state;
    } cases[] = {
        {0, "Testcase_3_2_9_T1", 0, "Read", NOT_STARTED},
        {1, "Testcase_3_2_3_T2", 1, "Bootup", NOT_STARTED},
        {2, "Testcase_3_2_1_T1", 2, "Bootup", NOT_STARTED},
        {3, "Testcase_3_2_9_T5_3", 3, "Store", NOT_STARTED},
        {4, "Testcase_3_3_1_3_T2", 4, "Extension", NOT_STARTED},
        {5, "Testcase_3_3_1_4_T1", 5, "Error", NOT_STARTED},
        {6, "Testcase_Ext_1", 6, "External", COMPLETED},
        {3, "Testcase_unknown", 3, "", NOT_STARTED},
    };
    for (const auto& c : cases)
    {
        auto result = TestResultList::CreateTestResult(c.type, c.id, c.group);
        ASSERT_TRUE(result) << c.id;
        EXPECT_EQ(result->GetType(), c.expectedType);
        EXPECT_EQ(result->name, c.id);
        EXPECT_EQ(result->group, c.group) << c.id;
        EXPECT_EQ(result->result, FAILED);
        EXPECT_EQ(result->state, c.state);
    }
    // Numbers above 6 give an empty pointer instead of a result.
    EXPECT_FALSE(TestResultList::CreateTestResult(7, "Testcase_3_2_1_T1", "Bootup"));
    EXPECT_FALSE(TestResultList::CreateTestResult(9, "Testcase_3_2_1_T1", "Bootup"));
}

// std::map iterates keys in order, so "Bootup" is searched before "SDO" and wins for "T1"; a group
// may list another group's name, and an unknown or differently cased name yields an empty string.
TEST(TestResultList, GroupIsTheFirstListingInNameOrder)
{
    const std::map<std::string, std::vector<std::string>> groups = {
        {"SDO", {"T1", "T2"}}, {"Bootup", {"T0", "T1"}}, {"All", {"SDO", "Bootup"}}};
    EXPECT_EQ(TestResultList::FindGroup(groups, "T1"), "Bootup");
    EXPECT_EQ(TestResultList::FindGroup(groups, "T2"), "SDO");
    EXPECT_EQ(TestResultList::FindGroup(groups, "SDO"), "All");
    EXPECT_EQ(TestResultList::FindGroup(groups, "t1"), "");
}

// FlushList(true) drops every non-external result and keeps the external ones in their order;
// FlushList(false) drops them all.
TEST(TestResultList, FlushKeepsExternalResultsInOrder)
{
    TestResultList list;
    const char* names[] = {"ExtA", "DefB", "ExtC"};
    for (const char* n : names)
    {
        // Names starting with 'E' become external results, so "DefB" is the only default one.
        auto r = TestResultList::CreateTestResult(n[0] == 'E' ? RESULT_TYPE_EXTERNAL : RESULT_TYPE_DEFAULT, n, "");
        list.AddResult(std::move(r));
    }
    list.FlushList(true);
    list.LockAccess();
    ASSERT_EQ(list.results.size(), 2u);
    EXPECT_EQ(list.results[0]->name, "ExtA");
    EXPECT_EQ(list.results[1]->name, "ExtC");
    list.UnlockAccess();

    list.FlushList(false);
    list.LockAccess();
    EXPECT_TRUE(list.results.empty());
    list.UnlockAccess();
}

// With two results of the same name, GetResult returns the one added first; the lookup is
// case-sensitive and gives nullptr on no match.
TEST(TestResultList, GetResultReturnsTheFirstOfAName)
{
    TestResultList list;
    auto first = TestResultList::CreateTestResult(RESULT_TYPE_DEFAULT, "T", "");
    TestCaseResultBase* expected = first.get();
    list.AddResult(std::move(first));
    list.AddResult(TestResultList::CreateTestResult(RESULT_TYPE_GENERIC, "T", ""));
    list.LockAccess();
    EXPECT_EQ(list.GetResult("T"), expected);
    EXPECT_EQ(list.GetResult("t"), nullptr);
    list.UnlockAccess();
}

TEST(TestCaseResultBase, HtmlTable)
{
    auto result = TestResultList::CreateTestResult(RESULT_TYPE_DEFAULT, "Testcase_3_2_1_T1", "Bootup");
    result->SetResult(NOT_SUPPORTED);
    result->SetState(COMPLETED);
    result->AddError("E3_2_1_T1_F1")->Add(FATAL, ERR_TC_3_2_1_T1_F1);
    std::ostringstream out;
    // The lookup maps a test ID to its title and returns an empty string for any other ID, which
    // renders as an empty title cell.
    const TestTitleLookup titleOf = [](const std::string& id) {
        return id == "Testcase_3_2_1_T1" ? std::string("Test IdentResponse-Frame of CN.") : std::string();
    };
    EXPECT_TRUE(result->ToHTML(out, titleOf));
    const std::string expectedHead =
        "<table class=\"conformanceTestResultTable\" cellpadding=\"6\">\n"
        "<tr style=\"font-weight:bold;\" class=\"conformanceTestResultTableHeader\">\n"
        "<td class=\"tableHeaderCell tableHeaderLeftCell\"> Testcase: Testcase_3_2_1_T1</td>\n"
        "<td class=\"tableHeaderCell\">Testgroup: Bootup</td>\n"
        "<td class=\"tableHeaderCell\">Teststate: COMPLETED</td>\n"
        "<td class=\"tableHeaderCell tableHeaderRightCell\">Testresult: \n"
        "<span style=\"color:blue\">NOT_SUPPORTED</span>\n"
        "</td>\n"
        "</tr>\n"
        "<tr style=\"font-weight:bold;\" class=\"conformanceTestResultTableHeader\">\n"
        "<td class=\"tableHeaderCellBottom\" colspan=\"4\">Test IdentResponse-Frame of CN.</td>\n"
        "</tr>\n"
        "<tr>\n";
    // Only the head is compared up to the first error row; the end is checked separately below.
    EXPECT_EQ(out.str().substr(0, expectedHead.size()), expectedHead);
    // "</table>\n" is nine characters long, so this checks that the table closes at the very end.
    EXPECT_EQ(out.str().substr(out.str().size() - 9), "</table>\n");

    // Name without a title: empty title, and an imported name is escaped.
    DefaultResult imported;
    imported.SetName("<i>x</i>");
    // A state and a result outside their enums render as empty text rather than failing.
    imported.SetState(static_cast<TCState>(9));
    imported.SetResult(static_cast<TCResult>(9));
    std::ostringstream other;
    imported.ToHTML(other, titleOf);
    // The name is HTML-escaped, so "<i>" appears as "&lt;i&gt;".
    EXPECT_NE(other.str().find("Testcase: &lt;i&gt;x&lt;/i&gt;</td>"), std::string::npos);
    EXPECT_NE(other.str().find("Teststate: </td>\n<td class=\"tableHeaderCell tableHeaderRightCell\">Testresult: \n\n</td>"),
              std::string::npos);
    EXPECT_NE(other.str().find("colspan=\"4\"></td>"), std::string::npos);
}

// The reason of a cancellation is shown (row under the title), never stored;
// a stored cancelled result is shown as cancelled without one.
// A cancelled result says why in its row, and so does a result after which
// the run ended; the report keeps both as codes and the user's words, so a
// report read back says the same (one from before kept nothing: "cancelled").
TEST(TestCaseResultBase, CancelReasonAndRunEndNoteShownAndKeptInTheReport)
{
    const struct
    {
        TCState state;
        CancelReason reason;
        const char* detail;
        const char* note;  // the run ended after this result
        const char* text;
    } rows[] = {
        {CANCELLED, CancelReason::USER_ABORT, "", "", "cancelled: user abort"},
        {CANCELLED, CancelReason::PREPARATION_FAILED, "", "", "cancelled: preparation failed"},
        {CANCELLED, CancelReason::INTERNAL_ERROR, "", "", "cancelled: internal error"},
        {CANCELLED, CancelReason::NETWORK_INTERFACE, "sending on eth1 failed", "",
         "cancelled: network interface: sending on eth1 failed"},
        {CANCELLED, CancelReason::TESTER, "", "", "cancelled: tester"},
        {CANCELLED, CancelReason::LINK_DOWN, "no carrier on eth1", "", "cancelled: link to the device: no carrier on eth1"},
        {CANCELLED, CancelReason::FOREIGN_SENDER, "", "", "cancelled: another POWERLINK sender"},
        {CANCELLED, CancelReason::DEVICE_LOST, "no StatusResponse since 10:00:01 in Testcase_3_2_4_T3", "",
         "cancelled: the device does not answer (no StatusResponse since 10:00:01 in Testcase_3_2_4_T3)"},
        {CANCELLED, CancelReason::NONE, "", "", "cancelled"},  // an imported cancelled result of an older report
        {COMPLETED, CancelReason::USER_ABORT, "", "", ""},
        {COMPLETED, CancelReason::NONE, "", "the run ended after this test: the device does not answer <&\">", ""},
    };
    // Each row finishes a fresh result, then checks its cancel text, its HTML row, its XML form
    // and a result read back from that XML.
    for (const auto& row : rows)
    {
        SCOPED_TRACE(std::string(row.text) + row.note);
        auto result = TestResultList::CreateTestResult(RESULT_TYPE_DEFAULT, "Testcase_3_2_1_T1", "Bootup");
        // The COMPLETED row with USER_ABORT expects empty text, so a reason only shows once the
        // state is CANCELLED.
        result->cancelReason = row.reason;
        result->cancelDetail = row.detail;
        result->runEndNote = row.note;
        result->FinishResult(row.state);
        EXPECT_EQ(result->CancelText(), row.text);
        std::ostringstream html;
        result->ToHTML(html, TestTitleLookup());
        // The reason appears as a red row spanning all four columns, and it is expected only when
        // the row's text is not empty.
        const std::string cancelRow = std::string("<tr>\n<td colspan=\"4\" style=\"color:red\">") + row.text + "</td>\n</tr>\n";
        EXPECT_EQ(html.str().find(cancelRow) != std::string::npos, *row.text != '\0') << html.str();
        // With empty text the word "cancelled" must not appear anywhere in the HTML, the run-end
        // note included.
        EXPECT_EQ(html.str().find("cancelled") != std::string::npos, *row.text != '\0');

        boost::property_tree::ptree tree;
        ASSERT_TRUE(result->ToXML(tree));
        std::ostringstream xml;
        boost::property_tree::write_xml(xml, tree);
        // The reason as its code: the words are the reader's.
        EXPECT_EQ(xml.str().find("cancelled"), std::string::npos) << xml.str();

        // Read back, a result says what it said in the run.
        auto stored = TestResultList::CreateTestResult(RESULT_TYPE_DEFAULT, "", "");
        // ToXML adds one child element to the tree, and the result is read back from that child.
        ASSERT_TRUE(stored->FromXML(tree.front().second));
        EXPECT_EQ(stored->state, row.state);
        EXPECT_EQ(stored->CancelText(), row.text);
        // The last row's note holds <, & and a quote and must come back unchanged, so the writer
        // and reader escape and restore them.
        EXPECT_EQ(stored->runEndNote, row.note);
    }
}
