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
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "bench/testrunbench.h"

namespace
{

struct Split
{
    double setUp = -1, boot = -1, work = -1, total = -1;
};

Split RunOnce(std::uint32_t cycleMs)
{
    Split split;
    const benchrun::Run run = benchrun::RunAlone("Testcase_3_2_1_T1", cycleMs, true);
    if (!run.ran)
        return split;
    const std::string& log = run.testLog;
    const double testStart = benchrun::LineTime(log, "Start of Testcase 'Testcase_3_2_1_T1'");
    const double mnReady = benchrun::LineTime(log, "MN reached MS_PRE_OPERATION_1");
    const double waitStart = benchrun::LineTime(log, "Wait for IdentResponse");
    const double judged = benchrun::LineTime(log, "IdentResponse evaluated");
    const double runStart = benchrun::LineTime(log, "Start of Quarvel Test Run");
    split.setUp = runStart - run.start;
    split.boot = mnReady - testStart;
    split.work = judged - waitStart;
    split.total = run.end - run.start;
    return split;
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = benchrun::Runs(argc, argv);
    if (runs == 0)
        return 1;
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
        std::printf("| %u ms | %d | %.2f s | %.2f s | %.3f s | %.2f s |\n", cycleMs, runs, benchrun::Median(setUp),
                    benchrun::Median(boot), benchrun::Median(work), benchrun::Median(total));
        std::fflush(stdout);
    }
    return 0;
}
