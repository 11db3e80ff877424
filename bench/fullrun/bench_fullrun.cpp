// A whole run of quarvel-testrun (--all) against the simulated device on a
// test network of its own, per cycle time: the wall time, how many tests gave
// which verdict, and the run's own account of where its time went.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/nettest.h"

namespace
{

struct Figures
{
    double wallS = 0;
    int passed = 0, failed = 0, notSupported = 0;
    std::string account;    // the program's "time ..." line
};

Figures RunOnce(unsigned cycleMs)
{
    Figures figures;
    testsupport::TestNet net("fb");
    if (!net.ok())
    {
        std::cerr << "no test network: " << net.error() << "\n";
        return figures;
    }
    // The device with its power switch and store, the run as the window runs
    // it; power cycles are answered at the bench with 3 s off.
    const std::string control = net.dir() + "/sim.sock";
    testsupport::Process sim({SIMCN_PROGRAM, "--interface", net.cnIf(), "--xdd", SIMCN_XDD, "--control", control,
                              "--store", net.dir() + "/sim.store"},
                             net.name(), net.dir() + "/sim.log");
    for (int i = 0; i < 500 && access(control.c_str(), F_OK) != 0 && sim.running(); ++i)
        usleep(10000);
    const auto start = std::chrono::steady_clock::now();
    std::string out;
    testsupport::runCommand({TESTRUN_PROGRAM, "--interface", net.mnIf(), "--xdd", SIMCN_XDD, "--workdir",
                             net.dir() + "/work", "--all", "--skip-config", "--control", control, "--power-down-ms",
                             "3000", "--timeout", "3600", "--cycle-ms", std::to_string(cycleMs)},
                            &out);
    figures.wallS = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
    {
        if (line.rfind("time ", 0) == 0)
            figures.account = line.substr(5);
        else if (line.rfind("Testcase_", 0) == 0)
        {
            figures.passed += line.find(" PASSED ") != std::string::npos;
            if (line.find(" FAILED ") != std::string::npos)
            {
                ++figures.failed;
                std::cerr << cycleMs << " ms: " << line << "\n";
            }
            figures.notSupported += line.find(" NOT_SUPPORTED ") != std::string::npos;
        }
    }
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    if (!testsupport::haveRoot())
    {
        std::cerr << "fullrun_bench needs root for its test network\n";
        return 77;
    }
    std::vector<unsigned> cycles;
    for (int i = 1; i < argc; ++i)
        cycles.push_back(static_cast<unsigned>(std::stoul(argv[i])));
    if (cycles.empty())
        cycles = {20, 100};
    std::printf("| cycle | wall | passed | failed | not supported | account (ms) |\n|---|---|---|---|---|---|\n");
    for (unsigned cycleMs : cycles)
    {
        const Figures f = RunOnce(cycleMs);
        std::printf("| %u ms | %.0f s | %d | %d | %d | %s |\n", cycleMs, f.wallS, f.passed, f.failed, f.notSupported,
                    f.account.c_str());
        std::fflush(stdout);
    }
    return 0;
}
