// A report of 500 results, each with errors, descriptions and failed OD
// entries, written as a file the way the report writer does and read back
// the way the importer does.
#include <cstdio>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <boost/property_tree/xml_parser.hpp>

#include "result/protocolresults.h"
#include "result/reportxml.h"
#include "result/resultclasses.h"
#include "result/testresultlist.h"

namespace
{

namespace pt = boost::property_tree;
using namespace Quarvel;

constexpr int kResults = 500;

// i % 7 cycles through seven result types. Only the SdoTransferResult ones get four failed OD
// entries, at indices 0x1000 to 0x1003, with subIndex i cut to 8 bits (i = 300 gives 44).
void Fill(TestResultList& list)
{
    for (int i = 0; i < kResults; ++i)
    {
        const std::uint32_t type = static_cast<std::uint32_t>(i % 7);
        auto r = TestResultList::CreateTestResult(type, "Testcase_3_2_9_T1", "Read");
        r->SetState(COMPLETED);
        if (auto* sdo = dynamic_cast<SdoTransferResult*>(r.get()))
        {
            for (int e = 0; e < 4; ++e)
            {
                FailedOdEntry entry;
                entry.index = static_cast<std::uint16_t>(0x1000 + e);
                entry.subIndex = static_cast<std::uint8_t>(i);
                entry.highLimit = 0xFFFFFFFFu;
                entry.valueOnDevice = "0000ffff";
                entry.sdoAbortCode = 0x06090011;
                sdo->GetAddError("E3_2_9_T1_F8")->AddOdEntry(entry, WARN, ERR_TC_3_2_9_T1_F8);
            }
        }
        // Every result gets a fatal description with the arguments {0}, {1} and {3}, and a warning
        // whose long text spans two lines.
        ErrorDescription* d = r->AddError("E3_2_1_T1_F2")->Add(FATAL, ERR_TC_3_2_1_T1_Fxn);
        d->SetArgument("{0}", "mtu");
        d->SetArgument("{1}", "300");
        d->SetArgument("{3}", "12c");
        r->AddError("E3_2_1_T1_F4")->Add(WARN, "short", "long\ntext");
        r->FinishResult(COMPLETED);
        list.AddResult(std::move(r));
    }
}

// The list is locked while it is serialized. Its results go under XmlRepTResults inside the
// XmlRepRoot element, written tab-indented as UTF-8.
void WriteFile(TestResultList& list, const std::string& path)
{
    pt::ptree doc;
    pt::ptree& root = doc.add_child(XmlRepRoot, pt::ptree());
    pt::ptree results;
    list.LockAccess();
    list.ToXML(results);
    list.UnlockAccess();
    root.add_child(XmlRepTResults, results);
    pt::write_xml(path, doc, std::locale::classic(), pt::xml_writer_make_settings<std::string>('\t', 1, "utf-8"));
}

// read_xml throws on a malformed file, and get_child throws if the root or results element is
// missing; neither yields false.
bool ReadFile(TestResultList& list, const std::string& path)
{
    pt::ptree doc;
    pt::read_xml(path, doc, pt::xml_parser::no_comments);
    // The target is flushed first, so repeated iterations do not pile up results.
    list.FlushList(false);
    return list.FromXML(doc.get_child(XmlRepRoot + "." + XmlRepTResults));
}

void BM_WriteAndReadReport(benchmark::State& state)
{
    const std::string path = "result_bench_report.xml";
    TestResultList source;
    Fill(source);
    TestResultList target;
    // Each iteration writes and then reads the file, so the time covers both.
    for (auto _ : state)
    {
        WriteFile(source, path);
        if (!ReadFile(target, path))
            state.SkipWithError("report not accepted");
    }
    // The byte count is that of the last iteration's file.
    std::ifstream file(path, std::ios::ate);
    state.counters["bytes"] = static_cast<double>(file.tellg());
    std::remove(path.c_str());
}
BENCHMARK(BM_WriteAndReadReport)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
