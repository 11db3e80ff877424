/*
 * Turns a catalogue entry into finished error texts by putting argument values in place of its
 * "{digits}" placeholders, and writes those texts to HTML and XML reports or reads them back from
 * XML. A description either refers to a catalogue entry, whose texts are expanded again on each
 * GetDescription or GetDetails call, or refers to the shared EMPTY entry and returns its two
 * stored texts. FromXML fills only the stored texts, so they are returned only when the
 * description was built without an entry.
 */
#include "result/errordescription.h"

#include <boost/property_tree/ptree.hpp>

#include "result/reportxml.h"

namespace Quarvel
{

namespace
{

// Leftmost "{digits}" in the text; npos when there is none. A plain
// scan rather than std::regex: the regex engine recurses per character and a
// long hostile text could exhaust the stack.
std::size_t FindPlaceholder(const std::string& text, std::size_t& length)
{
    // Each '{' is tried in turn and a failed one resumes the search at the next brace: in
    // "{a}{12}" the brace at 0 has no digits, and the brace at 3 matches.
    for (std::size_t open = text.find('{'); open != std::string::npos; open = text.find('{', open + 1))
    {
        std::size_t pos = open + 1;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9')
            ++pos;
        // At least one digit and a closing brace are required, so "{}" and a trailing "{12" are
        // not placeholders.
        if (pos > open + 1 && pos < text.size() && text[pos] == '}')
        {
            // The length covers both braces: for "{12}" opening at 3, pos ends at 6 and length is
            // 6 + 1 - 3 = 4.
            length = pos + 1 - open;
            return open;
        }
    }
    return std::string::npos;
}

// Holds no digits, so an inserted error marker is never matched again by FindPlaceholder.
const char* const kArgError = "{argError}";

// Report texts of the severities and the HTML colour cell of each.
const NamedCode<Severity> kSeverityTexts[] = {{INFO, "INFO"}, {WARN, "WARN"}, {FATAL, "FATAL"}};
// Each text closes the style attribute that ToHTML opens and then carries the visible label.
const NamedCode<Severity> kSeverityCells[] = {
    {INFO, "green\">Severity: INFO"}, {WARN, "orange\">Severity: WARN"}, {FATAL, "red\">Severity: FATAL"}};

} // namespace

// Identified by its address, not its contents, so only this object means "no entry".
const ResultDescriptionFormatString ErrorDescription::EMPTY("", "");

ErrorDescription::ErrorDescription(Severity severity, const ResultDescriptionFormatString& entry)
    : m_entry(entry), m_severity(severity)
{
}

ErrorDescription::ErrorDescription()
    : m_entry(EMPTY), m_severity(FATAL)
{
}

ErrorDescription::ErrorDescription(Severity severity, std::string description, std::string details)
    : m_entry(EMPTY), m_severity(severity), m_description(std::move(description)), m_details(std::move(details))
{
}

void ErrorDescription::SetArgument(const std::string& key, const std::string& value)
{
    m_arguments[key] = value;
}

std::string ErrorDescription::GetDescription() const
{
    // An address comparison, so another entry whose texts are also empty is still expanded.
    if (&m_entry == &EMPTY)
        return m_description;
    return Expand(m_entry.description);
}

std::string ErrorDescription::GetDetails() const
{
    if (&m_entry == &EMPTY)
        return m_details;
    return Expand(m_entry.details);
}

// Each pass replaces the first placeholder and starts again from the front,
// so an argument holding a placeholder is expanded in turn.
std::string ErrorDescription::Expand(const std::string& source) const
{
    std::string text = source;
    // The length is checked before each pass, so the final text can pass kMaxExpandedLength by
    // what the last replacement added.
    for (std::size_t done = 0; done < kMaxReplacements && text.size() <= kMaxExpandedLength; ++done)
    {
        std::size_t length = 0;
        const std::size_t pos = FindPlaceholder(text, length);
        if (pos == std::string::npos)
            break;
        // The key is the whole placeholder with its braces, so arguments must be set under "{1}",
        // not "1".
        const auto arg = m_arguments.find(text.substr(pos, length));
        text.replace(pos, length, arg != m_arguments.end() ? arg->second : std::string(kArgError));
    }
    return text;
}

const char* ErrorDescription::SeverityText(Severity severity)
{
    return TextOf(kSeverityTexts, severity);
}

std::string ErrorDescription::ToHtmlText(const std::string& text)
{
    std::string out;
    // Only a lower bound: each escape makes the output longer than the input.
    out.reserve(text.size());
    // The page is XHTML: a stray byte would make the whole page unreadable.
    for (const char c : XmlSafeText(text))
    {
        switch (c)
        {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        case '\n': out += "<br />"; break;
        default: out += c; break;
        }
    }
    return out;
}

bool ErrorDescription::ToHTML(std::ostream& out) const
{
    const char* cell = TextOf(kSeverityCells, m_severity);

    out << "<tr>" << std::endl;
    // A severity without a cell text gives an empty colour.
    out << "<td style=\"background-color:" << (cell ? cell : "") << "</td>" << std::endl;
    out << "</tr>" << std::endl;
    out << "<tr>" << std::endl;
    out << "<td>" << ToHtmlText(GetDescription()) << "<br />" << ToHtmlText(GetDetails()) << "</td>" << std::endl;
    out << "</tr>" << std::endl;
    return true;
}

bool ErrorDescription::ToXML(boost::property_tree::ptree& edElement) const
{
    // The text becomes the element's data. The type and language go on as attributes.
    boost::property_tree::ptree shortText(GetDescription());
    shortText.put(XmlRepEDAttrType, "SHORT");
    shortText.put(XmlRepEDAttrLanguage, "en");
    // add_child keeps both SHORT and LONG under the same element name, where put_child would
    // replace the first.
    edElement.add_child(XmlRepEDDescription, shortText);

    boost::property_tree::ptree longText(GetDetails());
    longText.put(XmlRepEDAttrType, "LONG");
    longText.put(XmlRepEDAttrLanguage, "en");
    edElement.add_child(XmlRepEDDescription, longText);
    return true;
}

bool ErrorDescription::FromXML(const boost::property_tree::ptree& edElement)
{
    // Required: a missing attribute throws to the list's reader.
    const std::string severity = edElement.get<std::string>(XmlRepEDAttrSeverity);
    if (!CodeOf(kSeverityTexts, severity, m_severity))
    {
        LogDebug::Log(kLogTcrErr, "Unknown severity %s", severity.c_str());
        return false;
    }

    // Children with other names and types other than SHORT and LONG are skipped. A later duplicate
    // overwrites an earlier one, and a description without a type throws.
    for (const auto& child : edElement)
    {
        if (child.first != XmlRepEDDescription)
            continue;
        const std::string type = child.second.get<std::string>(XmlRepEDAttrType);
        if (type == "SHORT")
            m_description = child.second.data();
        else if (type == "LONG")
            m_details = child.second.data();
    }
    // Also true when no description child was found: the texts stay as they were.
    return true;
}

} // namespace Quarvel
