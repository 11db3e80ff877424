// What the two whole-run tests of the window share: the selection they run,
// the simulated device with its power switch, and the verdicts
// quarvel-testrun gives for the same selection.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/nettest.h"
#include "support/wirerun.h"

namespace windownet
{

// The tests both whole runs take: the IdentResponse test, and a store test
// that asks for the device to be switched off and on.
inline const std::vector<std::string> kSelection = {"Testcase_3_2_1_T1", "Testcase_3_2_9_T4_1"};
// When a confirmed power-down is followed by power on: well within the
// power-down time the engine waits for (settings default).
constexpr int kPowerOnAfterMs = 1500;

// Verdict per test from quarvel-testrun for the selection on the network's
// tester end, run as the window runs it (the MN leaves the device's
// configuration alone); its output in `out`.
inline std::map<std::string, std::string> TestRunVerdicts(const testsupport::TestNet& net,
                                                          const testsupport::SimDevice& device, std::string& out,
                                                          const std::vector<std::string>& tests = kSelection)
{
    std::string selection;
    for (const std::string& id : tests)
        selection += (selection.empty() ? "" : ",") + id;
    testsupport::RunTester(net, SIMCN_XDD,
                           {"--workdir", net.dir() + "/testrun", "--timeout", "300", "--control", device.Socket(),
                            "--skip-config", "--tests", selection},
                           &out);
    return testsupport::TesterVerdicts(out);
}

} // namespace windownet
