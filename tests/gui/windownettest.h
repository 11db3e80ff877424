// What the two whole-run tests of the window share: the selection they run,
// the simulated device with its control socket, and the verdicts
// quarvel-testrun gives for the same selection.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/nettest.h"

namespace windownet
{

// The tests both whole runs take: the IdentResponse test, and a store test
// that asks for the device to be switched off and on.
inline const std::vector<std::string> kSelection = {"Testcase_3_2_1_T1", "Testcase_3_2_9_T4_1"};
// When a confirmed power-down is followed by power on: well within the
// power-down time the engine waits for (settings default).
constexpr int kPowerOnAfterMs = 1500;

// The simulated device on the network's device end, taking control lines
// on socket() once it is up.
struct Device
{
    explicit Device(const testsupport::TestNet& net)
        : socket(net.dir() + "/sim.sock"),
          process({SIMCN_PROGRAM, "--interface", net.cnIf(), "--xdd", SIMCN_XDD, "--control", socket, "--store",
                   net.dir() + "/sim.store"},
                  net.name(), net.dir() + "/sim.log")
    {
        for (int waited = 0; waited < 5000 && !std::filesystem::exists(socket); waited += 50)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    bool Up() { return process.running() && std::filesystem::exists(socket); }

    const std::string socket;
    testsupport::Process process;
};

// Verdict per test from quarvel-testrun's result lines ("<id> <verdict> ...")
// for the selection on the network's tester end, run as the window runs it
// (the MN leaves the device's configuration alone); its output in `out`.
inline std::map<std::string, std::string> TestRunVerdicts(const testsupport::TestNet& net, const Device& device,
                                                          std::string& out,
                                                          const std::vector<std::string>& tests = kSelection)
{
    std::string selection;
    for (const std::string& id : tests)
        selection += (selection.empty() ? "" : ",") + id;
    testsupport::runCommand({TESTRUN_PROGRAM, "--interface", net.mnIf(), "--xdd", SIMCN_XDD, "--workdir",
                             net.dir() + "/testrun", "--timeout", "300", "--control", device.socket, "--skip-config", "--tests",
                             selection},
                            &out);
    std::map<std::string, std::string> verdicts;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line))
    {
        std::istringstream words(line);
        std::string id, verdict;
        if (words >> id >> verdict && id.rfind("Testcase_", 0) == 0
            && (verdict == "PASSED" || verdict == "FAILED" || verdict == "NOT_SUPPORTED"))
            verdicts[id] = verdict;
    }
    return verdicts;
}

} // namespace windownet
