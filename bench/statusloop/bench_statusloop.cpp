// The StatusRequest loop of a device that never sets EC, measured from the
// outside: quarvel-testrun runs the IdentResponse test (the MN spends a few
// seconds in PRE_OPERATIONAL_1 asking the device for its status) against
// the simulated device on a test network of its own, dumpcap counts the
// SoA frames on the device's end (all, and those asking node 1 for its
// status), and the run's debug log and CPU time are read afterwards. The
// debug log holds a repeated warning to one line a second ("... repeated N
// times"): the warnings are counted from those counts, not as lines.
//
//   statusloop_bench [KNOB [TESTRUN]]
//
// KNOB: the device's knob, default status.fast=1 (status.no_ec=1 for the
// plain device without EC); TESTRUN: another quarvel-testrun, for example
// one built from older code, to compare. Needs root.
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>

#include "support/nettest.h"
#include "support/wirerun.h"

namespace
{

double seconds(const timeval& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

struct PerSecond
{
    std::map<long, long> counts;
    long total = 0;

    void add(long second, long count = 1)
    {
        counts[second] += count;
        total += count;
    }
    long peak() const
    {
        long best = 0;
        for (const auto& entry : counts)
            best = std::max(best, entry.second);
        return best;
    }
};

// "HH:MM:SS.mmm ..." to the second of the day; -1 for other lines.
long lineSecond(const std::string& line)
{
    int h = 0, m = 0, s = 0;
    if (std::sscanf(line.c_str(), "%d:%d:%d.", &h, &m, &s) != 3)
        return -1;
    return h * 3600L + m * 60L + s;
}

// The warnings a line stands for: N for "... repeated N times", else one.
long warningsOf(const std::string& line)
{
    const std::string tail = " times";
    const std::string::size_type at = line.rfind(" ... repeated ");
    if (at == std::string::npos || line.size() < tail.size() ||
        line.compare(line.size() - tail.size(), tail.size(), tail) != 0)
        return 1;
    const long count = std::atol(line.c_str() + at + std::strlen(" ... repeated "));
    return count > 0 ? count : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (!testsupport::haveRoot())
    {
        std::cerr << argv[0] << " needs root for its test network\n";
        return 0;
    }
    const std::string knob = argc > 1 ? argv[1] : "status.fast=1";
    const std::string testrun = argc > 2 ? argv[2] : TESTRUN_PROGRAM;

    testsupport::TestNet net("slb");
    if (!net.ok())
    {
        std::cerr << "no test network: " << net.error() << "\n";
        return 1;
    }
    testsupport::DeviceOptions options;
    options.knobs = {knob};
    testsupport::SimDevice sim(net, SIMCN_XDD, options);
    testsupport::Capture capture(net.cnIf(), net.dir() + "/cn.pcapng", net.name());
    if (!capture.ok())
    {
        std::cerr << "no capture: " << capture.error() << "\n";
        return 1;
    }

    const std::string workdir = net.dir() + "/work";
    rusage before{}, after{};
    getrusage(RUSAGE_CHILDREN, &before);
    std::string output;
    testsupport::runCommand({testrun, "--interface", net.mnIf(), "--xdd", SIMCN_XDD, "--tests", "Testcase_3_2_1_T1",
                             "--workdir", workdir, "--timeout", "300"},
                            &output);
    getrusage(RUSAGE_CHILDREN, &after);
    capture.stop();

    PerSecond soa, statusRequests;
    for (const auto& row : testsupport::tsharkFields(capture.file(), "epl.mtyp == 5",
                                                     {"frame.time_relative", "epl.soa.svid", "epl.soa.svtg"}))
    {
        if (row.empty())
            continue;
        const long second = std::atol(row[0].c_str());
        soa.add(second);
        const bool statusRequest = row.size() > 2 && std::strtol(row[1].c_str(), nullptr, 0) == 2;
        if (statusRequest && std::strtol(row[2].c_str(), nullptr, 0) == 1)
            statusRequests.add(second);
    }

    PerSecond lines, full, lost;
    for (const auto& entry : std::filesystem::directory_iterator(workdir))
    {
        if (entry.path().filename().string().rfind("debug_", 0) != 0)
            continue;
        std::ifstream log(entry.path());
        for (std::string line; std::getline(log, line);)
        {
            const long second = lineSecond(line);
            lines.add(second);
            if (line.find("(WRN) 0x26 (") != std::string::npos)
                full.add(second, warningsOf(line));
            if (line.find("(WRN) 0x81 (") != std::string::npos)
                lost.add(second, warningsOf(line));
        }
    }

    const double user = seconds(after.ru_utime) - seconds(before.ru_utime);
    const double system = seconds(after.ru_stime) - seconds(before.ru_stime);
    const bool passed = output.find("Testcase_3_2_1_T1 PASSED") != std::string::npos;
    std::cout << "knob " << knob << ", " << testrun << "\n"
              << "test: " << (passed ? "PASSED" : "not passed") << "\n"
              << "SoA frames: " << soa.total << ", busiest second " << soa.peak() << "\n"
              << "  StatusRequests to node 1: " << statusRequests.total << ", busiest second " << statusRequests.peak()
              << "\n"
              << "debug-log lines: " << lines.total << ", busiest second " << lines.peak() << "\n"
              << "warnings 0x26 (transmit buffer full): " << full.total << ", busiest second " << full.peak() << "\n"
              << "warnings 0x81 (event lost): " << lost.total << "\n"
              << "tester CPU: " << user << " s user, " << system << " s system\n";
    if (!passed)
        std::cout << output;
    return 0;
}
