// Names and value formats of the report XML document.
//
// All code addresses the document through these property-tree paths; an
// attribute path is "<xmlattr>." plus the attribute name. Numbers are written
// by hand-made formatting rather than through the property tree's stream
// translator, so the global locale (digit grouping) never reaches the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <boost/property_tree/ptree.hpp>

namespace Quarvel
{

extern const std::string XmlRepRoot;
extern const std::string XmlAttrPrefix;
extern const std::string XmlAttrCreationDateTime;
extern const std::string XmlAttrCreator;
extern const std::string XmlAttrFilenname;
extern const std::string XmlRepDevice;
extern const std::string XmlRepDeviceVendor;
extern const std::string XmlRepDeviceProduct;
extern const std::string XmlRepDeviceVendorAttrName;
extern const std::string XmlRepDeviceVendorAttrID;
extern const std::string XmlRepDeviceProductAttrName;
extern const std::string XmlRepDeviceProductAttrID;
extern const std::string XmlRepDeviceProductAttrSW;
extern const std::string XmlRepDeviceProductAttrHW;
extern const std::string XmlRepDeviceProductAttrFW;
extern const std::string XmlRepDeviceProductAttrSerNo;
extern const std::string XmlRepXDD;
extern const std::string XmlRepXDDAttrFilename;
extern const std::string XmlRepXDDAttrFileCreationDate;
extern const std::string XmlRepXDDAttrFileModifyDate;
extern const std::string XmlRepXDDAttrFileVersion;
extern const std::string XmlRepTestEnvironment;
extern const std::string XmlRepQuarvel;
extern const std::string XmlRepQuarvelAttrVersion;
extern const std::string XmlRepPLSpec;
extern const std::string XmlRepPLSpecAttrVersion;
extern const std::string XmlRepPLSpecAttrDate;
extern const std::string XmlRepTSpec;
extern const std::string XmlRepTSpecAttrVersion;
extern const std::string XmlRepTSpecAttrDate;
extern const std::string XmlRepMN;
extern const std::string XmlRepMNAttrType;
extern const std::string XmlRepMNAttrVersion;
extern const std::string XmlRepMNAttrDate;
extern const std::string XmlRepMNAttrCycletime;
// Optional: the MN threads that ran without real-time priority.
extern const std::string XmlRepMNAttrNoRtPriority;
extern const std::string XmlRepTResults;
extern const std::string XmlRepCTResult;
extern const std::string XmlRepCTResultAttrClassName;
extern const std::string XmlRepCTResultAttrTestGroup;
extern const std::string XmlRepCTResultAttrReturnCode;
extern const std::string XmlRepCTResultAttrTestState;
// Optional: why the run control cancelled the result, and the run's end
// noted on a result that kept its verdict. Older reports lack them.
extern const std::string XmlRepCTResultAttrCancelReason;
extern const std::string XmlRepCTResultAttrCancelDetail;
extern const std::string XmlRepCTResultAttrRunEndNote;
// Optional: how many enabled tests the run left unrun, and why.
extern const std::string XmlRepRunEnd;
extern const std::string XmlRepRunEndAttrEnabled;
extern const std::string XmlRepRunEndAttrNotRun;
extern const std::string XmlRepRunEndAttrCause;
extern const std::string XmlRepDefaultTestResult;
extern const std::string XmlRepExternalTestResult;
extern const std::string XmlRepGenericTestResult;
extern const std::string XmlRepIRespCheckTestResult;
extern const std::string XmlRepNmtCmdTestResult;
extern const std::string XmlRepPRespCheckTestResult;
extern const std::string XmlRepSDOTransferTestResult;
extern const std::string XmlRepIRespInfo;
extern const std::string XmlRepNmtStateInfo;
extern const std::string XmlRepPRespInfo;
extern const std::string XmlRepConformanceTestError;
extern const std::string XmlRepErrorDescription;
extern const std::string XmlRepFailedOdEntryList;
extern const std::string XmlRepFailedOdEntry;
extern const std::string XmlRepSdoTransferError;
extern const std::string XmlRepCTEAttrID;
extern const std::string XmlRepEDDescription;
extern const std::string XmlRepEDAttrSeverity;
extern const std::string XmlRepEDAttrType;
extern const std::string XmlRepEDAttrLanguage;

// Lower-case hexadecimal, zero-filled to at least `digits`, no prefix.
std::string XmlHex(std::uint64_t value, int digits);
// Plain decimal, no grouping.
std::string XmlDec(std::uint64_t value);
std::string XmlDecSigned(std::int64_t value);
const char* XmlBool(bool value);

// One entry of a code-to-text table.
template <typename Code>
struct NamedCode
{
    Code code;
    const char* text;
};

// Text of a code; null when the table has no entry.
template <typename Code, std::size_t N>
const char* TextOf(const NamedCode<Code> (&table)[N], Code code)
{
    for (const NamedCode<Code>& entry : table)
        if (entry.code == code)
            return entry.text;
    return nullptr;
}

// Code of a text (exact, case-sensitive); false when the table has no entry.
template <typename Code, std::size_t N>
bool CodeOf(const NamedCode<Code> (&table)[N], const std::string& text, Code& code)
{
    for (const NamedCode<Code>& entry : table)
        if (text == entry.text)
        {
            code = entry.code;
            return true;
        }
    return false;
}

// Copy of an element read from a report for writing back unchanged. Reports
// are read without trimming (long texts keep their line feeds), so the
// indentation between child elements arrives as element text; it is dropped
// here, or every import and export would add another layer of it.
boost::property_tree::ptree KeepElement(const boost::property_tree::ptree& element);

// Texts that come from the device (host names, string values) may hold bytes
// that are no UTF-8 or control characters XML cannot carry even escaped; each
// such byte or broken sequence becomes U+FFFD so the file stays well-formed.
std::string XmlSafeText(const std::string& text);
// Offset of the first byte XmlSafeText would replace; npos when there is none.
std::size_t FindUnsafeXmlByte(const std::string& text);
// The same for every text and attribute value of a tree.
void MakeXmlSafe(boost::property_tree::ptree& tree);

} // namespace Quarvel
