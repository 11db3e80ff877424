// A report of 500 results, each with errors, descriptions and failed OD
// entries, written as a file the way the report writer does and read back
// the way the importer does.
#include <cstdio>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <boost/property_tree/xml_parser.hpp>

#include "bench/result/benchresults.h"
#include "result/reportxml.h"

namespace
{

namespace pt = boost::property_tree;
using namespace Quarvel;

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

bool ReadFile(TestResultList& list, const std::string& path)
{
    pt::ptree doc;
    pt::read_xml(path, doc, pt::xml_parser::no_comments);
    list.FlushList(false);
    return list.FromXML(doc.get_child(XmlRepRoot + "." + XmlRepTResults));
}

void BM_WriteAndReadReport(benchmark::State& state)
{
    const std::string path = "result_bench_report.xml";
    TestResultList source;
    FillBenchResults(source);
    TestResultList target;
    for (auto _ : state)
    {
        WriteFile(source, path);
        if (!ReadFile(target, path))
            state.SkipWithError("report not accepted");
    }
    std::ifstream file(path, std::ios::ate);
    state.counters["bytes"] = static_cast<double>(file.tellg());
    std::remove(path.c_str());
}
BENCHMARK(BM_WriteAndReadReport)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
