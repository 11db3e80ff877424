/*
 * Builds results of every class, writes them to the report with ListText, reads them back through
 * ReadTestResults and FromXML, and compares the texts. ClassCases supplies one filled result per
 * class in a fixed order that later tests index by position. Other tests check attribute spelling
 * and order, detail elements that are written only when there is something to show, damaged
 * documents and the log lines they cause, numbers under a grouping global locale, XML text repair,
 * and well-formedness with xmllint. The list's results vector is read only between LockAccess and
 * UnlockAccess, and logs are collected with TcrLogCapture.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <locale>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "logcapture.h"
#include "reportxmlhelpers.h"
#include "result/protocolresults.h"
#include "result/resultclasses.h"

using namespace Quarvel;
namespace pt = boost::property_tree;

namespace
{

// Gives each field a value that can be recognised in the written text. highLimit at the uint64
// maximum shows that no digits are lost. Transfer mode 2 is written as "ASND", communication state
// 3 as "TRANSFER_RX_ABORTED", and the abort code as eight hex digits "06090011".
FailedOdEntry Entry(std::uint16_t index, std::uint8_t sub)
{
    FailedOdEntry e;
    e.index = index;
    e.subIndex = sub;
    e.odAccessType = "rw";
    e.existsInDeviceXdd = true;
    e.highLimit = 18446744073709551615ull;
    e.lowLimit = 36;
    e.defaultValue = "300";
    e.valueToWrite = "0x24";
    e.valueOnDevice = "0024";
    e.sdoTimeoutNs = 1234567;
    e.sdoTransferMode = 2;
    e.sdoComConState = 3;
    e.sdoAbortCode = 0x06090011;
    return e;
}

// Adds two errors to any result. The first comes from the catalogue with {0} set; the second uses
// plain texts that hold characters needing XML escaping and line feeds, which DocumentShape reads
// back as errors[1].
void AddTwoErrors(TestCaseResultBase& r)
{
    ErrorDescription* d = r.AddError("E3_2_1_T1_F2")->Add(FATAL, ERR_TC_3_2_1_T1_Fxn);
    d->SetArgument("{0}", "mtu");
    r.AddError("E3_2_1_T1_F4")->Add(WARN, "short <&>", "long\nwith \"lines\"\n");
}

// memset zeroes every field, including the host-name bytes after "1-cafe". memcpy copies no
// terminator, so the name relies on those zeros, and two responses built here differ only where a
// test changes them.
tIdentResponse Ident()
{
    tIdentResponse ir;
    std::memset(&ir, 0, sizeof ir);
    ir.nmtStatus = 0x1D;
    ir.vendorId = 0x12345678;
    ir.featureFlags = 0x5;
    std::memcpy(ir.sHostName, "1-cafe", 6);
    return ir;
}

// name is the class element the result is written as. build makes a new result on every call, so
// one case can feed many lists.
struct ClassCase
{
    const char* name;
    std::function<std::unique_ptr<TestCaseResultBase>()> build;
};

// Every built result starts as FAILED and COMPLETED under the same class name and group. Cases
// change this only where needed.
std::unique_ptr<TestCaseResultBase> Make(std::uint32_t type)
{
    auto r = TestResultList::CreateTestResult(type, "Testcase_3_2_1_T1", "Bootup");
    r->SetResult(FAILED);
    r->SetState(COMPLETED);
    return r;
}

// Built once on first use. The order is fixed because tests pick cases by index: 0 is SDO
// transfer, 1 NMT command, 2 IdentResponse, 3 default, 4 PollResponse and 5 generic.
const std::vector<ClassCase>& ClassCases()
{
    static const std::vector<ClassCase> cases = {
        {"SdoTransferTestResult", [] {
             auto r = Make(RESULT_TYPE_SDO_TRANSFER);
             auto* sdo = static_cast<SdoTransferResult*>(r.get());
             // Both entries are added under one error, so the document holds a single
             // FailedOdEntryList with two entries and the round trip counts one error.
             auto* e = sdo->GetAddError("E3_2_9_T1_F8");
             e->AddOdEntry(Entry(0x1F98, 4), WARN, ERR_TC_3_2_9_T1_F8);
             e->AddOdEntry(Entry(0x1000, 0), WARN, ERR_TC_3_2_9_T1_F8);
             return r;
         }},
        {"NmtCommandTestResult", [] {
             auto r = Make(RESULT_TYPE_NMT_COMMAND);
             AddTwoErrors(*r);
             // Written as command STOP_NODE, expected CS_STOPPED, actual CS_OPERATIONAL, cycle
             // counts 5 and -1, and errorCode "0000001a", as DetailElements expects.
             static_cast<NmtCommandResult*>(r.get())->AddNMTInfo({0x22, 0x4D, 0xFD, 5, -1, 0x1A});
             return r;
         }},
        {"IdentResponseCheckTestResult", [] {
             auto r = Make(RESULT_TYPE_IDENT_RESPONSE_CHECK);
             AddTwoErrors(*r);
             tIdentResponse got = Ident(), want = Ident();
             // vendorId, featureFlags and applicationSwDate differ from the expected response.
             // Only those three show up in IdentResponseInfo: 0x5 is listed as two flags and
             // 0x10001 as one.
             got.vendorId = 0x1;
             got.featureFlags = 0x10001;
             got.applicationSwDate = 0x1234;
             static_cast<IdentResponseCheckResult*>(r.get())->AddInfo(&got, &want);
             return r;
         }},
        {"DefaultTestResult", [] {
             auto r = Make(RESULT_TYPE_DEFAULT);
             AddTwoErrors(*r);
             return r;
         }},
        {"PollResponseCheckTestResult", [] {
             auto r = Make(RESULT_TYPE_POLL_RESPONSE);
             AddTwoErrors(*r);
             PollResponseInfo info;
             // The received frame differs in the MS and RD flags and in size (40 against 0). The
             // other fields are equal.
             info.received = {1, 255, false, true, 4, 0x6D, 0, true, 0, 40};
             info.expected = {1, 255, false, false, 4, 0x6D, 0, false, 0, 0};
             static_cast<PollResponseResult*>(r.get())->AddResponseFrames(info);
             return r;
         }},
        {"GenericTestResult", [] {
             auto r = Make(RESULT_TYPE_GENERIC);
             AddTwoErrors(*r);
             auto* g = static_cast<GenericResult*>(r.get());
             g->AddContextVariable("Abortcode", "0x05040001");
             // An empty pair and a repeated name are both kept and written in the order they were
             // added, and "<again>" is escaped.
             g->AddContextVariable("", "");
             g->AddContextVariable("Abortcode", "<again>");
             return r;
         }},
        {"ExternalTestResult", [] {
             auto r = Make(RESULT_TYPE_EXTERNAL);
             // The external case passes with a single INFO error. It therefore reads back with one
             // error, like the SDO case.
             r->SetResult(PASSED);
             r->AddError("Ext")->Add(INFO, "by hand", "note");
             return r;
         }},
    };
    return cases;
}

} // namespace

// Build, write, read back, write again: the same document and the same class.
TEST(ReportXml, EachClassRoundTrips)
{
    for (const ClassCase& c : ClassCases())
    {
        TestResultList written;
        std::unique_ptr<TestCaseResultBase> original = c.build();
        // The type is taken before the result is moved into the list, because original is empty
        // afterwards.
        const std::uint32_t type = original->GetType();
        written.AddResult(std::move(original));
        const std::string first = ListText(written);
        ASSERT_NE(first.find("<" + std::string(c.name) + ">"), std::string::npos) << first;

        TestResultList read;
        ASSERT_TRUE(read.FromXML(ReadTestResults(first))) << c.name;
        read.LockAccess();
        ASSERT_EQ(read.results.size(), 1u);
        EXPECT_EQ(read.results[0]->GetType(), type) << c.name;
        // The SDO case merges its two OD entries into one error, and the external case adds only
        // one. Every other class carries the two errors from AddTwoErrors.
        EXPECT_EQ(read.results[0]->errors.size(), c.name == std::string("SdoTransferTestResult") ? 1u
                                                 : c.name == std::string("ExternalTestResult")  ? 1u
                                                                                                 : 2u);
        read.UnlockAccess();
        // Writing the read list must reproduce the first text exactly, so everything the writer
        // emits must be read back.
        EXPECT_EQ(ListText(read), first) << c.name;
    }
}

// Without errors the six classes write a bare node that comes back as a
// DefaultResult; an external result keeps its (empty) type element.
TEST(ReportXml, ResultsWithoutErrors)
{
    // One pass per result type from 0 to RESULT_TYPE_EXTERNAL, each with no error added.
    for (std::uint32_t type = 0; type <= RESULT_TYPE_EXTERNAL; ++type)
    {
        TestResultList list;
        auto r = TestResultList::CreateTestResult(type, "Testcase_Ext_1", "External");
        r->SetResult(PASSED);
        r->SetState(COMPLETED);
        // The context variable is not written without an error, because the generic result must
        // also give a bare node.
        if (auto* g = dynamic_cast<GenericResult*>(r.get()))
            g->AddContextVariable("a", "b");
        list.AddResult(std::move(r));
        const std::string text = ListText(list);
        const bool external = type == RESULT_TYPE_EXTERNAL;
        EXPECT_EQ(text.find("<ExternalTestResult/>") != std::string::npos, external) << text;
        EXPECT_NE(text.find("<ConformanceTestResult className=\"Testcase_Ext_1\" testGroup=\"External\" "
                            "returnCode=\"PASSED\" testState=\"COMPLETED\"" +
                            std::string(external ? ">" : "/>")),
                  std::string::npos)
            << text;

        TestResultList read;
        ASSERT_TRUE(read.FromXML(ReadTestResults(text)));
        read.LockAccess();
        ASSERT_EQ(read.results.size(), 1u);
        // With no class element to read, every type other than external comes back as the default
        // type.
        EXPECT_EQ(read.results[0]->GetType(), external ? RESULT_TYPE_EXTERNAL : RESULT_TYPE_DEFAULT);
        EXPECT_EQ(read.results[0]->result, PASSED);
        EXPECT_EQ(read.results[0]->state, COMPLETED);
        EXPECT_EQ(read.results[0]->group, "External");
        read.UnlockAccess();
        // Kept across the next run's flush.
        read.FlushList(true);
        read.LockAccess();
        EXPECT_EQ(read.results.size(), external ? 1u : 0u);
        read.UnlockAccess();
    }
}

TEST(ReportXml, FailedOdEntriesAndTransferOutcome)
{
    TestResultList list;
    list.AddResult(ClassCases()[0].build());
    const std::string text = ListText(list);
    // Attributes must appear in this order. index is four lower-case hex digits and subIndex two
    // ("04"). existsInSpecXdd, which Entry never sets, is written as "false".
    EXPECT_NE(text.find("<FailedOdEntry index=\"1f98\" odAccessType=\"rw\" existsInDeviceXdd=\"true\" "
                        "existsInSpecXdd=\"false\" highLimit=\"18446744073709551615\" lowLimit=\"36\" "
                        "subIndex=\"04\" defaultValue=\"300\" valueToWrite=\"0x24\" valueOnDevice=\"0024\" "
                        "sdoTimeoutNs=\"1234567\">"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("<SdoTransferError sdoTransferMode=\"ASND\" sdoAccessType=\"\" "
                        "sdoComConState=\"TRANSFER_RX_ABORTED\" sdoAbortCode=\"06090011\"/>"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("index=\"1000\""), std::string::npos);
    // Equal first and last positions mean only one FailedOdEntryList element exists, so both
    // entries share it.
    EXPECT_EQ(text.find("<FailedOdEntryList>"), text.rfind("<FailedOdEntryList>"));
    EXPECT_NE(text.find("<ErrorDescription errorSeverity=\"WARN\">"), std::string::npos) << text;
    // The catalogue text gets {20} and {21} from the entry's index and subIndex in hex.
    EXPECT_NE(text.find("<Description type=\"SHORT\" language=\"en\">Reading object 0x1f98/0x04 failed with "
                        "incorrect SDO-Abortcode</Description>"),
              std::string::npos)
        << text;
}

TEST(ReportXml, DocumentShape)
{
    TestResultList list;
    list.AddResult(ClassCases()[3].build());
    const std::string text = ListText(list);
    // rfind at position 0 is a starts-with test: XML declaration, root, TestResults, then tab
    // indentation one level per element.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ResultReport>\n\t<TestResults>\n"
                         "\t\t<ConformanceTestResult ",
                         0),
              0u)
        << text;
    // Line feeds of a long text survive the round trip.
    TestResultList read;
    ASSERT_TRUE(read.FromXML(ReadTestResults(text)));
    read.LockAccess();
    // errors[1] is the plain-text error from AddTwoErrors. Its line feeds and quotes must come
    // back unchanged.
    EXPECT_EQ(read.results[0]->errors[1]->descriptions[0]->GetDetails(), "long\nwith \"lines\"\n");
    EXPECT_EQ(read.results[0]->errors[1]->descriptions[0]->GetDescription(), "short <&>");
    EXPECT_EQ(read.results[0]->errors[1]->descriptions[0]->GetSeverity(), WARN);
    read.UnlockAccess();
}

TEST(ReportXml, DetailElements)
{
    const struct
    {
        // caseIndex picks an entry of ClassCases by position.
        std::size_t caseIndex;
        const char* fragment;
    } cases[] = {
        {1, "<NmtStateInfo sentNmtStateCmd=\"STOP_NODE\" expectedNmtState=\"CS_STOPPED\" "
            "actualNmtState=\"CS_OPERATIONAL\" expectedStateChangeCycleCount=\"5\" "
            "actualStateChangeCycleCount=\"-1\" errorCode=\"0000001a\"/>"},
        {2, "<IdentResponseInfo expectedVendorId=\"12345678\" actualVendorId=\"00000001\" "
            "actualVerifyConfigDate=\"00001234\">"},
        {2, "<ExpectedFeatureFlags>\n\t\t\t\t\t\t<FeatureFlag type=\"ISOCHRONOUS\"/>\n\t\t\t\t\t\t"
            "<FeatureFlag type=\"SDO_BY_ASND\"/>\n\t\t\t\t\t</ExpectedFeatureFlags>\n\t\t\t\t\t"
            "<ActualFeatureFlags>\n\t\t\t\t\t\t<FeatureFlag type=\"ISOCHRONOUS\"/>\n\t\t\t\t\t</ActualFeatureFlags>"},
        {4, "<PollResponseInfo>\n\t\t\t\t\t<ActualPResFrame srcNodeId=\"1\" dstNodeId=\"255\" EN=\"false\" "
            "MS=\"true\" messageType=\"EPL_MESSAGETYPE_PRES\" nmtState=\"CS_READY_TO_OPERATE\" priority=\"0\" "
            "RD=\"true\" RS=\"0\" size=\"40\"/>\n\t\t\t\t\t<ExpectedPResFrame "},
        {5, "</ConformanceTestError>\n\t\t\t\t<ErrorContextVariables>\n\t\t\t\t\t<ErrorContextVariable "
            "name=\"Abortcode\" value=\"0x05040001\"/>\n\t\t\t\t\t<ErrorContextVariable name=\"\" value=\"\"/>"
            "\n\t\t\t\t\t<ErrorContextVariable name=\"Abortcode\" value=\"&lt;again&gt;\"/>\n\t\t\t\t"
            "</ErrorContextVariables>\n\t\t\t</GenericTestResult>"},
    };
    for (const auto& c : cases)
    {
        TestResultList list;
        list.AddResult(ClassCases()[c.caseIndex].build());
        const std::string text = ListText(list);
        EXPECT_NE(text.find(c.fragment), std::string::npos) << text;
    }
}

TEST(ReportXml, NmtInfoWithoutRecordAndDetailRules)
{
    NmtCommandResult nmt;
    nmt.AddError("E")->Add(FATAL, "d", "");
    pt::ptree tree;
    nmt.ToXML(tree);
    // Without AddNMTInfo, an NmtStateInfo element is still written, with zero codes shown as
    // "UNKNOWN 0" and counts 0.
    EXPECT_NE(DocumentText(tree).find("<NmtStateInfo sentNmtStateCmd=\"UNKNOWN 0\" expectedNmtState=\"UNKNOWN 0\" "
                                      "actualNmtState=\"UNKNOWN 0\" expectedStateChangeCycleCount=\"0\" "
                                      "actualStateChangeCycleCount=\"0\" errorCode=\"00000000\"/>"),
              std::string::npos);

    PollResponseResult poll;
    poll.AddError("E")->Add(FATAL, "d", "");
    pt::ptree pollTree;
    poll.ToXML(pollTree);
    // A poll result without frames writes no PollResponseInfo at all.
    EXPECT_EQ(DocumentText(pollTree).find("PollResponseInfo"), std::string::npos);

    // Equal IdentResponses apart from the host name bytes after its end.
    IdentResponseCheckResult ident;
    ident.AddError("E")->Add(FATAL, "d", "");
    tIdentResponse got = Ident(), want = Ident();
    // Byte 20 lies past the name's terminator. The element is still written, and both names are
    // shown only up to the terminator.
    got.sHostName[20] = 'z';
    ident.AddInfo(&got, &want);
    pt::ptree identTree;
    ident.ToXML(identTree);
    const std::string text = DocumentText(identTree);
    EXPECT_NE(text.find("<IdentResponseInfo expectedHostname=\"1-cafe\" actualHostname=\"1-cafe\"/>"),
              std::string::npos)
        << text;

    IdentResponseCheckResult equal;
    equal.AddError("E")->Add(FATAL, "d", "");
    pt::ptree equalTree;
    equal.ToXML(equalTree);
    // Without AddInfo, no IdentResponseInfo element is written.
    EXPECT_EQ(DocumentText(equalTree).find("IdentResponseInfo"), std::string::npos);
}

TEST(ReportXml, IdentResponseWritesOnlyDifferingFields)
{
    IdentResponseCheckResult ident;
    ident.AddError("E3_2_1_T1_F10")->Add(FATAL, "d", "");
    tIdentResponse got = Ident(), want = Ident();
    got.vendorId = 0xABC;
    ident.AddInfo(&got, &want);
    pt::ptree tree;
    ident.ToXML(tree);
    // The dotted path reaches the element through the result and class nodes. get_child throws if
    // any level is missing.
    const pt::ptree& info = tree.get_child("ConformanceTestResult.IdentResponseCheckTestResult.IdentResponseInfo");
    // The element's only child is its attribute node, so no feature-flag lists are written when
    // the flags agree.
    ASSERT_EQ(info.size(), 1u); // attributes only, no feature-flag children
    const pt::ptree& attrs = info.get_child("<xmlattr>");
    // Only vendorId differs, so exactly one expected/actual attribute pair is written.
    ASSERT_EQ(attrs.size(), 2u);
    EXPECT_EQ(attrs.get<std::string>("expectedVendorId"), "12345678");
    // Vendor IDs are written as eight zero-padded lower-case hex digits.
    EXPECT_EQ(attrs.get<std::string>("actualVendorId"), "00000abc");
}

TEST(ReportXml, SameIdTwiceGivesTwoErrors)
{
    TestResultList list;
    auto r = TestResultList::CreateTestResult(RESULT_TYPE_SDO_TRANSFER, "Testcase_3_2_6_T4_1", "SDO");
    auto* sdo = static_cast<SdoTransferResult*>(r.get());
    sdo->AddError("X")->Add(FATAL, "a", "");
    // AddError does not merge errors with the same id: each call adds a new one.
    sdo->AddError("X")->Add(FATAL, "b", "");
    list.AddResult(std::move(r));
    const std::string text = ListText(list);
    const std::size_t first = text.find("<ConformanceTestError id=\"X\">");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(text.find("<ConformanceTestError id=\"X\">", first + 1), std::string::npos);

    TestResultList read;
    ASSERT_TRUE(read.FromXML(ReadTestResults(text)));
    read.LockAccess();
    ASSERT_EQ(read.results[0]->errors.size(), 2u);
    // Errors read under an SDO transfer element come back as TestErrorWithODEntry, even when they
    // carry no OD entries.
    EXPECT_NE(dynamic_cast<TestErrorWithODEntry*>(read.results[0]->errors[1].get()), nullptr);
    read.UnlockAccess();
}

// A kept detail element is written back as read, unknown attributes included.
TEST(ReportXml, KeptDetailElementsComeBackAsRead)
{
    // An unknown attribute, an unknown child and future attributes on NmtStateInfo and
    // FailedOdEntry. Each detail element must be kept from reading and written back unchanged.
    const std::string text =
        "<ResultReport><TestResults>"
        "<ConformanceTestResult className=\"A\" testGroup=\"G\" returnCode=\"FAILED\" testState=\"COMPLETED\">"
        "<GenericTestResult><ConformanceTestError id=\"E1\"/>"
        "<ErrorContextVariables extra=\"1\"><Other x=\"y\"/></ErrorContextVariables>"
        "</GenericTestResult></ConformanceTestResult>"
        "<ConformanceTestResult className=\"B\" testGroup=\"G\" returnCode=\"FAILED\" testState=\"COMPLETED\">"
        "<NmtCommandTestResult><ConformanceTestError id=\"E2\"/><NmtStateInfo future=\"yes\"/>"
        "</NmtCommandTestResult></ConformanceTestResult>"
        "<ConformanceTestResult className=\"C\" testGroup=\"G\" returnCode=\"FAILED\" testState=\"COMPLETED\">"
        "<SdoTransferTestResult><ConformanceTestError id=\"E3\">"
        "<FailedOdEntryList><FailedOdEntry index=\"1f98\" unknown=\"1\"/></FailedOdEntryList>"
        "</ConformanceTestError></SdoTransferTestResult></ConformanceTestResult>"
        "</TestResults></ResultReport>";
    TestResultList list;
    ASSERT_TRUE(list.FromXML(ReadTestResults(text)));
    const std::string again = ListText(list);
    EXPECT_NE(again.find("<ErrorContextVariables extra=\"1\">\n\t\t\t\t\t<Other x=\"y\"/>"), std::string::npos)
        << again;
    EXPECT_NE(again.find("<NmtStateInfo future=\"yes\"/>"), std::string::npos);
    EXPECT_NE(again.find("<FailedOdEntry index=\"1f98\" unknown=\"1\"/>"), std::string::npos);
}

// kept counts the results left in the list after FromXML, including those read before a refusal.
struct RefusalCase
{
    const char* what;
    std::string results; // content of TestResults
    bool ok;
    std::size_t kept;
    const char* log;
};

TEST(ReportXml, ReadBackRefusals)
{
    const char* good = "<ConformanceTestResult className=\"G\" testGroup=\"\" returnCode=\"PASSED\" "
                       "testState=\"COMPLETED\"/>";
    const std::string g(good);
    // Reading stops at a refused result: results before it are kept and later ones are not read,
    // so "unknown type" keeps 1 of its 3. An unknown state, verdict or severity is logged but the
    // result is still accepted. A missing severity or description type refuses the whole read.
    const RefusalCase cases[] = {
        {"empty", "", true, 0, nullptr},
        {"unknown type", (g + "<ConformanceTestResult returnCode=\"PASSED\" testState=\"COMPLETED\">"
                              "<FooTestResult/></ConformanceTestResult>" + g),
         false, 1, "[TCR] [ERR] Unknown result type FooTestResult"},
        {"running", "<ConformanceTestResult returnCode=\"PASSED\" testState=\"RUNNING\"/>", true, 1,
         "[TCR] [ERR] Unknown testState RUNNING"},
        {"lower-case verdict", "<ConformanceTestResult returnCode=\"passed\" testState=\"COMPLETED\"/>", true, 1,
         "[TCR] [ERR] Unknown returnCode passed"},
        {"bad severity",
         "<ConformanceTestResult returnCode=\"FAILED\" testState=\"COMPLETED\"><DefaultTestResult>"
         "<ConformanceTestError id=\"E\"><ErrorDescription errorSeverity=\"fatal\"/></ConformanceTestError>"
         "</DefaultTestResult></ConformanceTestResult>",
         true, 1, "[TCR] [ERR] Unknown severity fatal"},
        {"severity missing",
         (g + "<ConformanceTestResult returnCode=\"FAILED\" testState=\"COMPLETED\"><DefaultTestResult>"
              "<ConformanceTestError id=\"E\"><ErrorDescription/></ConformanceTestError>"
              "</DefaultTestResult></ConformanceTestResult>"),
         false, 1, "[TCR] [ERR] Parsing Error ("},
        {"description type missing",
         "<ConformanceTestResult returnCode=\"FAILED\" testState=\"COMPLETED\"><DefaultTestResult>"
         "<ConformanceTestError id=\"E\"><ErrorDescription errorSeverity=\"INFO\"><Description/>"
         "</ErrorDescription></ConformanceTestError></DefaultTestResult></ConformanceTestResult>",
         false, 0, "[TCR] [ERR] Parsing Error ("},
    };
    for (const RefusalCase& c : cases)
    {
        TestResultList list;
        TcrLogCapture capture;
        const bool ok = list.FromXML(ReadTestResults("<ResultReport><TestResults>" + c.results +
                                                     "</TestResults></ResultReport>"));
        const std::string log = capture.Take();
        EXPECT_EQ(ok, c.ok) << c.what;
        list.LockAccess();
        EXPECT_EQ(list.results.size(), c.kept) << c.what;
        list.UnlockAccess();
        if (c.log)
        {
            EXPECT_NE(log.find(c.log), std::string::npos) << c.what << ": " << log;
        }
        else
        {
            // Accepted documents that need no log line must produce none.
            EXPECT_EQ(log, "") << c.what;
        }
    }
}

TEST(ReportXml, ErrorsAndDescriptionsReadInOrder)
{
    // The first error has several descriptions: the last SHORT and the last LONG become the
    // description and details, and MEDIUM is not used. The second error has no id. The third has
    // an unknown severity. The fourth and the one under the second DefaultTestResult are not read.
    const std::string node =
        "<ResultReport><TestResults>"
        "<ConformanceTestResult className=\"A\" returnCode=\"FAILED\" testState=\"CANCELLED\">"
        "<DefaultTestResult>"
        "<ConformanceTestError id=\"E1\"><ErrorDescription errorSeverity=\"INFO\">"
        "<Description type=\"LONG\" language=\"en\">l1</Description><Description type=\"MEDIUM\">m</Description>"
        "<Description type=\"SHORT\">s1</Description><Description type=\"LONG\">l2</Description>"
        "</ErrorDescription></ConformanceTestError>"
        "<ConformanceTestError><ErrorDescription errorSeverity=\"WARN\"/></ConformanceTestError>"
        "<ConformanceTestError id=\"E3\"><ErrorDescription errorSeverity=\"NONE\"/></ConformanceTestError>"
        "<ConformanceTestError id=\"E4\"/>"
        "</DefaultTestResult><DefaultTestResult><ConformanceTestError id=\"X\"/></DefaultTestResult>"
        "</ConformanceTestResult></TestResults></ResultReport>";
    TestResultList list;
    TcrLogCapture capture;
    // A refused error does not refuse the document, so FromXML still returns true.
    EXPECT_TRUE(list.FromXML(ReadTestResults(node)));
    EXPECT_NE(capture.Take().find("Unknown severity NONE"), std::string::npos);
    list.LockAccess();
    ASSERT_EQ(list.results.size(), 1u);
    const TestCaseResultBase& r = *list.results[0];
    EXPECT_EQ(r.state, CANCELLED);
    ASSERT_EQ(r.errors.size(), 2u); // the third refused, the fourth never read
    EXPECT_EQ(r.errors[0]->descriptions[0]->GetDescription(), "s1");
    EXPECT_EQ(r.errors[0]->descriptions[0]->GetDetails(), "l2");
    // A missing id is read as an empty string, and a description with no Description elements is
    // read as empty.
    EXPECT_EQ(r.errors[1]->id, "");
    EXPECT_EQ(r.errors[1]->descriptions[0]->GetDescription(), "");
    list.UnlockAccess();
}

namespace
{

// A locale that groups digits in threes, as a user's locale may.
struct Grouping : std::numpunct<char>
{
    // Any stream that picks up the global locale would print 1000000 as "1.000.000".
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

} // namespace

TEST(ReportXml, NumbersIgnoreTheGlobalLocale)
{
    // locale::global returns the previous locale, which is put back before any check runs, so no
    // later test runs under the grouping locale.
    const std::locale saved = std::locale::global(std::locale(std::locale::classic(), new Grouping));
    TestResultList list;
    list.AddResult(ClassCases()[0].build());
    list.AddResult(ClassCases()[1].build());
    const std::string text = ListText(list);
    TestErrorWithODEntry error("E");
    FailedOdEntry entry;
    entry.lowLimit = 1000000;
    entry.index = 0x1F98;
    // {38} takes lowLimit and {20} the index, which shows how both are formatted while the
    // grouping locale is set.
    const ResultDescriptionFormatString probe("{38} {20}", "");
    const std::string grouped = error.AddOdEntry(entry, FATAL, probe)->GetDescription();
    std::locale::global(saved);

    // The commas come from ValueToDecWithSeperator's own grouping, not from the locale's '.'.
    EXPECT_EQ(grouped, "1,000,000 1f98");

    // Attribute numbers must have no separator at all, even at the uint64 maximum.
    EXPECT_NE(text.find("highLimit=\"18446744073709551615\""), std::string::npos);
    EXPECT_NE(text.find("sdoTimeoutNs=\"1234567\""), std::string::npos);
    EXPECT_NE(text.find("expectedStateChangeCycleCount=\"5\""), std::string::npos);
}

TEST(ReportXml, XmlSafeText)
{
    // Tab, CR and LF are kept, and valid multi-byte characters pass unchanged. NUL, other control
    // characters, stray bytes, a cut sequence, overlong forms, surrogates and U+FFFE each become
    // U+FFFD, one replacement per byte: a two-byte overlong form gives two and a three-byte
    // surrogate gives three.
    const struct
    {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain\ttext\r\n", "plain\ttext\r\n"},
        {"\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80", "\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80"}, // 3 valid characters
        {std::string("a\0b", 3), "a\xef\xbf\xbd" "b"},
        {"\x01\x1f", "\xef\xbf\xbd\xef\xbf\xbd"},
        {"\xff", "\xef\xbf\xbd"},
        {"\xc3", "\xef\xbf\xbd"},              // cut sequence
        {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"}, // overlong
        {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"}, // surrogate
        {"\xef\xbf\xbe", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"}, // U+FFFE
    };
    for (const auto& c : cases)
        EXPECT_EQ(XmlSafeText(c.in), c.out) << c.in;
}

TEST(ReportXml, WrittenFileIsWellFormed)
{
    // The shell lookup exits with 0 only when xmllint is found.
    const bool haveXmllint = std::system("command -v xmllint >/dev/null 2>&1") == 0;
    if (!haveXmllint)
    {
        // Under CI a missing tool fails the test instead of silently skipping it.
        if (std::getenv("CI"))
            FAIL() << "xmllint is missing (package libxml2-utils)";
        GTEST_SKIP() << "xmllint not installed (package libxml2-utils)";
    }
    TestResultList list;
    for (const ClassCase& c : ClassCases())
        list.AddResult(c.build());
    // Device texts that are no UTF-8 or hold control characters.
    auto generic = TestResultList::CreateTestResult(RESULT_TYPE_GENERIC, "Testcase_3_2_6_T10_1", "SDO");
    ErrorDescription* d = generic->AddError("E3_2_1_T1_F18")->Add(FATAL, ERR_TC_3_2_1_T1_Fxs);
    // Control characters, an escape sequence and bytes that are not UTF-8 go into an expanded
    // argument.
    d->SetArgument("{5}", "host\x01\x1b[0m\xff\xfe");
    // The length is given so the embedded NUL and the cut "\xc3" are part of the value.
    static_cast<GenericResult*>(generic.get())->AddContextVariable("Abortcode", std::string("a\0b\xc3", 4));
    list.AddResult(std::move(generic));
    auto ident = TestResultList::CreateTestResult(RESULT_TYPE_IDENT_RESPONSE_CHECK, "Testcase_3_2_1_T1", "Bootup");
    ident->AddError("E")->Add(FATAL, "d", "");
    tIdentResponse got = Ident(), want = Ident();
    // The host name is replaced by a control character, an overlong form and a surrogate. All
    // three must be repaired when written.
    std::memcpy(got.sHostName, "\x02\xc0\xaf\xed\xa0\x80", 6);
    static_cast<IdentResponseCheckResult*>(ident.get())->AddInfo(&got, &want);
    list.AddResult(std::move(ident));
    const std::string path = testing::TempDir() + "result_report_test.xml";
    {
        // The inner scope closes the file, flushing it before xmllint reads it.
        std::ofstream file(path);
        file << ListText(list);
    }
    // xmllint --noout exits with 0 only when the file is well-formed XML.
    EXPECT_EQ(std::system(("xmllint --noout '" + path + "'").c_str()), 0);
    std::remove(path.c_str());
}
