// The verdict tables: rows "name | tests | knobs | options | expected
// [| reason]", one
// table per family of tests, and the result lines of quarvel-testrun they are
// compared with. Shared by the row runner, the full run and the README table
// so that all three read a row the same way.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace verdicts
{

struct Expected
{
    std::string verdict;
    std::set<std::string> errors;
};

struct Row
{
    std::string table;    // file the row stands in
    std::string name;
    std::vector<std::string> tests;
    std::vector<std::string> knobs;
    std::vector<std::string> options;
    std::map<std::string, Expected> expected;
    // Optional sixth field "<test id> <text>": that test's "reason" line
    // must contain the text.
    std::string reasonTest;
    std::string reasonText;
    std::vector<std::string> comment;    // the comment lines right above it
};

std::string Trim(const std::string& text);
std::vector<std::string> Split(const std::string& text, char separator);
std::string Join(const std::vector<std::string>& parts, const char* separator);

// Every row of one table, in order; false with the reason on a malformed row.
bool ReadTable(const std::string& table, std::vector<Row>& rows, std::string& error);
bool FindRow(const std::string& table, const std::string& name, Row& row, std::string& error);
// The tables of a folder (every *.txt but CMakeLists.txt), sorted by name.
std::vector<std::string> TablesIn(const std::string& folder);

// "<id> <VERDICT> <state> <ids|->" lines of quarvel-testrun.
std::map<std::string, Expected> Results(const std::string& output);
std::string Describe(const Expected& e);
// "reason <id> <text>" lines of quarvel-testrun: the text of each test.
std::map<std::string, std::string> Reasons(const std::string& output);

// The differences between what a run gave and what was expected: every
// expected test with its verdict and exact error ids, and no other result.
std::vector<std::string> Compare(const std::map<std::string, Expected>& expected,
                                 const std::map<std::string, Expected>& results);
// The difference from the row's expected reason, when it has one.
std::vector<std::string> CompareReason(const Row& row, const std::map<std::string, std::string>& reasons);

} // namespace verdicts
