// One filled-in use of a catalogue entry: the entry, a severity and the
// argument texts of its numbered placeholders. A description read back from a
// stored report has no entry and carries its two finished texts instead.
#pragma once

#include <cstddef>
#include <map>
#include <ostream>
#include <string>

#include <boost/property_tree/ptree_fwd.hpp>

#include "result/errorcatalogue.h"
#include "result/resulttypes.h"

namespace Quarvel
{

class ErrorDescription
{
public:
    // Arguments may come from the device (host names, string values), so an
    // argument that names a placeholder again must not keep the expansion
    // going: it stops after this many replacements or once the text is this
    // long, and the rest stays as it is.
    static constexpr std::size_t kMaxReplacements = 1000;
    static constexpr std::size_t kMaxExpandedLength = 64 * 1024;

    ErrorDescription(Severity severity, const ResultDescriptionFormatString& entry);
    // The entry is kept by reference: a temporary would dangle.
    ErrorDescription(Severity severity, ResultDescriptionFormatString&& entry) = delete;
    ErrorDescription(); // for the XML reader: no entry, FATAL
    ErrorDescription(Severity severity, std::string description, std::string details);
    ErrorDescription(const ErrorDescription&) = delete;
    ErrorDescription& operator=(const ErrorDescription&) = delete;

    Severity GetSeverity() const { return m_severity; }
    void SetArgument(const std::string& key, const std::string& value);

    std::string GetDescription() const;
    std::string GetDetails() const;

    bool ToHTML(std::ostream& out) const;
    bool ToXML(boost::property_tree::ptree& edElement) const;
    bool FromXML(const boost::property_tree::ptree& edElement);

    // Report text of a severity ("INFO", "WARN", "FATAL"); null for others.
    static const char* SeverityText(Severity severity);
    // `& < > " '` escaped, then line feeds turned into "<br />"; bytes
    // that are no XML character become U+FFFD first.
    static std::string ToHtmlText(const std::string& text);

private:
    std::string Expand(const std::string& text) const;

    static const ResultDescriptionFormatString EMPTY;

    const ResultDescriptionFormatString& m_entry;
    std::map<std::string, std::string> m_arguments;
    Severity m_severity;
    std::string m_description;
    std::string m_details;
};

} // namespace Quarvel
