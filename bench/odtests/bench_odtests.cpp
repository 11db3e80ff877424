// Wall time of Testcase_3_2_9_T1 (read) and Testcase_3_2_9_T2 (write)
// against the simulated device on the test network, each alone in a whole
// run of the engine in this process, at the tester's 40 ms cycle and at
// 20 ms. Reported per test: the entries it transferred, the time of its loop
// (first status line to the end of the test, without the two seconds of rest
// at the end) and the entries per second in that loop, and the whole test
// with its preparation. Medians over RUNS runs (default 3).
//
//   odtests_bench [RUNS]        (root: it makes its own test network)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "bench/testrunbench.h"
#include "device/objectdictionary.h"
#include "device/odtestobjects.h"

namespace
{

constexpr double kRestSeconds = 2.0;  // the tail every OD test sleeps

struct Bench
{
    const char* id;
    const char* loopStart;  // the first status line of the loop
    Quarvel::ODTestObjects* (*list)();
};

const Bench kBenches[] = {
    {"Testcase_3_2_9_T1", "Read Object:0x", &Quarvel::ObjectDictionary::ReadODTestObjects},
    {"Testcase_3_2_9_T2", "Write Object:0x", &Quarvel::ObjectDictionary::WriteODTestObjects},
};

struct Split
{
    double loop = -1, test = -1;
    std::size_t entries = 0;
};

// Entries the test transfers: all of the read list; of the write list those
// the device describes, without the IP addresses the encoding leaves out.
// The lists stay loaded, as the run left them, after the run.
std::size_t Transferred(const Bench& bench)
{
    Quarvel::ODTestObjects* list = bench.list();
    if (list == nullptr)
        return 0;
    if (bench.list == &Quarvel::ObjectDictionary::ReadODTestObjects)
        return list->entries.size();
    return static_cast<std::size_t>(std::count_if(list->entries.begin(), list->entries.end(), [](const auto* e) {
        return e->existsInDeviceXdd && e->dataType != 0x402;
    }));
}

Split RunOnce(const Bench& bench, std::uint32_t cycleMs)
{
    Split split;
    // Without the configuration manager, as the tester runs by default.
    const benchrun::Run run = benchrun::RunAlone(bench.id, cycleMs, true);
    if (!run.ran)
        return split;
    const double testStart = benchrun::LineTime(run.testLog, std::string("Start of Testcase '") + bench.id);
    const double loopStart = benchrun::LineTime(run.testLog, bench.loopStart);
    const double end = benchrun::LineTime(run.testLog, std::string("End of Testcase '") + bench.id);
    split.loop = end - loopStart - kRestSeconds;
    split.test = end - testStart;
    split.entries = Transferred(bench);
    return split;
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = benchrun::Runs(argc, argv);
    if (runs == 0)
        return 1;
    std::printf("| test | cycle | runs | entries | loop | entries/s | whole test |\n|---|---|---|---|---|---|---|\n");
    for (const Bench& bench : kBenches)
        for (const std::uint32_t cycleMs : {40u, 20u})
        {
            std::vector<double> loop, test;
            std::size_t entries = 0;
            for (int i = 0; i < runs; ++i)
            {
                const Split s = RunOnce(bench, cycleMs);
                loop.push_back(s.loop);
                test.push_back(s.test);
                entries = s.entries;
            }
            const double loopMedian = benchrun::Median(loop);
            std::printf("| %s | %u ms | %d | %zu | %.2f s | %.1f | %.2f s |\n", bench.id, cycleMs, runs, entries,
                        loopMedian, loopMedian > 0 ? entries / loopMedian : 0.0, benchrun::Median(test));
            std::fflush(stdout);
        }
    return 0;
}
