// The command line of quarvel-testrun: one pass over the arguments, a table
// of the options that take a value, and the checks of their form.
#include "tests/testrun/options.h"

#include <set>

#include "engine/testcasemanagement.h"

namespace testrun
{

namespace
{

// A whole decimal number from min to max, nothing else in the text.
bool ParseDecimal(const std::string& text, std::uint64_t min, std::uint64_t max, std::uint32_t& value)
{
    // Ten digits at most keeps std::stoull from overflowing, and digits only rules out signs and
    // spaces; "4294967296" passes this form test and is then refused by the range check when max
    // is 0xFFFFFFFF.
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // Cannot throw here: the text is one to ten digits, which always fits in 64 bits.
    const std::uint64_t number = std::stoull(text);
    if (number < min || number > max)
        return false;
    // The value is written only on success, so a refused option leaves the default in the record.
    value = static_cast<std::uint32_t>(number);
    return true;
}

// "a,b,c" into its non-empty parts; false when a part is empty.
bool SplitList(const std::string& text, std::vector<std::string>& parts)
{
    // Parts found before an empty one stay pushed, but the caller gives up on the whole record
    // then.
    std::size_t start = 0;
    for (;;)
    {
        const std::size_t comma = text.find(',', start);
        // With no comma left, a length of npos takes the rest of the text; "a,b" gives "a" and
        // then "b", while "a," or ",a" ends at an empty part.
        const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (part.empty())
            return false;
        parts.push_back(part);
        if (comma == std::string::npos)
            return true;
        start = comma + 1;
    }
}

} // namespace

const char* UsageText()
{
    return "usage: quarvel-testrun --interface IF --xdd CN.xdd [--tests ID[,ID...] | --all]\n"
           "       [--cycle-ms N] [--power-down-ms N] [--mn-configures] [--report BASE]\n"
           "       [--control SOCKET] [--workdir DIR] [--timeout S]\n"
           "Runs the enabled test cases against the device on IF and prints one line per\n"
           "finished test (\"<test id> <VERDICT> <state> <error ids or ->\"), a cancelled\n"
           "test first \"reason <test id> <why it was cancelled>\", then\n"
           "\"run <final run state>\". Exit 0: run done; 1: aborted or cancelled; 2: usage.\n"
           "The run is the main window's: the MN configures the device only while a test\n"
           "waits for its configuration. --mn-configures lets the MN configure the device\n"
           "after each of its boots for the whole run, also while the next test runs.\n"
           "--skip-config, the window's way, is the default and is still accepted.\n";
}

std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error)
{
    Options options;
    // Holds only option names: the value of an option is skipped by the ++i below and never goes
    // in, so "--xdd a --report a" is accepted.
    std::set<std::string> seen;
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        const std::string& name = args[i];
        // Flags count too, so "--all --all" is refused here, before any other check.
        if (!seen.insert(name).second)
        {
            error = name + " given twice";
            return std::nullopt;
        }
        if (name == "--all")
        {
            options.all = true;
            continue;
        }
        if (name == "--mn-configures")
        {
            options.mnConfigures = true;
            continue;
        }
        // Still recorded in seen, which the check of --mn-configures after the loop relies on.
        if (name == "--skip-config")
            continue; // the default; kept for the scripts that give it
        // Points at the text field an option fills as given; it stays null for the options whose
        // value is checked or split below.
        std::string* text = nullptr;
        if (name == "--interface")
            text = &options.interfaceName;
        else if (name == "--xdd")
            text = &options.xddFile;
        else if (name == "--report")
            text = &options.reportBase;
        else if (name == "--control")
            text = &options.controlSocket;
        else if (name == "--workdir")
            text = &options.workdir;
        else if (name != "--tests" && name != "--cycle-ms" && name != "--power-down-ms" && name != "--timeout")
        {
            error = "unknown option " + name;
            return std::nullopt;
        }
        // Whatever follows is taken as the value, even a text beginning with "--"; only a missing
        // or empty one is refused.
        if (i + 1 >= args.size() || args[i + 1].empty())
        {
            error = name + " needs a value";
            return std::nullopt;
        }
        // The increment makes the next pass of the loop start after the value.
        const std::string& value = args[++i];
        if (text != nullptr)
            *text = value;
        else if (name == "--tests")
        {
            if (!SplitList(value, options.tests))
            {
                error = "--tests " + value + ": an empty test id";
                return std::nullopt;
            }
        }
        else if (name == "--cycle-ms")
        {
            if (!ParseDecimal(value, Quarvel::kMinCycleTimeMs, Quarvel::kMaxCycleTimeMs, options.cycleMs))
            {
                error = "--cycle-ms " + value + ": a whole number of milliseconds from " +
                        std::to_string(Quarvel::kMinCycleTimeMs) + " to " + std::to_string(Quarvel::kMaxCycleTimeMs);
                return std::nullopt;
            }
        }
        else if (name == "--power-down-ms")
        {
            if (!ParseDecimal(value, Quarvel::kMinPowerDownUpTimeMs, 0xFFFFFFFFu, options.powerDownMs))
            {
                error = "--power-down-ms " + value + ": a whole number of milliseconds from " +
                        std::to_string(Quarvel::kMinPowerDownUpTimeMs) + " to 4294967295";
                return std::nullopt;
            }
        }
        else if (!ParseDecimal(value, 1, 0xFFFFFFFFu, options.timeoutS))
        {
            error = "--timeout " + value + ": a whole number of seconds from 1 to 4294967295";
            return std::nullopt;
        }
    }
    // Checked after the loop so that the order of the arguments does not matter; only the first
    // failing check is reported.
    if (options.interfaceName.empty())
        error = "--interface is missing";
    else if (options.xddFile.empty())
        error = "--xdd is missing";
    else if (options.all && !options.tests.empty())
        error = "--tests and --all exclude each other";
    else if (options.mnConfigures && seen.count("--skip-config") != 0)
        error = "--skip-config and --mn-configures exclude each other";
    // Only these checks can have set error, since every earlier refusal has already returned.
    if (!error.empty())
        return std::nullopt;
    return options;
}

} // namespace testrun
