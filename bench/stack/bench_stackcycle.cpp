// The MN's cycle on the wire with the whole stack at work: quarvel-mnrun
// boots the simulated device (quarvel-simcn) to operational with the
// configuration built from the two descriptions, then holds the MN there
// while the device's end of a veth pair is captured. Judged are the SoCs
// from the first SoA that reports the MN operational on.
//
// Unlike driver_cycle_bench, which times the cyclic transmission alone, this
// includes the DLL, the kernel and user event threads, NMT and the API
// callback: what a test case sees.

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "bench/cyclestats.h"
#include "support/nettest.h"

namespace
{

// Epoch seconds of the first SoA that carries the MN's state operational (the
// MN goes there once the device is ready); 0 when none.
double operationalSince(const std::string& file)
{
    std::string out;
    testsupport::runCommand({"tshark", "-r", file, "-Y", "epl.mtyp == 5 && epl.soa.stat == 0xfd",
                             "-T", "fields", "-e", "frame.time_epoch"},
                            &out);
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])))
            return std::stod(line);
    return 0;
}

// One row of the table; false when the run itself failed.
bool runOne(int cycleMs, int cycles, cyclestats::Figures* pFigures)
{
    testsupport::TestNet net("stkb");
    if (!net.ok())
    {
        std::fprintf(stderr, "test network: %s\n", net.error().c_str());
        return false;
    }
    testsupport::Process sim({SIMCN_PROGRAM, "--interface", net.cnIf(), "--xdd", SIMCN_XDD}, net.name(),
                             net.dir() + "/sim.log");
    testsupport::Capture capture(net.cnIf(), net.dir() + "/cn.pcapng", net.name());
    if (!capture.ok())
    {
        std::fprintf(stderr, "capture: %s\n", capture.error().c_str());
        return false;
    }
    const int holdS = std::max(2, (cycles * cycleMs + 999) / 1000 + 1);
    std::string out;
    const int status = testsupport::runCommand(
        {"env", "-C", net.dir(), MNRUN_PROGRAM, "--interface", net.mnIf(), "--mn-xdd", MN_XDD, "--cn-xdd", SIMCN_XDD,
         "--cycle-ms", std::to_string(cycleMs), "--timeout", "30", "--hold", std::to_string(holdS), "--until",
         "cn-operational"},
        &out);
    capture.stop();
    if (status != 0)
    {
        std::fprintf(stderr, "quarvel-mnrun at %d ms ended with %d:\n%s\n", cycleMs, status, out.c_str());
        return false;
    }
    const double since = operationalSince(capture.file());
    std::vector<double> times = cyclestats::socTimes(capture.file(), since);
    // The last SoCs fall into the MN's shut-down.
    if (since == 0)
    {
        std::string states;
        testsupport::runCommand({"tshark", "-r", capture.file(), "-Y", "epl.mtyp == 5", "-T", "fields", "-e",
                                 "epl.soa.stat"},
                                &states);
        std::fprintf(stderr, "%d ms: the MN never operational; its states in SoA:\n%s\n", cycleMs,
                     states.substr(0, 2000).c_str());
        return false;
    }
    if (times.size() < static_cast<std::size_t>(cycles) + 2)
    {
        std::fprintf(stderr, "%d ms: %zu SoCs in operational, %d wanted\n", cycleMs, times.size(), cycles);
        return false;
    }
    times.resize(static_cast<std::size_t>(cycles) + 1);
    *pFigures = cyclestats::judge(times, cycleMs / 1000.0);
    return true;
}

void printRow(int cycleMs, const cyclestats::Figures& f)
{
    std::printf("| %5d ms | %6zu | %10.1f | %10.1f | %10.1f | %6ld | %5ld |\n", cycleMs, f.intervals, f.median, f.p99,
                f.max, f.missed, f.extra);
    std::fflush(stdout);
}

} // namespace

// stack_cycle_bench [CYCLE_MS...]: one row per cycle time (default 100 40 20),
// then the shortest of 10, 8, 6, 5, 4, 3, 2, 1 ms held without a missed cycle
// (SHORTEST=0 skips it). CYCLES=N intervals per row (default 500).
int main(int argc, char** argv)
{
    if (geteuid() != 0)
    {
        std::fprintf(stderr, "stack_cycle_bench needs root (network namespaces, raw sockets)\n");
        return 2;
    }
    std::vector<int> cycleTimes;
    for (int i = 1; i < argc; ++i)
        cycleTimes.push_back(std::atoi(argv[i]));
    if (cycleTimes.empty())
        cycleTimes = {100, 40, 20};
    const char* count = std::getenv("CYCLES");
    const int cycles = count != nullptr ? std::atoi(count) : 500;
    const char* shortest = std::getenv("SHORTEST");

    std::printf("| cycle    | cycles | median µs  | p99 µs     | max µs     | missed | extra |\n");
    std::printf("|----------|--------|------------|------------|------------|--------|-------|\n");
    for (int cycleMs : cycleTimes)
    {
        cyclestats::Figures f;
        if (cycleMs <= 0 || !runOne(cycleMs, cycles, &f))
            return 1;
        printRow(cycleMs, f);
    }
    if (shortest != nullptr && std::string(shortest) == "0")
        return 0;
    int held = 0;
    for (int cycleMs : {10, 8, 6, 5, 4, 3, 2, 1})
    {
        cyclestats::Figures f;
        if (!runOne(cycleMs, cycles, &f))
            break;
        printRow(cycleMs, f);
        if (f.missed != 0)
            break;
        held = cycleMs;
    }
    const std::string heldText = held != 0 ? std::to_string(held) + " ms" : "none of 10 ms and below";
    std::printf("shortest cycle without a missed cycle: %s\n", heldText.c_str());
    return 0;
}
