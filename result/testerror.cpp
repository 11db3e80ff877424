/*
 * Groups the descriptions of one failure under an error ID. Each description is created through
 * Add, owned by the error, and filled in by the caller through the returned pointer. ToHTML gives
 * each description its own nested table headed by the ID, and ToXML/FromXML write and read one
 * element per description. TestErrorWithODEntry also fills a description's arguments from a failed
 * OD entry and keeps a copy of that entry for its own list in the XML. Entries read back from a
 * report stay as the raw `storedEntryList` tree and are written out again unchanged.
 */
#include "result/testerror.h"

#include <cerrno>
#include <cstdlib>

#include "result/convert.h"
#include "result/reportxml.h"
#include "stack/common/debugstr.h"

namespace Quarvel
{

TestError::TestError(std::string errorId)
    : id(std::move(errorId))
{
}

TestError::~TestError() = default;

// The description is owned by `descriptions`, so the pointer is valid as long as this error
// exists.
ErrorDescription* TestError::Add(Severity severity, const ResultDescriptionFormatString& entry)
{
    descriptions.push_back(std::make_unique<ErrorDescription>(severity, entry));
    return descriptions.back().get();
}

ErrorDescription* TestError::Add(Severity severity, std::string description, std::string details)
{
    descriptions.push_back(std::make_unique<ErrorDescription>(severity, std::move(description), std::move(details)));
    return descriptions.back().get();
}

// Each description repeats the error-ID header in a table of its own, and an error without
// descriptions emits nothing.
bool TestError::ToHTML(std::ostream& out) const
{
    for (const auto& description : descriptions)
    {
        out << "<tr>" << std::endl;
        out << "<td colspan=\"3\">" << std::endl;
        out << "<table class=\"conformanceTestErrorTable indented \" border=\"1px\">" << std::endl;
        out << "<tr class=\"conformanceTestErrorTableTableHeader\">" << std::endl;
        out << "<td>Error: " << ErrorDescription::ToHtmlText(id) << "</td>" << std::endl;
        out << "</tr>" << std::endl;
        description->ToHTML(out);
        out << "</table>" << std::endl;
        out << "</td>" << std::endl;
        out << "</tr>" << std::endl;
    }
    return true;
}

bool TestError::ToXML(boost::property_tree::ptree& errorElement) const
{
    errorElement.put(XmlRepCTEAttrID, id);
    for (const auto& description : descriptions)
    {
        boost::property_tree::ptree edElement;
        description->ToXML(edElement);
        // put replaces any severity the description's own ToXML wrote; a severity with no text
        // leaves the element without one.
        if (const char* severity = ErrorDescription::SeverityText(description->GetSeverity()))
            edElement.put(XmlRepEDAttrSeverity, severity);
        errorElement.add_child(XmlRepErrorDescription, edElement);
    }
    return true;
}

// Other children, such as the ID attribute or an OD entry list, are skipped. Reading stops at the
// first description that fails, keeping the earlier ones.
bool TestError::FromXML(const boost::property_tree::ptree& errorElement)
{
    for (const auto& child : errorElement)
    {
        if (child.first != XmlRepErrorDescription)
            continue;
        auto description = std::make_unique<ErrorDescription>();
        if (!description->FromXML(child.second))
            return false;
        descriptions.push_back(std::move(description));
    }
    return true;
}

TestErrorWithODEntry::TestErrorWithODEntry(std::string errorId)
    : TestError(std::move(errorId))
{
}

TestErrorWithODEntry::~TestErrorWithODEntry() = default;

// strtoull accepts leading spaces, a sign and a "0x" prefix, and parses as far as it can: "1F"
// gives 31, "12zz" gives 18, "zz" gives 0 and seventeen digits give ULLONG_MAX. errno is restored
// so that the ERANGE set on overflow does not leak to the caller.
unsigned long long ParseHexSaturating(const std::string& text)
{
    // strtoull saturates on overflow where std::stoull throws.
    const char* begin = text.c_str();
    char* end = nullptr;
    const int savedErrno = errno;
    const unsigned long long value = std::strtoull(begin, &end, 16);
    errno = savedErrno;
    return end == begin ? 0 : value;
}

// The arguments are set on the new description before the copy of the entry is appended, so
// `entries` and the descriptions stay in matching order.
ErrorDescription* TestErrorWithODEntry::AddOdEntry(const FailedOdEntry& odEntry, Severity severity,
                                                   const ResultDescriptionFormatString& entry)
{
    ErrorDescription* description = Add(severity, entry);
    description->SetArgument("{20}", XmlHex(odEntry.index, 4));
    description->SetArgument("{21}", XmlHex(odEntry.subIndex, 2));
    description->SetArgument("{30}", Convert::XMLGetSdoTransferMode(odEntry.sdoTransferMode));
    description->SetArgument("{31}", XmlHex(odEntry.sdoAbortCode, 8));
    description->SetArgument("{32}", debugstr_getAbortCodeStr(odEntry.sdoAbortCode));
    description->SetArgument("{35}", odEntry.valueToWrite);
    description->SetArgument("{36}", XmlHex(odEntry.lowLimit, 16));
    description->SetArgument("{37}", XmlHex(odEntry.highLimit, 16));
    description->SetArgument("{38}", Convert::ValueToDecWithSeperator<unsigned long long>(odEntry.lowLimit));
    description->SetArgument("{39}", Convert::ValueToDecWithSeperator<unsigned long long>(odEntry.highLimit));
    description->SetArgument("{40}", Convert::ValueToDecWithSeperator<unsigned long long>(
                                         ParseHexSaturating(odEntry.valueToWrite)));
    // Integer division truncates, so 2500 becomes 2 and anything below 1000 becomes 0.
    description->SetArgument("{12}", XmlDec(odEntry.sdoTimeoutNs / 1000));
    entries.push_back(odEntry);
    return description;
}

namespace
{

// The limits are written here in decimal, while the description arguments show them both in hex
// and with separators. The transfer fields go into a nested child of the entry.
boost::property_tree::ptree EntryToXML(const FailedOdEntry& e)
{
    boost::property_tree::ptree node;
    node.put("<xmlattr>.index", XmlHex(e.index, 4));
    node.put("<xmlattr>.odAccessType", e.odAccessType);
    node.put("<xmlattr>.existsInDeviceXdd", XmlBool(e.existsInDeviceXdd));
    node.put("<xmlattr>.existsInSpecXdd", XmlBool(e.existsInSpecXdd));
    node.put("<xmlattr>.highLimit", XmlDec(e.highLimit));
    node.put("<xmlattr>.lowLimit", XmlDec(e.lowLimit));
    node.put("<xmlattr>.subIndex", XmlHex(e.subIndex, 2));
    node.put("<xmlattr>.defaultValue", e.defaultValue);
    node.put("<xmlattr>.valueToWrite", e.valueToWrite);
    node.put("<xmlattr>.valueOnDevice", e.valueOnDevice);
    node.put("<xmlattr>.sdoTimeoutNs", XmlDec(e.sdoTimeoutNs));

    boost::property_tree::ptree transfer;
    transfer.put("<xmlattr>.sdoTransferMode", Convert::XMLGetSdoTransferMode(e.sdoTransferMode));
    transfer.put("<xmlattr>.sdoAccessType", e.sdoAccessType);
    transfer.put("<xmlattr>.sdoComConState", Convert::XMLGetSdoComConState(e.sdoComConState));
    transfer.put("<xmlattr>.sdoAbortCode", XmlHex(e.sdoAbortCode, 8));
    node.add_child(XmlRepSdoTransferError, transfer);
    return node;
}

} // namespace

// A read-back list is written first and the entries added since as a second list element, so an
// error can carry two lists.
bool TestErrorWithODEntry::ToXML(boost::property_tree::ptree& errorElement) const
{
    TestError::ToXML(errorElement);
    if (!storedEntryList.empty())
        errorElement.add_child(XmlRepFailedOdEntryList, storedEntryList);
    if (!entries.empty())
    {
        boost::property_tree::ptree list;
        for (const FailedOdEntry& e : entries)
            list.add_child(XmlRepFailedOdEntry, EntryToXML(e));
        errorElement.add_child(XmlRepFailedOdEntryList, list);
    }
    return true;
}

// The stored list is kept even when a description failed and `ok` is false. Only the first list
// element is taken, and it is not turned back into `entries`.
bool TestErrorWithODEntry::FromXML(const boost::property_tree::ptree& errorElement)
{
    const bool ok = TestError::FromXML(errorElement);
    if (const auto list = errorElement.get_child_optional(XmlRepFailedOdEntryList))
        storedEntryList = KeepElement(*list);
    return ok;
}

} // namespace Quarvel
