/*
 * Keeps the Settings fields in an XML file through Boost property_tree, under the root element
 * QuarvelSettings. LoadSettings opens and parses the file and checks the root. It then takes each
 * element over, falling back to the OSWrapper defaults, and it applies all defaults on any
 * failure. SaveSettings builds the tree, renders it in memory and hands the whole text to
 * WriteFileWhole. Either call with a non-empty name changes m_fileName, so later calls without a
 * name use that file.
 */
#include "foundation/settings.h"

#include "foundation/logdebug.h"
#include "foundation/oswrapper.h"
#include "platform/paths.h"
#include "platform/wholefile.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <cerrno>
#include <fstream>
#include <sstream>

namespace Quarvel
{

namespace
{

namespace pt = boost::property_tree;

// Level word given to every debug-log line written from this file.
constexpr LogDebug::LogLevel COM_ERR = 0x1;
const char* const rootElement = "QuarvelSettings";

// A whole unsigned 32-bit decimal, blanks around it allowed. Signs are refused:
// "-1" must not turn into a cycle time of 49 days.
bool ParseMilliseconds(const std::string& text, std::uint32_t& value)
{
    const char* const blanks = " \t\n\v\f\r";
    // Example: " 40 " gives first 1 and last 2, so 40. "4 0" fails at the inner blank, and "-1"
    // fails at '-'.
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
    {
        return false;
    }
    const std::size_t last = text.find_last_not_of(blanks);
    std::uint64_t number = 0;
    for (std::size_t i = first; i <= last; ++i)
    {
        if (text[i] < '0' || text[i] > '9')
        {
            return false;
        }
        number = number * 10 + static_cast<std::uint64_t>(text[i] - '0');
        // Checked after each digit, so the 64-bit number never overflows. "4294967295" passes;
        // "4294967296" fails at its last digit.
        if (number > 0xFFFFFFFFu)
        {
            return false;
        }
    }
    value = static_cast<std::uint32_t>(number);
    return true;
}

} // namespace

const char* const Settings::defaultFileName = "QuarvelSettings.xml";

// With an explicit file name, the user name and folders stay empty until LoadSettings fills them
// or applies the defaults.
Settings::Settings(OSWrapper* os, const std::string& fileName)
    : m_fileName(fileName.empty() ? defaultFileName : fileName), m_os(os)
{
    if (fileName.empty())
    {
        SetDefaultUserName();
        SetDefaultXDDImportPath();
        SetDefaultReportExportPath();
    }
}

void Settings::SetDefaultUserName()
{
    m_userName = m_os ? m_os->GetLoggedinUserName() : "";
}

std::string Settings::GetDataFolder() const
{
    return m_os ? m_os->GetAppDataPath() : std::string();
}

void Settings::SetDefaultXDDImportPath()
{
    m_importPath = m_os ? m_os->GetAppDataPath() : "";
}

void Settings::SetDefaultReportExportPath()
{
    m_exportPath = m_os ? m_os->GetAppDataPath() : "";
}

void Settings::ApplyDefaults()
{
    SetDefaultUserName();
    SetDefaultXDDImportPath();
    SetDefaultReportExportPath();
}

bool Settings::LoadSettings(const std::string& fileName)
{
    if (!fileName.empty())
    {
        m_fileName = fileName;
    }
    const char* const name = m_fileName.c_str();
    m_loadError.clear();

    // Cleared so a stale errno is not blamed; when opening sets none, a missing file (ENOENT) is
    // assumed.
    errno = 0;
    std::ifstream in(m_fileName);
    if (!in)
    {
        const int error = errno ? errno : ENOENT;
        const std::string failure = "Could not open file: " + Platform::ErrorText(error);
        LogDebug::Log(COM_ERR, "%s (%s))", failure.c_str(), name);
        // A missing file is the first start, not a load error, so GetLoadError stays empty for it.
        if (error != ENOENT)
            m_loadError = Platform::ErrorText(error);
        ApplyDefaults();
        return false;
    }

    pt::ptree document;
    try
    {
        // Flags 0: no whitespace trimming, so element texts keep their surrounding blanks, which
        // ParseMilliseconds tolerates.
        pt::read_xml(in, document, 0);
    }
    catch (const pt::xml_parser_error& e)
    {
        LogDebug::Log(COM_ERR, "Could not parse %s (%s)", name, e.message().c_str());
        m_loadError = "line " + std::to_string(e.line()) + ": " + e.message();
        ApplyDefaults();
        return false;
    }
    // Input that parses but yields no node at all.
    if (document.empty())
    {
        LogDebug::Log(COM_ERR, "Could not parse %s (is empty)", name);
        m_loadError = "the file is empty";
        ApplyDefaults();
        return false;
    }
    const auto root = document.get_child_optional(rootElement);
    if (!root)
    {
        LogDebug::Log(COM_ERR, "Could not parse %s (no element %s)", name, rootElement);
        m_loadError = std::string("no element ") + rootElement;
        ApplyDefaults();
        return false;
    }

    // Where an element occurs more than once, the first one counts.
    const auto text = [&](const char* element) -> boost::optional<std::string> {
        const auto found = root->find(element);
        if (found == root->not_found())
        {
            return boost::none;
        }
        return found->second.data();
    };

    // An empty or missing Username keeps the current name. An ImportPath or ExportPath that is
    // present but empty is taken over as empty.
    const std::string user = text("Username").value_or("");
    if (!user.empty())
    {
        m_userName = user;
    }
    const auto import = text("ImportPath");
    if (import)
    {
        m_importPath = *import;
    }
    else
    {
        SetDefaultXDDImportPath();
    }
    const auto export_ = text("ExportPath");
    if (export_)
    {
        m_exportPath = *export_;
    }
    else
    {
        SetDefaultReportExportPath();
    }
    // A missing NetworkInterface clears the previous one.
    m_networkInterface = text("NetworkInterface").value_or("");
    std::uint32_t ms = 0;
    // Zero or an unreadable value keeps the previous cycle time (40 ms unless set before); ms is
    // only used when the parse succeeded.
    if (ParseMilliseconds(text("CycleTime").value_or(""), ms) && ms != 0)
    {
        m_cycleTime = ms;
    }
    if (ParseMilliseconds(text("PowerDownUpTime").value_or(""), ms) && ms != 0)
    {
        m_powerDownUpTime = ms;
    }
    // A missing element means true. Anything but "yes", "true" or "1", such as "TRUE" or "on",
    // gives false.
    const std::string skip = text("SkipDiagnosticNode").value_or("true");
    skipDiagnosticNode = skip == "yes" || skip == "true" || skip == "1";
    return true;
}

bool Settings::SaveSettings(const std::string& fileName)
{
    if (!fileName.empty())
    {
        m_fileName = fileName;
    }
    pt::ptree document;
    // add appends, so the elements are written in the order of the lines below.
    pt::ptree& root = document.add_child(rootElement, pt::ptree());
    root.add("Username", m_userName);
    root.add("ImportPath", m_importPath);
    root.add("ExportPath", m_exportPath);
    root.add("NetworkInterface", m_networkInterface);
    root.add("CycleTime", std::to_string(m_cycleTime));
    root.add("PowerDownUpTime", std::to_string(m_powerDownUpTime));
    root.add("SkipDiagnosticNode", std::string(skipDiagnosticNode ? "true" : "false"));

    // Whole or not at all: a save cut short must not cost the user the
    // settings saved before.
    std::ostringstream out;
    try
    {
        // One tab per nesting level and a utf-8 encoding declaration. The text is rendered fully
        // in memory, so a failure here does not touch the file.
        pt::write_xml(out, document, pt::xml_writer_make_settings<std::string>('\t', 1, "utf-8"));
    }
    catch (const pt::xml_parser_error& e)
    {
        LogDebug::Log(COM_ERR, "Could not write %s (%s)", m_fileName.c_str(), e.message().c_str());
        return false;
    }
    std::string error;
    // On failure WriteFileWhole fills error with the reason logged below.
    if (!Platform::WriteFileWhole(m_fileName, out.str(), &error))
    {
        LogDebug::Log(COM_ERR, "Could not write %s (%s)", m_fileName.c_str(), error.c_str());
        return false;
    }
    return true;
}

} // namespace Quarvel
