// The readable report: one XHTML page with a fixed head and style sheet, the
// report model's tables, the verdict statistics and the result tables, and
// the logo copied beside it.
//
// Every text that comes from outside (user, XDD, an imported report, the
// file path) is escaped before it reaches the page, so a device whose vendor
// name holds mark-up shows that mark-up as text instead of running it in the
// browser that opens the report.
#include "engine/testcasereport.h"

#include <fstream>
#include <sstream>

#include <boost/filesystem.hpp>

#include "device/datafiles.h"
#include "engine/testcatalogue.h"
#include "foundation/logdebug.h"
#include "foundation/version.h"
#include "platform/wholefile.h"
#include "result/errordescription.h"
#include "result/resulttypes.h"
#include "result/testresultlist.h"

namespace Quarvel
{

namespace
{

const char kLogoFile[] = "Powerlink_Logo.jpg";

struct StyleRule
{
    const char* selector;
    std::initializer_list<const char*> declarations;
};

const StyleRule kStyleSheet[] = {
    {"body", {"font-family:'Times New Roman';", "font-size:12pt;"}},
    {"img.centered", {"display:block;", "margin-left:auto;", "margin-right:auto;"}},
    {".centered", {"margin-left:auto;", "margin-right:auto;"}},
    {"table.headerTable", {"border-style:none;", "border-width:thin;", "height:50px;", "border-collapse:collapse;"}},
    {"table.headerTable td", {"border-style:none;", "border-width:thin;"}},
    {"table.indented", {"margin-left:20px;"}},
    {"h1, h2, h3", {"text-decoration:underline;", "page-break-after:avoid;"}},
    {"td.tableHeaderCell", {"border-width:thin;", "border-top-style:solid;"}},
    {"td.tableHeaderCellBottom",
     {"border-width:thin;", "border-bottom-style:solid;", "border-left-style:solid;", "border-right-style:solid;"}},
    {"td.tableHeaderLeftCell", {"border-left-style:solid;"}},
    {"td.tableHeaderRightCell", {"border-right-style:solid;"}},
    {"table.conformanceTestResultTable", {"width:780px;", "border-style:none;", "border-collapse:collapse;"}},
    {"table.conformanceTestErrorTable",
     {"width:760px;", "border-style:solid;", "border-width:thin;", "border-collapse:collapse;"}},
    {"tr.conformanceTestResultTableHeader", {"font-weight:bold;", "background-color:silver;"}},
    {"tr.conformanceTestErrorTableTableHeader", {"font-weight:bold;", "background-color:#E3E3E3;"}},
};

std::string StyleSheetText()
{
    std::string text;
    for (const StyleRule& rule : kStyleSheet)
    {
        if (!text.empty())
            text += "\n";
        text += std::string(rule.selector) + " {\n";
        for (const char* declaration : rule.declarations)
            text += std::string("    ") + declaration + "\n";
        text += "}\n";
    }
    return text;
}

std::string HeadText()
{
    return "<head>\n"
           "<meta content=\"text/html; charset=utf-8\" http-equiv=\"Content-Type\" />\n"
           "<title>Conformance-Test Report</title>\n"
           "<style type=\"text/css\">\n"
        + StyleSheetText() + "</style>\n</head>";
}

// The header lines are the lab's file: outside input, escaped like any other.
std::string PageHeaderText(const std::vector<std::string>& headerLines)
{
    std::string text = "<table class=\"headerTable centered\">\n"
                       "<tr>\n"
                       "<td style=\"background-color:#97cb7c;\" width=\"220px\">\n";
    for (const std::string& line : headerLines)
        text += std::string(19, ' ') + ErrorDescription::ToHtmlText(line) + "<br />\n";
    text += "</td>\n"
            "<td width=\"380px\">\n"
            "<img alt=\"POWERLINK-Logo\" src=\"";
    text += kLogoFile;
    text += "\" />\n"
            "</td>\n"
            "</tr>\n"
            "</table>\n";
    return text;
}

// A run without real-time priority says so above everything else.
std::string PriorityWarningText(const std::string& threads)
{
    if (threads.empty())
        return std::string();
    return "<p class=\"centered\" style=\"color:red; font-weight:bold; text-align:center;\">"
           "run without real-time priority: timing and frame-loss verdicts are not reliable<br />"
           "(threads without real-time priority: "
        + ErrorDescription::ToHtmlText(threads) + ")</p>\n";
}

struct Row
{
    const char* label;
    std::string value;
};

void WriteSection(std::ostream& out, const char* heading, std::initializer_list<Row> rows)
{
    out << "<h3>" << heading << "</h3>\n<table class=\"indented\">\n";
    for (const Row& row : rows)
        out << TestCaseReport::HTMLGenerateTableRow(row.label, ErrorDescription::ToHtmlText(row.value));
    out << "</table>\n";
}


// The page header when the lab gave none: the program's name.
constexpr char kHeaderProgramName[] = "Quarvel";
constexpr char kHeaderUtf8Bom[] = "\xEF\xBB\xBF";
// Seven full lines and their line ends fit well inside; more is not a header.
constexpr std::size_t kMaxHeaderFileBytes = 4096;

// Keeps at most `max` bytes and never half a UTF-8 character: a cut inside
// one would show as a replacement mark on the page. Only a character's own
// continuation bytes (three at most) are given back.
void CutAtCharacter(std::string& text, std::size_t max)
{
    if (text.size() <= max)
        return;
    std::size_t end = max;
    for (int back = 0; back < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++back)
        --end;
    text.resize(end);
}

std::vector<std::string> DefaultHeaderLines()
{
    std::vector<std::string> lines(TestCaseReport::kHeaderLines);
    lines[0] = kHeaderProgramName;
    return lines;
}

} // namespace

std::string TestCaseReport::DefaultHeaderFile()
{
    return ExecutableFolder() + kHeaderFileName;
}

std::vector<std::string> TestCaseReport::ReadHeaderLines(const std::string& path)
{
    namespace fs = boost::filesystem;
    boost::system::error_code ec;
    if (path.empty() || !fs::exists(path, ec))
        return DefaultHeaderLines();
    std::ifstream in(path, std::ios::binary);
    if (!fs::is_regular_file(path, ec) || !in.is_open())
    {
        LogDebug::Log(kLogTcrErr, "Report header %s cannot be read: the default header is used", path.c_str());
        return DefaultHeaderLines();
    }
    std::string text(kMaxHeaderFileBytes + 1, '\0');
    in.read(&text[0], static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (in.bad())
    {
        LogDebug::Log(kLogTcrErr, "Report header %s cannot be read: the default header is used", path.c_str());
        return DefaultHeaderLines();
    }
    bool cut = false;
    if (text.size() > kMaxHeaderFileBytes)
    {
        CutAtCharacter(text, kMaxHeaderFileBytes);
        LogDebug::Log(kLogTcrErr, "Report header %s: only its first %zu bytes are read", path.c_str(), kMaxHeaderFileBytes);
    }
    if (text.compare(0, 3, kHeaderUtf8Bom) == 0)
        text.erase(0, 3);

    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size())
    {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (lines.size() == kHeaderLines)
        {
            // Blank lines at the end are no lines of the header.
            cut = cut || text.find_first_not_of(" \t\r\n", start) != std::string::npos;
            break;
        }
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > kHeaderLineBytes)
        {
            CutAtCharacter(line, kHeaderLineBytes);
            LogDebug::Log(kLogTcrErr, "Report header %s: line %zu cut to %zu bytes", path.c_str(), lines.size() + 1,
                          line.size());
        }
        lines.push_back(line);
        start = end + 1;
    }
    if (cut)
        LogDebug::Log(kLogTcrErr, "Report header %s: only the first %zu lines are used", path.c_str(),
                      kHeaderLines);
    lines.resize(kHeaderLines);
    return lines;
}

std::string TestCaseReport::HTMLGenerateTableRow(std::string label, std::string value)
{
    return "<tr>\n<td>" + label + "</td>\n<td>" + value + "</td>\n</tr>\n";
}

std::string TestCaseReport::HTMLGenerateResultSpan(TCResult result)
{
    std::string span = "<span style=\"color:";
    switch (result)
    {
    case FAILED: span += "red\">FAILED"; break;
    case NOT_SUPPORTED: span += "blue\">NOT_SUPPORTED"; break;
    case PASSED: span += "green\">PASSED"; break;
    }
    return span + "</span>";
}

// Copies the logo from the working folder beside the page, once; a logo
// already there is kept. Only a failure to look at the source is an error of
// the page (thrown); copy trouble is logged and the page stands.
void TestCaseReport::CopyLogo(const std::string& pagePath)
{
    namespace fs = boost::filesystem;
    const fs::path source = fs::current_path() / kLogoFile;
    if (!fs::exists(source))
    {
        LogDebug::Log(kLogTcrErr, "Could not find logo (%s)", source.string().c_str());
        return;
    }
    try
    {
        const fs::path destination = fs::path(pagePath).parent_path() / kLogoFile;
        if (fs::exists(destination))
            return;
        // Whole or not at all: a logo cut by a full disk would be kept for
        // every later report.
        std::ifstream in(source.string(), std::ios::binary);
        std::ostringstream logo;
        logo << in.rdbuf();
        std::string error;
        if (!in || !logo)
            LogDebug::Log(kLogTcrErr, "Could not read logo (%s)", source.string().c_str());
        else if (!Platform::WriteFileWhole(destination.string(), logo.str(), &error))
            LogDebug::Log(kLogTcrErr, "Could not copy logo (%s)", error.c_str());
    }
    catch (const fs::filesystem_error& e)
    {
        LogDebug::Log(kLogTcrErr, "Could not copy logo (%s)", e.what());
    }
}

bool TestCaseReport::ExportHTML(std::string path, TestResultList& list)
{
    try
    {
        std::string error;
        if (!Platform::WriteFileWhole(path, HtmlText(path, list), &error))
        {
            LogDebug::Log(kLogTcrErr, "Could not export %s (%s)", path.c_str(), error.c_str());
            return false;
        }
        CopyLogo(path);
        return true;
    }
    catch (...)
    {
        LogExportError(path);
    }
    return false;
}

std::string TestCaseReport::HtmlText(const std::string& path, TestResultList& list)
{
    {
        // Built whole in memory first: the file at the path is replaced only
        // by a complete page.
        std::ostringstream out;

        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        out << "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n";
        out << HeadText();
        out << "<body>\n";
        out << PageHeaderText(ReadHeaderLines(headerFile));
        out << "<h2 style=\"text-align:center; margin-bottom:50px;\">Conformance-Test Report</h2>\n";
        out << PriorityWarningText(threadsWithoutRealTimePriority);

        WriteSection(out, "Test-Execution",
                     {{"Created by:", creatorName}, {"Created on:", creationDateTime}, {"Filename:", path}});
        WriteSection(out, "Device",
                     {{"Vendor name:", vendorName},
                      {"Vendor id:", vendorId},
                      {"Product name:", productName},
                      {"Product id:", productId},
                      {"SW-Version:", swVersion},
                      {"HW-Version:", hwVersion},
                      {"FW-Version:", fwVersion},
                      {"Serial number:", serialNumber}});
        WriteSection(out, "XDD",
                     {{"Filename:", xddFileName},
                      {"Created on:", xddFileCreationDate},
                      {"Modified on:", xddFileModificationDate},
                      {"Version:", xddFileVersion}});
        WriteSection(out, "Test-Environment",
                     {{"Quarvel version:", QUARVEL_VERSION},
                      {"DS301 Communication Profile version:", QUARVEL_DS301_VERSION},
                      {"DS301 Communication Profile date:", QUARVEL_DS301_DATE},
                      {"Conformance-Test Specification version:", QUARVEL_TESTPEC_VERSION},
                      {"Conformance-Test Specification date:", QUARVEL_TESTPEC_DATE},
                      {"Managing Node stack-type:", QUARVEL_STACK},
                      {"Managing Node stack-version:", QUARVEL_STACK_VERSION},
                      {"Managing Node stack-date:", QUARVEL_STACK_DATE},
                      {"Managing Node cycle-time[us]:", cycleTimeInUs}});

        const std::string total = std::to_string(totalCount);
        out << "<h3>Test-Statistics</h3>\n<table class=\"indented\">\n";
        out << HTMLGenerateTableRow("Overall Testresult:", HTMLGenerateResultSpan(overallResult));
        out << HTMLGenerateTableRow("Statistics:", std::to_string(failedCount) + "/" + total + " FAILED, "
                                                       + std::to_string(passedCount) + "/" + total + " PASSED, "
                                                       + std::to_string(notSupportedCount) + "/" + total
                                                       + " NOT_SUPPORTED");
        // A stopped run must not read like a complete one.
        if (notRunCount > 0)
            out << HTMLGenerateTableRow("Not run:", std::to_string(notRunCount) + " of "
                                                        + std::to_string(enabledCount)
                                                        + " enabled tests did not run: "
                                                        + ErrorDescription::ToHtmlText(notRunCause));
        else if (notRunCount < 0 && cancelledCount > 0)
            out << HTMLGenerateTableRow("Not run:", "the run was stopped at a cancelled test; "
                                                   "the enabled tests after it did not run");
        out << "</table>\n";

        out << "<h3>Test-Results</h3>\n";
        std::ostringstream results;
        {
            const TestResultListAccess access(list);
            list.ToHTML(results, GetTestTitle);
        }
        out << results.str();

        out << "</body>\n</html>\n";
        return out.str();
    }
}

} // namespace Quarvel
