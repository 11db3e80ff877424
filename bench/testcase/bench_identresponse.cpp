// Wall time of Testcase_3_2_1_T1 against the simulated device on the test
// network, in a whole run of the engine in this process: the stack set-up
// (network model, configuration, MN stack), the boot (the restore of the
// device's defaults in Prepare, the stack restart and the MN's way back to
// PRE_OPERATIONAL_1) and the test's own work (from the wait for the
// IdentResponse to its judgement). Medians over RUNS runs (default 3) per
// cycle time.
//
//   testcase_bench [RUNS]        (root: it makes its own test network)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "device/datafiles.h"
#include "foundation/logdebug.h"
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

// Epoch seconds of the first test-log line containing `text`; -1 when none.
double LineTime(const std::string& log, const std::string& text)
{
    const std::vector<double> times = servicestest::LineTimes(log, text);
    return times.empty() ? -1 : times.front();
}

struct Split
{
    double setUp = -1, boot = -1, work = -1, total = -1;
};

Split RunOnce(std::uint32_t cycleMs)
{
    Split split;
    testsupport::TestNet net("bench");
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
        driver.EnableTestCase("Testcase_3_2_1_T1", true);
        const double start = testrun::EpochNow();
        driver.Execute(300);
        const double end = testrun::EpochNow();
        const std::string log = testrun::ReadFile(workdir + "/TestLogging.txt");
        if (out.str().find("Testcase_3_2_1_T1 PASSED") == std::string::npos)
            std::cerr << "run did not pass:\n" << out.str();
        const double testStart = LineTime(log, "Start of Testcase 'Testcase_3_2_1_T1'");
        const double mnReady = LineTime(log, "MN reached MS_PRE_OPERATION_1");
        const double waitStart = LineTime(log, "Wait for IdentResponse");
        const double judged = LineTime(log, "IdentResponse evaluated");
        const double runStart = LineTime(log, "Start of Quarvel Test Run");
        split.setUp = runStart - start;
        split.boot = mnReady - testStart;
        split.work = judged - waitStart;
        split.total = end - start;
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
        std::cerr << "testcase_bench needs root for its test network\n";
        return 1;
    }
    std::printf("| cycle | runs | stack set-up | boot | test's own work | whole run |\n|---|---|---|---|---|---|\n");
    for (const std::uint32_t cycleMs : {20u, 100u})
    {
        std::vector<double> setUp, boot, work, total;
        for (int i = 0; i < runs; ++i)
        {
            const Split s = RunOnce(cycleMs);
            setUp.push_back(s.setUp);
            boot.push_back(s.boot);
            work.push_back(s.work);
            total.push_back(s.total);
        }
        std::printf("| %u ms | %d | %.2f s | %.2f s | %.3f s | %.2f s |\n", cycleMs, runs, Median(setUp), Median(boot),
                    Median(work), Median(total));
        std::fflush(stdout);
    }
    return 0;
}
