/*
 * Defines the report's path strings declared in the header, the number formatters, and tree
 * helpers for reading and writing reports. KeepElement strips indentation text from an element
 * read back from a file so it can be written out again unchanged. XmlCharLength decides, position
 * by position, whether a byte sequence is a character XML 1.0 can carry. XmlSafeText replaces what
 * it rejects, and FindUnsafeXmlByte reports where the first replacement would happen. MakeXmlSafe
 * runs XmlSafeText over every text of a tree, attribute values included, since attributes sit as
 * children of an "<xmlattr>" node.
 */
#include "result/reportxml.h"

#include <cinttypes>
#include <cstdio>

namespace Quarvel
{

// Namespace-scope strings of one file are built in declaration order, so each constant that
// concatenates XmlAttrPrefix or an element name must stay below it; moved above, it would read a
// string not yet constructed. A dotted path such as XmlRepDeviceVendorAttrName reads
// "Vendor.<xmlattr>.name", the name attribute of the Vendor child of the tree it is applied to.
const std::string XmlRepRoot = "ResultReport";
const std::string XmlAttrPrefix = "<xmlattr>.";
const std::string XmlAttrCreationDateTime = XmlAttrPrefix + "creationDateTime";
const std::string XmlAttrCreator = XmlAttrPrefix + "creator";
const std::string XmlAttrFilenname = XmlAttrPrefix + "filename";
const std::string XmlRepDevice = "Device";
const std::string XmlRepDeviceVendor = "Vendor";
const std::string XmlRepDeviceProduct = "Product";
const std::string XmlRepDeviceVendorAttrName = XmlRepDeviceVendor + "." + XmlAttrPrefix + "name";
const std::string XmlRepDeviceVendorAttrID = XmlRepDeviceVendor + "." + XmlAttrPrefix + "id";
const std::string XmlRepDeviceProductAttrName = XmlRepDeviceProduct + "." + XmlAttrPrefix + "name";
const std::string XmlRepDeviceProductAttrID = XmlRepDeviceProduct + "." + XmlAttrPrefix + "id";
const std::string XmlRepDeviceProductAttrSW = XmlRepDeviceProduct + "." + XmlAttrPrefix + "swVersion";
const std::string XmlRepDeviceProductAttrHW = XmlRepDeviceProduct + "." + XmlAttrPrefix + "hwVersion";
const std::string XmlRepDeviceProductAttrFW = XmlRepDeviceProduct + "." + XmlAttrPrefix + "fwVersion";
const std::string XmlRepDeviceProductAttrSerNo = XmlRepDeviceProduct + "." + XmlAttrPrefix + "serialNumber";
const std::string XmlRepXDD = "XDD";
const std::string XmlRepXDDAttrFilename = XmlRepXDD + "." + XmlAttrPrefix + "fileName";
const std::string XmlRepXDDAttrFileCreationDate = XmlRepXDD + "." + XmlAttrPrefix + "fileCreationDate";
const std::string XmlRepXDDAttrFileModifyDate = XmlRepXDD + "." + XmlAttrPrefix + "fileModificationDate";
const std::string XmlRepXDDAttrFileVersion = XmlRepXDD + "." + XmlAttrPrefix + "fileVersion";
const std::string XmlRepTestEnvironment = "TestEnvironment";
const std::string XmlRepQuarvel = "Quarvel";
const std::string XmlRepQuarvelAttrVersion = XmlRepQuarvel + "." + XmlAttrPrefix + "version";
const std::string XmlRepPLSpec = "PowerlinkSpecification";
const std::string XmlRepPLSpecAttrVersion = XmlRepPLSpec + "." + XmlAttrPrefix + "version";
const std::string XmlRepPLSpecAttrDate = XmlRepPLSpec + "." + XmlAttrPrefix + "date";
const std::string XmlRepTSpec = "TestSpecification";
const std::string XmlRepTSpecAttrVersion = XmlRepTSpec + "." + XmlAttrPrefix + "version";
const std::string XmlRepTSpecAttrDate = XmlRepTSpec + "." + XmlAttrPrefix + "date";
const std::string XmlRepMN = "ManagingNode";
const std::string XmlRepMNAttrType = XmlRepMN + "." + XmlAttrPrefix + "type";
const std::string XmlRepMNAttrVersion = XmlRepMN + "." + XmlAttrPrefix + "version";
const std::string XmlRepMNAttrDate = XmlRepMN + "." + XmlAttrPrefix + "date";
const std::string XmlRepMNAttrCycletime = XmlRepMN + "." + XmlAttrPrefix + "cycleTimeInUs";
const std::string XmlRepMNAttrNoRtPriority = XmlRepMN + "." + XmlAttrPrefix + "threadsWithoutRealTimePriority";
const std::string XmlRepTResults = "TestResults";
const std::string XmlRepCTResult = "ConformanceTestResult";
const std::string XmlRepCTResultAttrClassName = XmlAttrPrefix + "className";
const std::string XmlRepCTResultAttrTestGroup = XmlAttrPrefix + "testGroup";
const std::string XmlRepCTResultAttrReturnCode = XmlAttrPrefix + "returnCode";
const std::string XmlRepCTResultAttrTestState = XmlAttrPrefix + "testState";
const std::string XmlRepCTResultAttrCancelReason = XmlAttrPrefix + "cancelReason";
const std::string XmlRepCTResultAttrCancelDetail = XmlAttrPrefix + "cancelDetail";
const std::string XmlRepCTResultAttrRunEndNote = XmlAttrPrefix + "runEndNote";
const std::string XmlRepRunEnd = "RunEnd";
const std::string XmlRepRunEndAttrEnabled = XmlAttrPrefix + "enabledTests";
const std::string XmlRepRunEndAttrNotRun = XmlAttrPrefix + "notRunTests";
const std::string XmlRepRunEndAttrCause = XmlAttrPrefix + "cause";
const std::string XmlRepDefaultTestResult = "DefaultTestResult";
const std::string XmlRepExternalTestResult = "ExternalTestResult";
const std::string XmlRepGenericTestResult = "GenericTestResult";
const std::string XmlRepIRespCheckTestResult = "IdentResponseCheckTestResult";
const std::string XmlRepNmtCmdTestResult = "NmtCommandTestResult";
const std::string XmlRepPRespCheckTestResult = "PollResponseCheckTestResult";
const std::string XmlRepSDOTransferTestResult = "SdoTransferTestResult";
const std::string XmlRepIRespInfo = "IdentResponseInfo";
const std::string XmlRepNmtStateInfo = "NmtStateInfo";
const std::string XmlRepPRespInfo = "PollResponseInfo";
const std::string XmlRepConformanceTestError = "ConformanceTestError";
const std::string XmlRepErrorDescription = "ErrorDescription";
const std::string XmlRepFailedOdEntryList = "FailedOdEntryList";
const std::string XmlRepFailedOdEntry = "FailedOdEntry";
const std::string XmlRepSdoTransferError = "SdoTransferError";
const std::string XmlRepCTEAttrID = XmlAttrPrefix + "id";
const std::string XmlRepEDDescription = "Description";
const std::string XmlRepEDAttrSeverity = XmlAttrPrefix + "errorSeverity";
const std::string XmlRepEDAttrType = XmlAttrPrefix + "type";
const std::string XmlRepEDAttrLanguage = XmlAttrPrefix + "language";

// printf never groups digits, whatever the global C++ locale is.
std::string XmlHex(std::uint64_t value, int digits)
{
    // 24 bytes hold the widest output of the three formatters (16 hex digits, 20 decimal digits,
    // or a sign and 19 digits) plus the terminator; snprintf cuts off a width above 23. Example:
    // XmlHex(0x1A, 4) gives "001a".
    char buf[24];
    std::snprintf(buf, sizeof buf, "%0*" PRIx64, digits, value);
    return buf;
}

std::string XmlDec(std::uint64_t value)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "%" PRIu64, value);
    return buf;
}

std::string XmlDecSigned(std::int64_t value)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "%" PRId64, value);
    return buf;
}

const char* XmlBool(bool value)
{
    return value ? "true" : "false";
}

// Only an element with at least one child element loses whitespace-only text; an element whose
// only child is "<xmlattr>", or that has no children, keeps even a blank text, so a value of
// spaces survives. Example: a list read with text "\n  " around two entries ends with empty text,
// while the entries' texts stay as read.
boost::property_tree::ptree KeepElement(const boost::property_tree::ptree& element)
{
    boost::property_tree::ptree kept(element);
    bool hasElements = false;
    for (auto& child : kept)
    {
        if (child.first == "<xmlattr>")
            continue;
        hasElements = true;
        child.second = KeepElement(child.second);
    }
    // Empty text also passes, as find_first_not_of returns npos on it; text holding any other
    // character, such as mixed content, is kept whole.
    if (hasElements && kept.data().find_first_not_of(" \t\r\n") == std::string::npos)
        kept.data().clear();
    return kept;
}

} // namespace Quarvel

namespace Quarvel
{

namespace
{

const char* const kReplacement = "\xEF\xBF\xBD"; // U+FFFD

// Length of the well-formed UTF-8 sequence at `pos` that XML 1.0 allows; 0 when there is none.
std::size_t XmlCharLength(const std::string& text, std::size_t pos)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    // Below 0x20 only tab, line feed and carriage return pass; 0x7F passes too.
    if (lead < 0x80)
        return (lead >= 0x20 || lead == '\t' || lead == '\n' || lead == '\r') ? 1 : 0;

    std::size_t length;
    std::uint32_t code;
    // Bytes 0x80..0xBF are continuation bytes, and 0xC0, 0xC1 and 0xF5..0xFF never start a
    // well-formed sequence, so all fall to the last branch; leaving out 0xC0 and 0xC1 also rules
    // out overlong two-byte forms.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, code = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, code = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, code = lead & 0x07;
    else
        return 0;
    // A sequence cut off by the end of the text is rejected instead of being read past the end.
    if (pos + length > text.size())
        return 0;
    // Each continuation byte must look like 10xxxxxx and adds six bits. Example: C3 A9 gives (0x03
    // << 6) | 0x29 = 0xE9, length 2.
    for (std::size_t i = 1; i < length; ++i)
    {
        if ((byte(pos + i) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(pos + i) & 0x3F);
    }
    // E0 80 80 decodes to 0, below 0x800, so it is overlong; surrogate halves, 0xFFFE, 0xFFFF and
    // values above 0x10FFFF (F4 90 80 80 and up) lie outside the XML 1.0 Char range.
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    const bool excluded = (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE || code == 0xFFFF || code > 0x10FFFF;
    return overlong || excluded ? 0 : length;
}

} // namespace

std::string XmlSafeText(const std::string& text)
{
    std::string out;
    // Output can grow, as each rejected byte becomes the three bytes of kReplacement.
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();)
    {
        const std::size_t length = XmlCharLength(text, pos);
        // Only the rejected byte is skipped, so the bytes after a bad lead are checked again on
        // their own: a truncated E2 82 at the end yields two replacement characters, and "A\x01B"
        // becomes "A", U+FFFD, "B".
        if (length == 0)
        {
            out += kReplacement;
            ++pos;
            continue;
        }
        out.append(text, pos, length);
        pos += length;
    }
    return out;
}

// Same rule and stepping as XmlSafeText, so the offset matches its first replacement; "ab\x01"
// gives 2.
std::size_t FindUnsafeXmlByte(const std::string& text)
{
    for (std::size_t pos = 0; pos < text.size();)
    {
        const std::size_t length = XmlCharLength(text, pos);
        if (length == 0)
            return pos;
        pos += length;
    }
    return std::string::npos;
}

// Only data is rewritten, not keys, so element and attribute names pass unchanged.
void MakeXmlSafe(boost::property_tree::ptree& tree)
{
    tree.data() = XmlSafeText(tree.data());
    for (auto& child : tree)
        MakeXmlSafe(child.second);
}

} // namespace Quarvel
