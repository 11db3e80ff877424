// Malformed and mutated report documents: refused with a log line, never a
// crash or a bad memory access (this binary runs under AddressSanitizer).
#include <cstring>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "logcapture.h"
#include "reportxmlhelpers.h"
#include "result/protocolresults.h"
#include "result/resultclasses.h"

using namespace Quarvel;
namespace pt = boost::property_tree;

namespace
{

std::string ValidReport()
{
    TestResultList list;
    for (std::uint32_t type = 0; type <= RESULT_TYPE_EXTERNAL; ++type)
    {
        auto r = TestResultList::CreateTestResult(type, "Testcase_3_2_1_T1", "Bootup");
        r->SetState(COMPLETED);
        ErrorDescription* d = r->AddError("E3_2_1_T1_F2")->Add(FATAL, ERR_TC_3_2_1_T1_Fxn);
        d->SetArgument("{0}", "mtu");
        if (auto* sdo = dynamic_cast<SdoTransferResult*>(r.get()))
        {
            FailedOdEntry e;
            e.index = 0x1F98;
            e.subIndex = 4;
            e.highLimit = 1500;
            sdo->GetAddError("E3_2_9_T1_F4")->AddOdEntry(e, WARN, ERR_TC_3_2_9_T1_F4);
        }
        if (auto* nmt = dynamic_cast<NmtCommandResult*>(r.get()))
            nmt->AddNMTInfo({0x21, 0xFD, 0x6D, 1, 7, 0});
        if (auto* poll = dynamic_cast<PollResponseResult*>(r.get()))
            poll->AddResponseFrames(PollResponseInfo());
        if (auto* generic = dynamic_cast<GenericResult*>(r.get()))
            generic->AddContextVariable("Abortcode", "0x05040001");
        if (auto* ident = dynamic_cast<IdentResponseCheckResult*>(r.get()))
        {
            tIdentResponse a, b;
            std::memset(&a, 0, sizeof a);
            std::memset(&b, 0xFF, sizeof b);
            ident->AddInfo(&a, &b);
        }
        list.AddResult(std::move(r));
    }
    return ListText(list);
}

// Reads what it can like the importer; true when the results were accepted.
// `elements`: the result elements the document holds (0 when it is no XML).
bool Import(const std::string& text, TestResultList& list, std::size_t* elements = nullptr)
{
    pt::ptree results;
    try
    {
        results = ReadTestResults(text);
    }
    catch (const pt::ptree_error&)
    {
        if (elements)
            *elements = 0;
        return false; // the importer's "Could not parse" path
    }
    if (elements)
        *elements = results.size() - results.count("<xmlattr>");
    const bool ok = list.FromXML(results);
    ListText(list); // whatever was read can be written again
    return ok;
}

std::size_t Count(TestResultList& list)
{
    list.LockAccess();
    const std::size_t n = list.results.size();
    list.UnlockAccess();
    return n;
}

} // namespace

TEST(ReportFuzz, ValidReportIsAccepted)
{
    TestResultList list;
    EXPECT_TRUE(Import(ValidReport(), list));
    list.LockAccess();
    EXPECT_EQ(list.results.size(), 7u);
    list.UnlockAccess();
}

TEST(ReportFuzz, TargetedDamage)
{
    const std::string valid = ValidReport();
    struct Case
    {
        const char* what;
        std::string from;
        std::string to;
        bool ok;
        const char* log;
    };
    const Case cases[] = {
        {"unknown type", "<NmtCommandTestResult>", "<NmtCommandTestResultX>", false, "Unknown result type"},
        {"bad verdict", "returnCode=\"FAILED\"", "returnCode=\"-1\"", true, "Unknown returnCode -1"},
        {"bad state", "testState=\"COMPLETED\"", "testState=\"2\"", true, "Unknown testState 2"},
        {"bad severity", "errorSeverity=\"FATAL\"", "errorSeverity=\"9\"", true, "Unknown severity 9"},
        {"missing severity", "errorSeverity=\"FATAL\"", "errorSeverityX=\"FATAL\"", false, "Parsing Error ("},
        {"bad numbers", "highLimit=\"1500\"", "highLimit=\"99999999999999999999999x\"", true, nullptr},
        {"bad hex", "index=\"1f98\"", "index=\"zz\"", true, nullptr},
    };
    for (const Case& c : cases)
    {
        std::string text = valid;
        const std::size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.what;
        text.replace(at, c.from.size(), c.to);
        // An unknown closing tag must match its opening one.
        if (c.from == "<NmtCommandTestResult>")
            text.replace(text.find("</NmtCommandTestResult>"), 23, "</NmtCommandTestResultX>");
        TestResultList list;
        TcrLogCapture capture;
        EXPECT_EQ(Import(text, list), c.ok) << c.what;
        const std::string log = capture.Take();
        if (c.log)
        {
            EXPECT_NE(log.find(std::string("[TCR] [ERR] ") + c.log), std::string::npos) << c.what << log;
        }
    }

    // Wrong root or no TestResults: nothing to hand to the list.
    EXPECT_THROW(ReadTestResults("<Report><TestResults/></Report>"), pt::ptree_error);
    EXPECT_THROW(ReadTestResults(""), pt::ptree_error);
}

// Besides never crashing: a document cut short is no XML and is refused
// before anything is read; a mutated one yields no result that has no
// element in it, and an accepted one exactly one per element.
TEST(ReportFuzz, TruncatedAndMutatedDocumentsNeverCrash)
{
    const std::string valid = ValidReport();
    TcrLogCapture capture; // refusals are expected; keep them off the console

    const std::size_t rootEnd = valid.find_last_not_of(" \t\r\n") + 1;
    for (std::size_t cut = 0; cut < rootEnd; cut += 11)
    {
        TestResultList list;
        EXPECT_FALSE(Import(valid.substr(0, cut), list)) << "cut at " << cut;
        EXPECT_EQ(Count(list), 0u) << "cut at " << cut;
    }

    std::mt19937 random(20261214);
    const char alphabet[] = "<>/=\"&;x0{}\n\t ";
    for (int round = 0; round < 600; ++round)
    {
        std::string text = valid;
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e)
        {
            const std::size_t at = random() % text.size();
            switch (random() % 3)
            {
            case 0: text[at] = alphabet[random() % (sizeof alphabet - 1)]; break;
            case 1: text.erase(at, 1 + random() % 16); break;
            default: text.insert(at, text.substr(random() % text.size(), random() % 64)); break;
            }
            if (text.empty())
                text = "<";
        }
        TestResultList list;
        std::size_t elements = 0;
        const bool ok = Import(text, list, &elements);
        EXPECT_LE(Count(list), elements) << "round " << round;
        if (ok)
        {
            EXPECT_EQ(Count(list), elements) << "round " << round;
        }
    }
}

// The test thread adds and flushes while the report thread writes under the
// lock and the import thread reads: nothing is freed under a reader. Each
// thread runs a fixed number of rounds: the mutex is not fair, so a loop that
// waits for another thread to finish can starve it, and imports left to run
// freely grow the list without bound.
TEST(TestResultListThreads, WritersAndReadersShareTheLock)
{
    TestResultList list;
    const std::string stored = ValidReport();
    const pt::ptree storedResults = ReadTestResults(stored);
    std::thread adder([&] {
        for (int i = 0; i < 300; ++i)
        {
            list.AddResult(TestResultList::CreateTestResult(static_cast<std::uint32_t>(i % 7), "T", ""));
            if (i % 50 == 0)
                list.FlushList(i % 100 == 0);
        }
    });
    std::thread importer([&] {
        for (int i = 0; i < 40; ++i)
        {
            list.FromXML(storedResults);
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 200; ++i)
    {
        pt::ptree out;
        list.LockAccess();
        list.ToXML(out);
        list.GetResult("Testcase_3_2_1_T1");
        list.UnlockAccess();
        std::this_thread::yield();
    }
    adder.join();
    importer.join();
}
