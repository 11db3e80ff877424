// The table of what each test catches (tests/verdicts/README.md), made from
// the verdict tables and the simulated device's knob descriptions, so the
// two never drift:
//
//   verdict-readme TABLES_FOLDER SIMCN_README PAGE [--write]
//
// Without --write: exit 0 when PAGE holds the table as generated, 1 (naming
// what to run) when not. With --write: the table is put in place between
// PAGE's markers.
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "verdicttable.h"

using namespace verdicts;

namespace
{

const char* const kBegin = "<!-- verdict table: made by verdict-readme from tests/verdicts, do not edit -->";
const char* const kEnd = "<!-- end of verdict table -->";

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// knob name -> (value form, effect) from the "| `name` | value | effect |"
// rows of the knob tables.
std::map<std::string, std::pair<std::string, std::string>> KnobEffects(const std::string& readme)
{
    std::map<std::string, std::pair<std::string, std::string>> effects;
    std::istringstream lines(readme);
    for (std::string line; std::getline(lines, line);)
    {
        if (line.rfind("| `", 0) != 0)
            continue;
        // "\|" inside a cell is a bar of the text, not a cell border.
        std::string escaped = line.substr(1);
        for (std::size_t at = 0; (at = escaped.find("\\|", at)) != std::string::npos;)
            escaped.replace(at, 2, "\x01");
        std::vector<std::string> cells;
        std::istringstream in(escaped);
        for (std::string cell; std::getline(in, cell, '|');)
        {
            for (char& c : cell)
                if (c == '\x01')
                    c = '|';
            cells.push_back(Trim(cell));
        }
        if (cells.size() < 3 || cells[0].size() < 3 || cells[0].back() != '`')
            continue;
        const std::string name = cells[0].substr(1, cells[0].size() - 2);
        if (name.find('`') != std::string::npos || name.find(' ') != std::string::npos)
            continue;    // a row of the test tables ("`knob value`, ..."), not a knob
        effects.emplace(name, std::make_pair(cells[1], cells[2]));
    }
    return effects;
}

std::string EscapeCell(std::string text)
{
    for (std::size_t at = 0; (at = text.find('|', at)) != std::string::npos; at += 2)
        text.replace(at, 1, "\\|");
    return text;
}

std::string DeviceDoes(const Row& row, const std::map<std::string, std::pair<std::string, std::string>>& effects)
{
    std::vector<std::string> parts;
    for (const std::string& knob : row.knobs)
    {
        const auto equals = knob.find('=');
        const std::string name = knob.substr(0, equals);
        const std::string value = equals == std::string::npos ? std::string() : knob.substr(equals + 1);
        const auto found = effects.find(name);
        if (found == effects.end())
            parts.push_back("`" + knob + "`");
        else if (found->second.first == "0|1")
            parts.push_back(found->second.second);
        else
            parts.push_back(found->second.second + ": " + value);
    }
    return EscapeCell(Join(parts, "; "));
}

std::string Table(const std::vector<Row>& rows,
                  const std::map<std::string, std::pair<std::string, std::string>>& effects)
{
    std::ostringstream out;
    out << kBegin << "\n\n";
    out << "| test | the faulty device (simulator knobs) | verdict: error ids | row |\n";
    out << "|---|---|---|---|\n";
    // A comment block saying "(no fault of the device)" stands above rows of
    // a device that behaves as it may (a slow boot, a port restarting): their
    // PASSED is no blind spot. It holds down to the next comment block.
    std::string blockTable;
    bool noFault = false;
    for (const Row& row : rows)
    {
        if (row.table != blockTable || !row.comment.empty())
        {
            blockTable = row.table;
            noFault = false;
            for (const std::string& line : row.comment)
                noFault = noFault || line.find("(no fault of the device)") != std::string::npos;
        }
        if (row.knobs.empty())
            continue;    // the conformant device: every test's PASSED row
        for (const auto& [id, expected] : row.expected)
        {
            std::string verdict = Describe(expected);
            if (expected.verdict == "PASSED" && expected.errors.empty())
                verdict = noFault ? "PASSED (no fault of the device)" : "PASSED (not seen: known blind spot)";
            // A test that recorded errors was not cancelled: its reason
            // line says why the run ended after it.
            if (id == row.reasonTest)
                verdict += std::string(expected.errors.empty() ? ", cancelled: " : ", then: ") + "\"…"
                           + row.reasonText + "…\"";
            out << "| " << id << " | " << DeviceDoes(row, effects) << " | " << EscapeCell(verdict) << " | `"
                << row.name << "` |\n";
        }
    }
    out << "\n" << kEnd;
    return out.str();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4 && !(argc == 5 && std::string(argv[4]) == "--write"))
    {
        std::cerr << "usage: verdict-readme TABLES_FOLDER SIMCN_README PAGE [--write]\n";
        return 2;
    }
    std::vector<Row> rows;
    std::string error;
    for (const std::string& table : TablesIn(argv[1]))
        if (!ReadTable(table, rows, error))
        {
            std::cerr << "verdict-readme: " << error << "\n";
            return 1;
        }
    const std::string table = Table(rows, KnobEffects(ReadFile(argv[2])));
    const std::string page = ReadFile(argv[3]);
    const auto begin = page.find(kBegin);
    const auto end = page.find(kEnd);
    if (begin == std::string::npos || end == std::string::npos || end < begin)
    {
        std::cerr << "verdict-readme: " << argv[3] << " has no verdict table markers\n";
        return 1;
    }
    const std::string updated = page.substr(0, begin) + table + page.substr(end + std::string(kEnd).size());
    if (argc == 5)
    {
        if (updated != page)
            std::ofstream(argv[3], std::ios::binary) << updated;
        return 0;
    }
    if (updated != page)
    {
        std::cerr << "verdict-readme: the verdict table in " << argv[3]
                  << " is out of date; run `cmake --build build --target readme-verdicts`\n";
        return 1;
    }
    return 0;
}
