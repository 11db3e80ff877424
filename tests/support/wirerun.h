// The simulated device and quarvel-testrun on the two ends of a test
// network: what the tests that run the tester against the device share.
// The program paths come from the including test's SIMCN_PROGRAM and
// TESTRUN_PROGRAM.
#pragma once

#include <unistd.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/nettest.h"

namespace testsupport
{

struct DeviceOptions
{
    std::vector<std::string> knobs;  // "name=value", each passed as --knob
    bool control = false;            // a control socket (power switch, knobs)
    bool store = false;              // a non-volatile store file
    bool verbose = false;

    // With the power switch and the store: what power cycles and stored
    // parameters need.
    static DeviceOptions WithSwitch(std::vector<std::string> knobs = {})
    {
        DeviceOptions options;
        options.knobs = std::move(knobs);
        options.control = true;
        options.store = true;
        return options;
    }
};

#ifdef SIMCN_PROGRAM
// quarvel-simcn on the network's device end, logging into the network's
// folder. With a control socket it counts as up once the socket exists.
class SimDevice
{
public:
    SimDevice(const TestNet& net, const std::string& xdd, const DeviceOptions& options = {})
    {
        std::vector<std::string> argv = {SIMCN_PROGRAM, "--interface", net.cnIf(), "--xdd", xdd};
        if (options.control)
        {
            socket_ = net.dir() + "/sim.sock";
            argv.insert(argv.end(), {"--control", socket_});
        }
        if (options.store)
            argv.insert(argv.end(), {"--store", net.dir() + "/sim.store"});
        if (options.verbose)
            argv.push_back("--verbose");
        for (const std::string& knob : options.knobs)
            argv.insert(argv.end(), {"--knob", knob});
        process_ = std::make_unique<Process>(argv, net.name(), net.dir() + "/sim.log");
        for (int waited = 0; !socket_.empty() && waited < 5000 && !Up() && process_->running(); waited += 10)
            usleep(10000);
    }

    bool Up() { return process_->running() && (socket_.empty() || access(socket_.c_str(), F_OK) == 0); }
    // The control socket; empty without one.
    const std::string& Socket() const { return socket_; }
    std::string Log() const { return process_->log(); }
    int Stop() { return process_->stop(); }

private:
    std::string socket_;
    std::unique_ptr<Process> process_;
};
#endif

#ifdef TESTRUN_PROGRAM
// quarvel-testrun on the network's tester end, with `options` after the
// interface and the description; its exit status, its output in *output.
inline int RunTester(const TestNet& net, const std::string& xdd, const std::vector<std::string>& options,
                     std::string* output)
{
    std::vector<std::string> argv = {TESTRUN_PROGRAM, "--interface", net.mnIf(), "--xdd", xdd};
    argv.insert(argv.end(), options.begin(), options.end());
    return runCommand(argv, output);
}
#endif

// The verdict of each test in quarvel-testrun's result lines
// ("<id> <verdict> <state> <error ids>").
inline std::map<std::string, std::string> TesterVerdicts(const std::string& output)
{
    std::map<std::string, std::string> verdicts;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
    {
        std::istringstream words(line);
        std::string id, verdict;
        if (words >> id >> verdict && id.rfind("Testcase_", 0) == 0
            && (verdict == "PASSED" || verdict == "FAILED" || verdict == "NOT_SUPPORTED"))
            verdicts[id] = verdict;
    }
    return verdicts;
}

} // namespace testsupport
