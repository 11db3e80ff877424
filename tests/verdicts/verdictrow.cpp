// One row of the verdict table: quarvel-simcn with the row's knobs on a test
// network of its own, quarvel-testrun with the row's tests against it, and
// the results compared with the row's expectation: every test's verdict and
// its exact set of error ids, and no result the row does not name.
//
//   verdict-row TABLE ROW
//
// Exit 0 when the row holds, 1 (with the differences, naming the row) when
// not, 77 when the test network cannot be made without root outside CI.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/nettest.h"

namespace
{

struct Expected
{
    std::string verdict;
    std::set<std::string> errors;
};

struct Row
{
    std::string name;
    std::vector<std::string> tests;
    std::vector<std::string> knobs;
    std::vector<std::string> options;
    std::map<std::string, Expected> expected;
};

std::string Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        if (!Trim(part).empty())
            parts.push_back(Trim(part));
    return parts;
}

std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;)
        words.push_back(word);
    if (words.size() == 1 && words[0] == "-")
        words.clear();
    return words;
}

bool ParseExpected(const std::string& entry, std::map<std::string, Expected>& expected, std::string& error)
{
    const auto equals = entry.find('=');
    if (equals == std::string::npos)
    {
        error = "expected entry without \"=\": " + entry;
        return false;
    }
    Expected e;
    const std::string rest = entry.substr(equals + 1);
    const auto colon = rest.find(':');
    e.verdict = rest.substr(0, colon);
    if (colon != std::string::npos)
        for (const std::string& id : Split(rest.substr(colon + 1), ','))
            e.errors.insert(id);
    expected[entry.substr(0, equals)] = e;
    return true;
}

bool FindRow(const std::string& table, const std::string& name, Row& row, std::string& error)
{
    std::ifstream in(table);
    if (!in)
    {
        error = "cannot read " + table;
        return false;
    }
    for (std::string line; std::getline(in, line);)
    {
        if (Trim(line).empty() || Trim(line)[0] == '#')
            continue;
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '|');)
            fields.push_back(Trim(cell));
        if (fields.empty() || fields[0] != name)
            continue;
        if (fields.size() != 5)
        {
            error = "row " + name + ": 5 fields expected, " + std::to_string(fields.size()) + " found";
            return false;
        }
        row.name = name;
        row.tests = Split(fields[1], ',');
        row.knobs = Words(fields[2]);
        row.options = Words(fields[3]);
        for (const std::string& entry : Words(fields[4]))
            if (!ParseExpected(entry, row.expected, error))
                return false;
        return true;
    }
    error = "no row " + name + " in " + table;
    return false;
}

// "<id> <VERDICT> <state> <ids|->" lines of quarvel-testrun.
std::map<std::string, Expected> Results(const std::string& output)
{
    std::map<std::string, Expected> results;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
    {
        const std::vector<std::string> words = Words(line);
        if (words.size() != 4 || words[0].rfind("Testcase_", 0) != 0)
            continue;
        if (words[1] != "PASSED" && words[1] != "FAILED" && words[1] != "NOT_SUPPORTED")
            continue;
        Expected e;
        e.verdict = words[1];
        if (words[3] != "-")
            for (const std::string& id : Split(words[3], ','))
                e.errors.insert(id);
        results[words[0]] = e;
    }
    return results;
}

std::string Describe(const Expected& e)
{
    std::string text = e.verdict;
    const char* separator = ":";
    for (const std::string& id : e.errors)
    {
        text += separator + id;
        separator = ",";
    }
    return text;
}

std::string Join(const std::vector<std::string>& parts, const char* separator)
{
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : separator) + part;
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: verdict-row TABLE ROW\n";
        return 2;
    }
    Row row;
    std::string error;
    if (!FindRow(argv[1], argv[2], row, error))
    {
        std::cerr << "verdict row " << argv[2] << ": " << error << "\n";
        return 1;
    }
    if (!testsupport::haveRoot())
    {
        std::cerr << "verdict row " << row.name << ": needs root for its test network\n";
        return testsupport::inCi() ? 1 : 77;
    }

    testsupport::TestNet net("vd");
    if (!net.ok())
    {
        std::cerr << "verdict row " << row.name << ": no test network: " << net.error() << "\n";
        return 1;
    }
    std::vector<std::string> sim = {SIMCN_PROGRAM, "--interface", net.cnIf(), "--xdd", SIMCN_XDD};
    for (const std::string& knob : row.knobs)
    {
        sim.push_back("--knob");
        sim.push_back(knob);
    }
    testsupport::Process device(sim, net.name(), net.dir() + "/sim.log");
    const std::string workdir = net.dir() + "/work";
    // "--xdd NAME" among the options gives the tester another description
    // than the device's (NAME in the tables' build folder).
    std::string testerXdd = SIMCN_XDD;
    std::vector<std::string> options;
    for (std::size_t i = 0; i < row.options.size(); ++i)
    {
        if (row.options[i] == "--xdd" && i + 1 < row.options.size())
            testerXdd = std::string(VERDICT_DATA_DIR) + "/" + row.options[++i];
        else
            options.push_back(row.options[i]);
    }
    std::vector<std::string> run = {TESTRUN_PROGRAM, "--interface", net.mnIf(),      "--xdd",  testerXdd,
                                    "--workdir",     workdir,       "--timeout",      "240",    "--tests",
                                    Join(row.tests, ",")};
    run.insert(run.end(), options.begin(), options.end());
    std::string output;
    testsupport::runCommand(run, &output);
    const std::string simLog = device.log();
    device.stop();

    const std::map<std::string, Expected> results = Results(output);
    std::vector<std::string> differences;
    for (const auto& [id, expected] : row.expected)
    {
        const auto found = results.find(id);
        if (found == results.end())
            differences.push_back(id + ": no result, expected " + Describe(expected));
        else if (found->second.verdict != expected.verdict || found->second.errors != expected.errors)
            differences.push_back(id + ": " + Describe(found->second) + ", expected " + Describe(expected));
    }
    for (const auto& [id, result] : results)
        if (row.expected.count(id) == 0)
            differences.push_back(id + ": " + Describe(result) + ", not expected in this row");
    if (differences.empty() && std::getenv("VERDICT_KEEP") == nullptr)
    {
        std::cout << "verdict row " << row.name << ": as expected\n" << output;
        return 0;
    }
    std::cerr << "verdict row " << row.name << " FAILED:\n";
    for (const std::string& difference : differences)
        std::cerr << "  " << difference << "\n";
    std::cerr << "--- quarvel-testrun\n" << output << "--- quarvel-simcn\n" << simLog;
    std::ifstream testLog(workdir + "/TestLogging.txt");
    std::cerr << "--- test log\n" << testLog.rdbuf();
    // The folder goes with the network; keep it for the debug log.
    const std::string kept = "/tmp/verdict-" + row.name;
    testsupport::runCommand({"rm", "-rf", kept});
    testsupport::runCommand({"cp", "-r", workdir, kept});
    std::cerr << "--- working folder kept in " << kept << "\n";
    return 1;
}
