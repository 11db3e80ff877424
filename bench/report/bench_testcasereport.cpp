// A report of 500 results written the way the report worker writes it
// (verdicts counted, XML file, HTML page) and imported the way the import
// worker reads it (file checked, parsed, results rebuilt).
#include <cstdio>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/result/benchresults.h"
#include "engine/testcasereport.h"

namespace
{

using namespace Quarvel;

const std::string kXml = "report_bench.xml";
const std::string kHtml = "report_bench.html";

double FileBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::ate);
    return static_cast<double>(file.tellg());
}

void BM_WriteReport(benchmark::State& state)
{
    TestResultList list;
    FillBenchResults(list);
    TestCaseReport report;
    report.SetCreatorName("bench");
    report.SetCycleTime(40);
    for (auto _ : state)
    {
        report.SetResults(list);
        if (!report.ExportXML(kXml) || !report.ExportHTML(kHtml, list))
            state.SkipWithError("report not written");
    }
    state.counters["xml bytes"] = FileBytes(kXml);
    state.counters["html bytes"] = FileBytes(kHtml);
}
BENCHMARK(BM_WriteReport)->Unit(benchmark::kMillisecond);

void BM_ImportReport(benchmark::State& state)
{
    {
        TestResultList list;
        FillBenchResults(list);
        TestCaseReport report;
        report.SetResults(list);
        report.ExportXML(kXml);
    }
    TestCaseReport report;
    TestResultList list;
    for (auto _ : state)
    {
        if (!report.ImportResults(kXml, list) || list.results.size() != static_cast<std::size_t>(kBenchResults))
            state.SkipWithError("report not imported");
    }
    std::remove(kXml.c_str());
    std::remove(kHtml.c_str());
}
BENCHMARK(BM_ImportReport)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
