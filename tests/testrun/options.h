// The command line of quarvel-testrun, read into one record.
//
// Parsing only checks the form of each option (numbers in range, nothing
// given twice, --tests and --all not together); whether the files exist and
// the test ids are known is checked by the program, which has the engine.
// Every refusal comes back as one text that names the option, so a script
// sees at once what it got wrong.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testrun
{

struct Options
{
    std::string interfaceName;
    std::string xddFile;
    std::vector<std::string> tests;  // ids or groups, in the order given
    bool all = false;
    std::uint32_t cycleMs = 40;        // the tester's default cycle time
    std::uint32_t powerDownMs = 10000; // the tester's default power-down/up time
    // The MN's configuration manager configures the device after every boot
    // for the whole run, not only in a test's wait for the configuration
    // (which is how the main window runs).
    bool mnConfigures = false;
    std::string reportBase;
    std::string controlSocket;
    std::string workdir;             // empty: a fresh temporary folder
    std::uint32_t timeoutS = 0;      // 0: no watchdog
};

// The options, or nullopt with `error` set to why they were refused.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error);

// The usage text, several lines, ending in a line end.
const char* UsageText();

} // namespace testrun
