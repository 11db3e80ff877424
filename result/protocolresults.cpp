/*
 * Writes the results of the NMT command, PRes and IdentResponse checks into report XML and reads
 * them back. Each ToXML hands WriteResult a callback that fills the result's type element. The
 * callback first offers keptDetail to WriteKept and, when that returns true, builds nothing from
 * live data. Each FromXML hands ReadResult the name of its detail element and &keptDetail, so a
 * result read from a stored report can be written out again. The IdentResponse check compares the
 * expected and received frames byte by byte, driven by a table of field offsets.
 */
#include "result/protocolresults.h"

#include <cstring>
#include <iterator>

#include "result/convert.h"
#include "stack/common/ami.h"

namespace Quarvel
{

namespace
{

void PutAttr(boost::property_tree::ptree& element, const char* name, const std::string& value)
{
    // Every attribute name in this file goes through XmlAttrPrefix, so all of them share one
    // prefix.
    element.put(XmlAttrPrefix + name, value);
}

} // namespace

// --- NMT command ---------------------------------------------------------

NmtCommandResult::~NmtCommandResult() = default;

bool NmtCommandResult::ToXML(boost::property_tree::ptree& testResults) const
{
    return WriteResult(testResults, XmlRepNmtCmdTestResult, [this](boost::property_tree::ptree& type) {
        // When WriteKept returns true, live data is not written as well.
        if (WriteKept(type, XmlRepNmtStateInfo, keptDetail))
            return;
        // Written also when no record was ever set: reports always carried it.
        boost::property_tree::ptree info;
        PutAttr(info, "sentNmtStateCmd", Convert::XMLGetNmtCommandState(nmtInfo.sentNmtCommand));
        PutAttr(info, "expectedNmtState", Convert::XMLGetNmtCNState(nmtInfo.expectedState));
        PutAttr(info, "actualNmtState", Convert::XMLGetNmtCNState(nmtInfo.actualState));
        PutAttr(info, "expectedStateChangeCycleCount", XmlDecSigned(nmtInfo.expectedCycles));
        PutAttr(info, "actualStateChangeCycleCount", XmlDecSigned(nmtInfo.actualCycles));
        // The error code is written as eight hexadecimal digits.
        PutAttr(info, "errorCode", XmlHex(nmtInfo.errorCode, 8));
        type.add_child(XmlRepNmtStateInfo, info);
    });
}

bool NmtCommandResult::FromXML(const boost::property_tree::ptree& node)
{
    return ReadResult(node, XmlRepNmtCmdTestResult, MakePlainError, XmlRepNmtStateInfo, &keptDetail);
}

// --- PRes ----------------------------------------------------------------

PollResponseResult::~PollResponseResult() = default;

void PollResponseResult::AddResponseFrames(const PollResponseInfo& info)
{
    // Keeps its own copy and replaces any earlier one. If this is never called, no PRes info is
    // written.
    frames = std::make_unique<PollResponseInfo>(info);
}

// frame must not be null.
void PollResponseResult::FrameToXML(const PResFrameInfo* frame, boost::property_tree::ptree& element)
{
    PutAttr(element, "srcNodeId", XmlDecSigned(frame->srcNodeId));
    PutAttr(element, "dstNodeId", XmlDecSigned(frame->dstNodeId));
    PutAttr(element, "EN", XmlBool(frame->EN));
    PutAttr(element, "MS", XmlBool(frame->MS));
    PutAttr(element, "messageType", Convert::XMLGetMessageType(frame->messageType));
    PutAttr(element, "nmtState", Convert::XMLGetNmtCNState(frame->nmtState));
    PutAttr(element, "priority", XmlDec(frame->priority));
    PutAttr(element, "RD", XmlBool(frame->RD));
    PutAttr(element, "RS", XmlDec(frame->RS));
    PutAttr(element, "size", XmlDec(frame->size));
}

bool PollResponseResult::ToXML(boost::property_tree::ptree& testResults) const
{
    return WriteResult(testResults, XmlRepPRespCheckTestResult, [this](boost::property_tree::ptree& type) {
        // Without kept detail or frames, no info element is written at all.
        if (WriteKept(type, XmlRepPRespInfo, keptDetail) || !frames)
            return;
        boost::property_tree::ptree actual, expected, info;
        FrameToXML(&frames->received, actual);
        FrameToXML(&frames->expected, expected);
        info.add_child("ActualPResFrame", actual);
        info.add_child("ExpectedPResFrame", expected);
        type.add_child(XmlRepPRespInfo, info);
    });
}

bool PollResponseResult::FromXML(const boost::property_tree::ptree& node)
{
    return ReadResult(node, XmlRepPRespCheckTestResult, MakePlainError, XmlRepPRespInfo, &keptDetail);
}

// --- IdentResponse ---------------------------------------------------------

namespace
{

enum class FieldFormat { State, Dec, Hex8, Ip, Text };

// Compared fields in report order; offsets within the service data.
struct IdentField
{
    unsigned offset;
    unsigned width;
    FieldFormat format;
    // When null, only the received value is written.
    const char* expectedName; // null: received value only
    const char* actualName;
    // When set, the field is written because the received value is not zero, not because it
    // differs.
    bool receivedNonZero;     // written whenever the received value is not 0
};

// Offsets and widths index the raw bytes of tIdentResponse. Widths 1, 2 and 4 are read as
// little-endian numbers, and the 32-byte field as text.
const IdentField kIdentFields[] = {
    {2, 1, FieldFormat::State, nullptr, "actualNmtState", false},
    {4, 1, FieldFormat::Dec, "expectedEplVersion", "actualEplVersion", false},
    {10, 2, FieldFormat::Dec, "expectedMtu", "actualMtu", false},
    {12, 2, FieldFormat::Dec, "expectedPollInSize", "actualPollInSize", false},
    {14, 2, FieldFormat::Dec, "expectedPollOutSize", "actualPollOutSize", false},
    {16, 4, FieldFormat::Dec, "expectedPResTime", "actualPResTime", false},
    {22, 4, FieldFormat::Hex8, "expectedDeviceType", "actualDeviceType", false},
    {26, 4, FieldFormat::Hex8, "expectedVendorId", "actualVendorId", false},
    {30, 4, FieldFormat::Hex8, "expectedProductCode", "actualProductCode", false},
    {34, 4, FieldFormat::Hex8, "expectedRevisionNr", "actualRevisionNr", false},
    // Application software date and time, under the names reports always used.
    {58, 4, FieldFormat::Hex8, nullptr, "actualVerifyConfigDate", true},
    {62, 4, FieldFormat::Hex8, nullptr, "actualVerifyConfigTime", true},
    {66, 4, FieldFormat::Ip, "expectedInetAddress", "actualInetAddress", false},
    {70, 4, FieldFormat::Ip, "expectedSubnetMask", "actualSubnetMask", false},
    {78, 32, FieldFormat::Text, "expectedHostname", "actualHostname", false},
};

// The feature flags are a 32-bit little-endian word at this offset. Only its low 16 bits have
// names.
constexpr unsigned kFeatureFlagsOffset = 6;

// The index is the bit number: flags 0x6 set bits 1 and 2, giving SDO_BY_UDPIP and SDO_BY_ASND.
const char* const kFeatureNames[16] = {
    "ISOCHRONOUS", "SDO_BY_UDPIP", "SDO_BY_ASND", "SDO_BY_PDO",
    "NMT_INFO_SERVICE", "EXTENDED_NMT_STATE_COMMANDS", "DYNAMIC_PDO_MAPPING", "NMT_SERVICE_BY_UDPIP",
    "CONFIGURATION_MANAGER", "MULTIPLEXED_ACCESS", "NODEID_SETUP_BY_SW", "MN_BASIC_ETHERNET_MODE",
    "ROUTING_TYPE1_SUPPORT", "ROUTING_TYPE2_SUPPORT", "SDO_READ_WRITE_ALL_BYINDEX",
    "SDO_READ_WRITE_MULTIPLE_PARAMETER_BYINDEX"};

std::uint64_t FieldValue(const std::uint8_t* data, const IdentField& field)
{
    switch (field.width)
    {
    case 1: return data[field.offset];
    case 2: return ami_getUint16Le(data + field.offset);
    default: return ami_getUint32Le(data + field.offset);
    }
}

std::string FieldText(const std::uint8_t* data, const IdentField& field)
{
    // A text field has no numeric value, so none is read.
    const std::uint64_t value = field.format == FieldFormat::Text ? 0 : FieldValue(data, field);
    switch (field.format)
    {
    case FieldFormat::State: return Convert::XMLGetNmtCNState(static_cast<std::uint8_t>(value));
    case FieldFormat::Dec: return XmlDec(value);
    case FieldFormat::Hex8: return XmlHex(value, 8);
    case FieldFormat::Ip: return Convert::GetIPString(static_cast<std::uint32_t>(value));
    case FieldFormat::Text:
    {
        // Up to the first zero octet; a field without one gives all 32 characters.
        const char* text = reinterpret_cast<const char*>(data + field.offset);
        const void* zero = std::memchr(text, 0, field.width);
        // "node" followed by a zero octet gives "node". Without a zero octet, all 32 bytes are
        // taken.
        return std::string(text, zero ? static_cast<const char*>(zero) - text : field.width);
    }
    }
    // Reached only by a format value outside the enum.
    return std::string();
}

bool FieldDiffers(const std::uint8_t* a, const std::uint8_t* b, const IdentField& field)
{
    // A raw byte comparison, so bytes after a hostname's zero octet count too. Two hostnames that
    // print the same can still differ.
    return std::memcmp(a + field.offset, b + field.offset, field.width) != 0;
}

} // namespace

IdentResponseCheckResult::IdentResponseCheckResult()
{
    // With both frames zeroed, ToXML before AddInfo finds no difference and no non-zero received
    // field, so it writes no info element.
    std::memset(&expectedResponse, 0, sizeof expectedResponse);
    std::memset(&receivedResponse, 0, sizeof receivedResponse);
}

IdentResponseCheckResult::~IdentResponseCheckResult() = default;

void IdentResponseCheckResult::AddInfo(const tIdentResponse* received, const tIdentResponse* expected)
{
    // Both pointers must refer to complete tIdentResponse objects: sizeof bytes are copied from
    // each.
    std::memcpy(&receivedResponse, received, sizeof receivedResponse);
    std::memcpy(&expectedResponse, expected, sizeof expectedResponse);
}

boost::property_tree::ptree IdentResponseCheckResult::FeaturesToXML(unsigned int flags)
{
    boost::property_tree::ptree tree;
    // Only bits 0 to 15 are examined. Higher bits of flags produce nothing.
    for (unsigned bit = 0; bit < std::size(kFeatureNames); ++bit)
    {
        if ((flags & (1u << bit)) == 0)
            continue;
        boost::property_tree::ptree flag;
        PutAttr(flag, "type", kFeatureNames[bit]);
        tree.add_child("FeatureFlag", flag);
    }
    return tree;
}

bool IdentResponseCheckResult::ToXML(boost::property_tree::ptree& testResults) const
{
    return WriteResult(testResults, XmlRepIRespCheckTestResult, [this](boost::property_tree::ptree& type) {
        if (WriteKept(type, XmlRepIRespInfo, keptDetail))
            return;
        // Byte views, so the table offsets apply directly.
        const auto* expected = reinterpret_cast<const std::uint8_t*>(&expectedResponse);
        const auto* received = reinterpret_cast<const std::uint8_t*>(&receivedResponse);

        boost::property_tree::ptree info;
        for (const IdentField& field : kIdentFields)
        {
            // Example: an expected PResTime of 1000 against a received 2000 writes
            // expectedPResTime="1000" and actualPResTime="2000". A non-zero received configuration
            // date writes actualVerifyConfigDate in eight hex digits whatever was expected.
            const bool write = field.receivedNonZero ? FieldValue(received, field) != 0
                                                     : FieldDiffers(expected, received, field);
            if (!write)
                continue;
            if (field.expectedName)
                PutAttr(info, field.expectedName, FieldText(expected, field));
            PutAttr(info, field.actualName, FieldText(received, field));
        }
        const std::uint32_t expectedFlags = ami_getUint32Le(expected + kFeatureFlagsOffset);
        const std::uint32_t receivedFlags = ami_getUint32Le(received + kFeatureFlagsOffset);
        // Both flag lists are written only when the whole words differ, and each list names every
        // set flag, not just the differing ones.
        if (expectedFlags != receivedFlags)
        {
            info.add_child("ExpectedFeatureFlags", FeaturesToXML(expectedFlags));
            info.add_child("ActualFeatureFlags", FeaturesToXML(receivedFlags));
        }
        // Nothing differing means no info element.
        if (!info.empty())
            type.add_child(XmlRepIRespInfo, info);
    });
}

bool IdentResponseCheckResult::FromXML(const boost::property_tree::ptree& node)
{
    return ReadResult(node, XmlRepIRespCheckTestResult, MakePlainError, XmlRepIRespInfo, &keptDetail);
}

} // namespace Quarvel
