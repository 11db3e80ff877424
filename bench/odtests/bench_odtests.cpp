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
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "device/datafiles.h"
#include "device/objectdictionary.h"
#include "device/odtestobjects.h"
#include "foundation/oswrapper.h"
#include "support/nettest.h"
#include "testcases/registration.h"
#include "tests/services/logtimes.h"
#include "tests/testrun/runchecks.h"
#include "tests/testrun/testrundriver.h"
#include "tests/testrun/workdir.h"

namespace
{

namespace fs = std::filesystem;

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

double FirstTime(const std::string& log, const std::string& text)
{
    const std::vector<double> times = servicestest::LineTimes(log, text);
    return times.empty() ? -1 : times.front();
}

// Entries the test transfers: all of the read list; of the write list those
// the device describes, without the IP addresses the encoding leaves out.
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
    testsupport::TestNet net("odb");
    if (!net.ok())
    {
        std::cerr << "no test network: " << net.error() << "\n";
        return split;
    }
    testsupport::Process sim({SIMCN_PROGRAM, "--interface", net.cnIf(), "--xdd", SIMCN_XDD}, net.name(),
                             net.dir() + "/sim.log");
    std::string error;
    const std::string workdir = testrun::MakeWorkdir(net.dir() + "/work", "", error);
    std::vector<std::string> notFound;
    testrun::CopyDataFiles(Quarvel::ExecutableFolder(), workdir, {"00000000_POWERLINK_CiA302-4_MN.xdd"}, notFound,
                           error);
    const fs::path oldCwd = fs::current_path();
    fs::current_path(workdir);
    {
        Quarvel::OSWrapper os;
        std::ostringstream out;
        testrun::TestRunDriver driver(&os, Quarvel::RegisterTestCases, out, std::string(), 10000);
        driver.EnableConsoleLog(false);
        driver.SetLogFilePath(workdir);
        driver.SetNetworkInterface(net.mnIf());
        driver.SetXDDFile(SIMCN_XDD);
        driver.SetNetworkCycleTime(cycleMs);
        driver.SetSkipConfig(true);
        driver.EnableTestCase(bench.id, true);
        driver.Execute(300);
        const std::string log = testrun::ReadFile(workdir + "/TestLogging.txt");
        if (out.str().find(std::string(bench.id) + " PASSED") == std::string::npos)
            std::cerr << "run did not pass:\n" << out.str();
        const double testStart = FirstTime(log, std::string("Start of Testcase '") + bench.id);
        const double loopStart = FirstTime(log, bench.loopStart);
        const double end = FirstTime(log, std::string("End of Testcase '") + bench.id);
        split.loop = end - loopStart - kRestSeconds;
        split.test = end - testStart;
        split.entries = Transferred(bench);
    }
    fs::current_path(oldCwd);
    return split;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    if (!testsupport::haveRoot())
    {
        std::cerr << "odtests_bench needs root for its test network\n";
        return 1;
    }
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
            const double loopMedian = Median(loop);
            std::printf("| %s | %u ms | %d | %zu | %.2f s | %.1f | %.2f s |\n", bench.id, cycleMs, runs, entries,
                        loopMedian, loopMedian > 0 ? entries / loopMedian : 0.0, Median(test));
            std::fflush(stdout);
        }
    return 0;
}
