// Reading the verdict tables and quarvel-testrun's result lines.
#include "verdicttable.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace verdicts
{

namespace
{

// Splits on whitespace; a field holding only "-" stands for an empty list, so " - " gives no words
// while "a b" gives {a, b}.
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

// An entry reads "id=VERDICT[:id,id]": "Testcase_X=FAILED:E1,E2" gives verdict FAILED with errors
// E1 and E2, and one without a colon gives no errors. A repeated id overwrites the earlier entry.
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

} // namespace

// Leading blanks and tabs are cut, and trailing ones together with a carriage return, so a line
// from a CRLF file trims cleanly; a text of blanks only becomes empty.
std::string Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Each part is trimmed, and empty or blank parts are dropped: "a, ,b" gives {a, b}.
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

// The separator is added only once text is non-empty, so an empty leading part adds no separator.
std::string Join(const std::vector<std::string>& parts, const char* separator)
{
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : separator) + part;
    return text;
}

// Rows are appended, so several tables can fill one list. Lines starting with '#' gather into a
// comment block that a blank line clears; the block is not cleared by a row, so consecutive rows
// share it. The first bad row stops the read, and rows already added stay.
bool ReadTable(const std::string& table, std::vector<Row>& rows, std::string& error)
{
    std::ifstream in(table);
    if (!in)
    {
        error = "cannot read " + table;
        return false;
    }
    std::vector<std::string> comment;
    for (std::string line; std::getline(in, line);)
    {
        const std::string trimmed = Trim(line);
        if (trimmed.empty())
        {
            comment.clear();
            continue;
        }
        if (trimmed[0] == '#')
        {
            comment.push_back(Trim(trimmed.substr(1)));
            continue;
        }
        std::vector<std::string> fields;
        std::istringstream cells(line);
        // getline on '|' yields no empty field after a trailing bar, so "a|b|" has two fields.
        for (std::string cell; std::getline(cells, cell, '|');)
            fields.push_back(Trim(cell));
        if (fields.size() != 5 && fields.size() != 6)
        {
            error = table + ": row " + (fields.empty() ? std::string() : fields[0]) + ": 5 or 6 fields expected, " +
                    std::to_string(fields.size()) + " found";
            return false;
        }
        Row row;
        row.table = table;
        row.name = fields[0];
        row.tests = Split(fields[1], ',');
        row.knobs = Words(fields[2]);
        row.options = Words(fields[3]);
        row.comment = comment;
        for (const std::string& entry : Words(fields[4]))
            if (!ParseExpected(entry, row.expected, error))
                return false;
        if (fields.size() == 6)
        {
            // The reason field splits at its first space: "Testcase_7 power cycle" gives test
            // Testcase_7 and text "power cycle". An id with no text after it is refused.
            const auto space = fields[5].find(' ');
            if (space == std::string::npos || Trim(fields[5].substr(space)).empty())
            {
                error = table + ": row " + row.name + ": reason field is not \"<test id> <text>\"";
                return false;
            }
            row.reasonTest = fields[5].substr(0, space);
            row.reasonText = Trim(fields[5].substr(space));
        }
        rows.push_back(row);
    }
    return true;
}

// The whole table is read first, so a bad row anywhere fails the lookup; if two rows share a name,
// the first one is used.
bool FindRow(const std::string& table, const std::string& name, Row& row, std::string& error)
{
    std::vector<Row> rows;
    if (!ReadTable(table, rows, error))
        return false;
    for (const Row& candidate : rows)
        if (candidate.name == name)
        {
            row = candidate;
            return true;
        }
    error = "no row " + name + " in " + table;
    return false;
}

// Only the folder's own .txt files are taken, not those in subfolders, and they are sorted so that
// rows come in a stable order. A folder that cannot be read gives an empty list.
std::vector<std::string> TablesIn(const std::string& folder)
{
    std::vector<std::string> tables;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.path().extension() == ".txt" && entry.path().filename() != "CMakeLists.txt")
            tables.push_back(entry.path().string());
    std::sort(tables.begin(), tables.end());
    return tables;
}

// Only lines of exactly four words that start with "Testcase_" and carry one of the three verdicts
// are taken, so any other verdict leaves the test without a result. A later line for the same id
// wins.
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

// The offset 7 is the length of "reason ": "reason Testcase_3 device silent" maps Testcase_3 to
// "device silent".
std::map<std::string, std::string> Reasons(const std::string& output)
{
    std::map<std::string, std::string> reasons;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
    {
        if (line.rfind("reason ", 0) != 0)
            continue;
        const auto space = line.find(' ', 7);
        if (space != std::string::npos)
            reasons[line.substr(7, space - 7)] = line.substr(space + 1);
    }
    return reasons;
}

// The printed reason only has to contain the row's text, not equal it; a row without a reason test
// checks nothing.
std::vector<std::string> CompareReason(const Row& row, const std::map<std::string, std::string>& reasons)
{
    if (row.reasonTest.empty())
        return {};
    const auto found = reasons.find(row.reasonTest);
    if (found == reasons.end())
        return {row.reasonTest + ": no reason line, expected one with \"" + row.reasonText + "\""};
    if (found->second.find(row.reasonText) == std::string::npos)
        return {row.reasonTest + ": reason \"" + found->second + "\", expected one with \"" + row.reasonText +
                "\""};
    return {};
}

// For example, FAILED with errors E1 and E2 gives "FAILED:E1,E2", and a result with no errors
// gives just its verdict.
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

// The first pass reports expected ids that are missing, or whose verdict or whole set of error ids
// differs; the second pass reports results the row does not name.
std::vector<std::string> Compare(const std::map<std::string, Expected>& expected,
                                 const std::map<std::string, Expected>& results)
{
    std::vector<std::string> differences;
    for (const auto& [id, wanted] : expected)
    {
        const auto found = results.find(id);
        if (found == results.end())
            differences.push_back(id + ": no result, expected " + Describe(wanted));
        else if (found->second.verdict != wanted.verdict || found->second.errors != wanted.errors)
            differences.push_back(id + ": " + Describe(found->second) + ", expected " + Describe(wanted));
    }
    for (const auto& [id, result] : results)
        if (expected.count(id) == 0)
            differences.push_back(id + ": " + Describe(result) + ", not expected in this row");
    return differences;
}

} // namespace verdicts
