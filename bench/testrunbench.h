// One whole run of the engine in this process with one test case enabled,
// against the simulated device on a test network of its own, for the
// benchmarks of single test cases.
//
// The run's working folder is made and left the way quarvel-testrun leaves
// it; the caller gets the test log, the run's output lines and the epoch
// times around the run, and times the parts it wants from the log's lines.
// Needs root (the test network) and SIMCN_PROGRAM / SIMCN_XDD defined.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "device/datafiles.h"
#include "foundation/oswrapper.h"
#include "support/nettest.h"
#include "testcases/registration.h"
#include "tests/services/logtimes.h"
#include "tests/testrun/runchecks.h"
#include "tests/testrun/testrundriver.h"
#include "tests/testrun/workdir.h"

namespace benchrun
{

struct Run
{
    bool ran = false;
    std::string testLog;
    std::string output;  // quarvel-testrun's result lines
    double start = -1;   // epoch seconds around the engine's run
    double end = -1;
};

inline Run RunAlone(const std::string& testId, std::uint32_t cycleMs, bool skipConfig)
{
    namespace fs = std::filesystem;
    Run run;
    testsupport::TestNet net("bench");
    if (!net.ok())
    {
        std::cerr << "no test network: " << net.error() << "\n";
        return run;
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
        driver.SetSkipConfig(skipConfig);
        driver.EnableTestCase(testId, true);
        run.start = testrun::EpochNow();
        driver.Execute(300);
        run.end = testrun::EpochNow();
        run.testLog = testrun::ReadFile(workdir + "/TestLogging.txt");
        run.output = out.str();
        run.ran = true;
        if (run.output.find(testId + " PASSED") == std::string::npos)
            std::cerr << "run did not pass:\n" << run.output;
    }
    fs::current_path(oldCwd);
    return run;
}

// Epoch seconds of the first test-log line containing `text`; -1 when none.
inline double LineTime(const std::string& log, const std::string& text)
{
    const std::vector<double> times = servicestest::LineTimes(log, text);
    return times.empty() ? -1 : times.front();
}

inline double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

// RUNS from the command line (default 3); 0, with a line why, without root.
inline int Runs(int argc, char** argv)
{
    if (!testsupport::haveRoot())
    {
        std::cerr << argv[0] << " needs root for its test network\n";
        return 0;
    }
    return argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
}

} // namespace benchrun
