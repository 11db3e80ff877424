/*
 * Tests the XDD reader against fixture files and against small files written at run time. It
 * compares a full read of base.xdd field by field, checks the log trail and the one-line reason
 * each broken file produces, and checks what a NodeDescription still holds after a failed read. It
 * also pins down the hex and decimal conversions the reader uses. LogCapture gathers log output
 * while it lives, and ContainsInOrder checks that the expected pieces appear in that order.
 * Numbers are turned into decimal text, so one string comparison covers text and numeric fields
 * alike.
 */
#include "device/xddmodel.h"
#include "device/xddreader.h"
#include "device/xmllookup.h"
#include "logcapture.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Quarvel;

namespace {

const std::string kFixtures = QUARVEL_DEVICE_FIXTURES;
// Ends in "/" so that broken file names can be appended directly.
const std::string kBroken = kFixtures + "/broken/";

// Pairs a label with the value the reader produced and the expected text. Numbers go through N
// first, so every comparison is between strings.
struct Field
{
    const char* name;
    std::string actual;
    std::string expected;
};

// Uses EXPECT, not ASSERT, so every field is compared and each mismatch names its label.
void ExpectFields(const std::vector<Field>& fields)
{
    for (const Field& f : fields)
        EXPECT_EQ(f.actual, f.expected) << f.name;
}

// Widens the value to 64 bits before to_string. For example, N(0x1006) gives "4102", so
// expectations written as N(0x1006) compare decimal text with decimal text.
std::string N(std::uint64_t value) { return std::to_string(value); }

} // namespace

TEST(XddReader, ReadsEveryPartOfTheFixtureAsWritten)
{
    NodeDescription node;
    ASSERT_TRUE(node.GenerateDescription(kFixtures + "/base.xdd"));
    const DeviceDescription& d = node.deviceDescription;
    const ProfileBodyDevice& body = d.profileBodyDevice;
    const auto& objects = d.applicationLayer.objects;
    // The sizes are asserted before any references are taken, so objects[3], deviceInterfaces[1]
    // and ranges[1] below are all in range.
    ASSERT_EQ(objects.size(), 5u);
    ASSERT_EQ(objects[3].subObjects.size(), 3u);
    ASSERT_EQ(body.deviceInterfaces.size(), 2u);
    ASSERT_EQ(d.applicationLayer.dynamicChannels.size(), 1u);
    ASSERT_EQ(d.applicationLayer.interfaces.size(), 1u);
    ASSERT_EQ(d.applicationLayer.interfaces[0].ranges.size(), 2u);
    const _dynamicChannel& ch = d.applicationLayer.dynamicChannels[0];
    const _ifrange& r0 = d.applicationLayer.interfaces[0].ranges[0];
    const _ifrange& r1 = d.applicationLayer.interfaces[0].ranges[1];
    const auto& gen = d.networkManagement.generalFeatureValues;
    const auto& cn = d.networkManagement.cnFeatureValues;

    // The rows spell out the reader's rules. Indices go through hex parsing and accept "1000",
    // "0x1006" and a trailing h. Fields read as decimal give 0 for "0x07", matching the
    // DecimalLookUpTable row. subNumber "300" also gives 0, as "256" does for uint8 in that table.
    // Text fields keep the file's text, or "" where the element, attribute or en label is absent.
    // Features are keyed by attribute name.
    ExpectFields({
        // Headers: inner blanks collapse, absent elements and non-numbers give "" and 0.
        {"device profileName", d.deviceProfileHeader.profileName, "Fixture device"},
        {"device profileClassID", d.deviceProfileHeader.profileClassID, "Device"},
        {"device profileSource", d.deviceProfileHeader.profileSource, ""},
        {"device iso15745Part", N(d.deviceProfileHeader.iso15745Part), "4"},
        {"device iso15745Edition", N(d.deviceProfileHeader.iso15745Edition), "0"},
        {"device profileTechnology", d.deviceProfileHeader.profileTechnology, "Powerlink"},
        {"comm profileClassID", d.communicationProfileHeader.profileClassID, "CommunicationNetwork"},
        {"comm profileTechnology", d.communicationProfileHeader.profileTechnology, ""},
        // File attributes and identity.
        {"fileName", body.fileName, "base.xdd"},
        {"fileCreator", body.fileCreator, "Fixture"},
        {"fileCreationDate", body.fileCreationDate, "2026-01-02"},
        {"fileCreationTime (never filled)", body.fileCreationTime, ""},
        {"fileModificationDate", body.fileModificationDate, "2026-01-03"},
        {"fileVersion", body.fileVersion, "7"},
        {"vendorName", body.vendorName, "Fixture Vendor"},
        {"vendorID", body.vendorID, "0x0000ABCD"},
        {"deviceFamily (en, not en-US)", body.deviceFamily, "Family"},
        {"productName", body.productName, "Fixture CN"},
        {"productID", body.productID, "0x1234"},
        {"productText (no en label)", body.productText, ""},
        {"versionSW (first SW)", body.versionSW, "1.2"},
        {"versionHW", body.versionHW, "HW 1"},
        {"versionFW (value in attribute only)", body.versionFW, ""},
        {"deviceIF uniqueID", body.deviceInterfaces[0].uniqueID, "IF_A"},
        {"deviceIF type", body.deviceInterfaces[0].type, "Bus"},
        {"deviceIF maxModules", N(body.deviceInterfaces[0].maxModules), "8"},
        {"deviceIF unusedSlots", body.deviceInterfaces[0].unusedSlots, "false"},
        {"deviceIF moduleAddressing", body.deviceInterfaces[0].moduleAddressing, "manual"},
        {"deviceIF multipleModules", body.deviceInterfaces[0].multipleModules, "true"},
        {"deviceIF maxModules not a number", N(body.deviceInterfaces[1].maxModules), "0"},
        // Objects: index forms, decimal look-ups.
        {"obj0 index", N(objects[0].index), N(0x1000)},
        {"obj0 indexText", objects[0].indexText, "1000"},
        {"obj0 defaultValue", objects[0].defaultValue, "0x000F0191"},
        {"obj0 PDOmapping", objects[0].PDOmapping, "no"},
        {"obj0 subNumber 0x07", N(objects[0].subNumber), "0"},
        {"obj1 index 0x-form", N(objects[1].index), N(0x1006)},
        {"obj1 indexText", objects[1].indexText, "0x1006"},
        {"obj1 objectType with blanks", N(objects[1].objectType), "7"},
        {"obj1 subNumber with blanks", N(objects[1].subNumber), "7"},
        {"obj1 lowLimit", objects[1].lowLimit, "400"},
        {"obj1 highLimit", objects[1].highLimit, "100000"},
        {"obj1 accessType", objects[1].accessType, "rw"},
        {"obj1 actualValue", objects[1].actualValue, "10000"},
        {"obj1 denotation", objects[1].denotation, "cycle"},
        {"obj1 objFlags", objects[1].objFlags, "0x0001"},
        {"obj2 index h-suffix", N(objects[2].index), N(0x1F82)},
        {"obj2 objectType 0x07", N(objects[2].objectType), "0"},
        {"obj2 subNumber 300", N(objects[2].subNumber), "0"},
        {"obj3 subNumber", N(objects[3].subNumber), "5"},
        {"sub0 subIndex", N(objects[3].subObjects[0].subIndex), "0"},
        {"sub1 subIndex", N(objects[3].subObjects[1].subIndex), "1"},
        {"sub1 subIndexText", objects[3].subObjects[1].subIndexText, "1"},
        {"sub1 defaultValue", objects[3].subObjects[1].defaultValue, "0x0000ABCD"},
        {"sub2 subIndex 0x-form", N(objects[3].subObjects[2].subIndex), "2"},
        {"sub2 uniqueIDRef", objects[3].subObjects[2].uniqueIDRef, "P_1"},
        {"obj4 uniqueIDRef", objects[4].uniqueIDRef, "UID_PARAM"},
        {"obj4 accessType absent", objects[4].accessType, ""},
        // Dynamic channel.
        {"channel dataType", ch.dataType, "0005"},
        {"channel accessType", ch.accessType, "readOnly"},
        {"channel startIndex", N(ch.startIndex), N(0xA040)},
        {"channel endIndex", N(ch.endIndex), N(0xA04F)},
        {"channel endIndexText", ch.endIndexText, "0xA04F"},
        {"channel maxNumber", N(ch.maxNumber), "4032"},
        {"channel addressOffset", N(ch.addressOffset), N(0x0FC0)},
        {"channel objectType", N(ch.objectType), "7"},
        // Module management ranges; the non-range child is skipped.
        {"interface uniqueIDRef", d.applicationLayer.interfaces[0].uniqueIDRef, "IF_A"},
        {"range0 name", r0.name, "Inputs"},
        {"range0 baseIndex", N(r0.baseIndex), N(0x6000)},
        {"range0 maxIndex", N(r0.maxIndex), N(0x60FF)},
        {"range0 maxSubIndex", N(r0.maxSubIndex), N(0xFE)},
        {"range0 sortMode", r0.sortMode, "index"},
        {"range0 sortNumber", r0.sortNumber, "continuous"},
        {"range0 sortStep", N(r0.sortStep), "2"},
        {"range0 PDOMapping", r0.PDOMapping, "TPDO"},
        {"range1 baseIndex", N(r1.baseIndex), N(0x6100)},
        {"range1 maxIndex absent", N(r1.maxIndex), "0"},
        {"range1 maxIndexText absent", r1.maxIndexText, ""},
        {"range1 maxSubIndex", N(r1.maxSubIndex), "16"},
        {"range1 sortStep not a number", N(r1.sortStep), "0"},
        // Features keyed by attribute name exactly.
        {"general count", N(gen.size()), "4"},
        {"NMTCycleTimeMin", gen.at("NMTCycleTimeMin"), "400"},
        {"SDOServer", gen.at("SDOServer"), "true"},
        {"MN features absent", N(d.networkManagement.mnFeatureValues.size()), "0"},
        {"DLLCNFeatureMultiplex", cn.at("DLLCNFeatureMultiplex"), "true"},
    });
}

TEST(XddReader, WarnsAboutANonRangeChildAndGoesOn)
{
    // Created before the read, so every line the read logs is captured.
    LogCapture log;
    NodeDescription node;
    EXPECT_TRUE(node.GenerateDescription(kFixtures + "/base.xdd"));
    // The read goes on past the "note" child of rangeList: the warning comes after both profile
    // bodies were found, and GenerateDescription still returns true.
    EXPECT_TRUE(ContainsInOrder(log.Text(), {"Try to read " + kFixtures + "/base.xdd",
                                             "Found profile for ProfileBody_Device_Powerlink",
                                             "Found profile for ProfileBody_CommunicationNetwork_Powerlink_v2",
                                             "[WRN] child in \"rangeList\" not a range:\"note\""}));
    // The search text is the start of the exception lines in the broken-file trails below. Its
    // absence shows no parse step threw on this file.
    EXPECT_EQ(log.Text().find("Execption"), std::string::npos);
}

// One broken file with the log pieces its failed read must produce.
struct BrokenCase
{
    const char* file;
    std::vector<std::string> lines; // expected in this order; "@" stands for the file path
};

TEST(XddReader, BrokenFilesFailWithTheirLogTrail)
{
    // Most trails run from the innermost error outward. First comes the conversion message, for
    // example that hex "10000" is 65536 and exceeds the 16-bit range. Then comes one line per
    // enclosing parse function, with its node and child number, and last a summary carrying the
    // file path.
    const std::vector<BrokenCase> cases = {
        {"index_out_of_range.xdd",
         {"hex2str out of range \"10000\" => 0 != 65536",
          "Execption in ParseObjectList at node ObjectList at child: 1",
          "Execption in ParseApplicationLayer at node ApplicationLayers at child: 1", "out of range (@))"}},
        {"index_missing.xdd",
         {"stoll() invalid_argument; parsing \"\" what:\"stoll\"",
          "Execption in ParseObjectList at node ObjectList at child: 1", "stoll (@))"}},
        {"subindex_out_of_range.xdd",
         {"hex2str out of range \"100\" => 0 != 256", "Execption in ParseObjectList at node Object at child: 1",
          "Execption in ParseObjectList at node ObjectList at child: 1", "out of range (@))"}},
        {"range_without_baseindex.xdd",
         {"stoll() invalid_argument; parsing \"\" what:\"stoll\"",
          "Execption in ParseModuleManagement at node rangeList at child: 1",
          "Execption in ParseModuleManagement at node interfaceList at child: 1",
          "Execption in ParseApplicationLayer at node ApplicationLayers at child: 2", "stoll (@))"}},
        {"range_without_maxsubindex.xdd",
         {"stoll() invalid_argument", "Execption in ParseModuleManagement at node rangeList at child: 1",
          "stoll (@))"}},
        {"interface_without_uniqueidref.xdd",
         {"Execption in ParseModuleManagement at node interfaceList at child: 1", "Could not parse @ (",
          "No such node (<xmlattr>.uniqueIDRef)"}},
        {"channel_without_offset.xdd",
         {"stoll() invalid_argument", "Execption in ParseDynamicChannels at node DynamicChannels at child: 1",
          "stoll (@))"}},
        {"features_without_attributes.xdd",
         {"Execption in ParseNetworkManagement at node GeneralFeatures at child: 1", "Could not parse @ ("}},
        {"network_management_missing.xdd",
         {"Execption in ParseNetworkManagement at node  at child: 0", "Could not parse @ (",
          "ProfileBody.NetworkManagement"}},
        {"profile_header_missing.xdd", {"Could not parse @ (", "No such node (ProfileHeader)"}},
        {"version_without_versiontype.xdd",
         {"Execption in ParseProfileDeviceBody at node DeviceIdentity at child: 3", "Could not parse @ ("}},
        {"unsupported_profile.xdd", {"[ERR] Unsupported profileType ProfileBody_Foo"}},
        {"container_missing.xdd", {"Could not parse @ (", "ISO15745ProfileContainer"}},
        {"not_xml.xdd", {"Could not parse @ ("}},
        {"does_not_exist.xdd", {"Could not parse @ (", "failed opening file"}},
    };
    for (const BrokenCase& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = kBroken + c.file;
        std::vector<std::string> lines;
        // Each line is copied by value, so the "@" replacement leaves the case table unchanged.
        // Only the first "@" in a line is replaced.
        for (std::string line : c.lines) {
            const auto at = line.find('@');
            if (at != std::string::npos)
                line.replace(at, 1, path);
            lines.push_back(line);
        }
        // A fresh capture for each case, so each file's trail is searched on its own.
        LogCapture log;
        NodeDescription node;
        EXPECT_FALSE(node.GenerateDescription(path));
        EXPECT_TRUE(ContainsInOrder(log.Text(), lines));
    }
}

TEST(XddReader, FailedReadKeepsWhatWasReadAndNextReadStartsEmpty)
{
    NodeDescription node;
    // This file fails on its second profile body. The first body's file name is still in the model
    // afterwards.
    ASSERT_FALSE(node.GenerateDescription(kBroken + "unsupported_profile.xdd"));
    // The profile before the unsupported one was read, the one after it not.
    EXPECT_EQ(node.deviceDescription.profileBodyDevice.fileName, "kept.xdd");

    // The same node is reused. An empty fileName shows that "kept.xdd" from the previous read did
    // not carry over.
    ASSERT_FALSE(node.GenerateDescription(kBroken + "index_out_of_range.xdd"));
    EXPECT_EQ(node.deviceDescription.profileBodyDevice.fileName, "");
    // The object whose index failed stays in the list, half filled.
    ASSERT_EQ(node.deviceDescription.applicationLayer.objects.size(), 1u);
    EXPECT_EQ(node.deviceDescription.applicationLayer.objects[0].indexText, "10000");
    EXPECT_EQ(node.deviceDescription.applicationLayer.objects[0].name, "");
}

// The one-line reason a user sees for a file that cannot be imported: the
// XML error with its line, the missing element, the object and attribute.
TEST(XddReader, FailedReadSaysWhyInOneLine)
{
    // Each std::ofstream below is a temporary that closes at the end of its statement, so each
    // file is complete before the reads.
    const std::string dir = ScratchDir();
    const std::string empty = dir + "empty.xdd";
    const std::string binary = dir + "binary.xdd";
    const std::string truncated = dir + "truncated.xdd";
    const std::string other = dir + "other.xdd";
    std::ofstream(empty).flush();
    // The explicit length of 10 makes the embedded zero bytes part of the string; a plain literal
    // would end at the first zero.
    std::ofstream(binary, std::ios::binary) << std::string("\x7F" "ELF\x02\x01\x01\0\0\0", 10);
    // Cut off inside an opening tag on the fourth line, which is the line number the expected
    // reason names.
    std::ofstream(truncated) << "<?xml version=\"1.0\"?>\n<ISO15745ProfileContainer>\n  <ISO15745Profile>\n    <Profile";
    // Well-formed XML with a different root element.
    std::ofstream(other) << "<?xml version=\"1.0\"?>\n<ResultReport/>\n";
    const struct
    {
        std::string path;
        std::string reason;
    } cases[] = {
        {empty, "the file is empty: it holds no XML element"},
        {binary, "not readable as XML, line 1: "},
        {truncated, "not readable as XML, line 4: "},
        {other, "not a device description: the element ISO15745ProfileContainer is missing"},
        {kBroken + "does_not_exist.xdd", "cannot read the file: failed opening file"},
        {kBroken + "index_out_of_range.xdd", "attribute index is out of range (Object \"10000\")"},
        {kBroken + "index_missing.xdd", "attribute index is no hexadecimal number (Object \"\")"},
        {kBroken + "subindex_out_of_range.xdd", "attribute subIndex is out of range (Object \""},
        {kBroken + "range_without_baseindex.xdd", "attribute baseIndex is no hexadecimal number (at rangeList, child 1)"},
        {kBroken + "interface_without_uniqueidref.xdd",
         "required element or attribute \"<xmlattr>.uniqueIDRef\" is missing (at interfaceList, child 1)"},
        {kBroken + "profile_header_missing.xdd", "required element or attribute \"ProfileHeader\" is missing"},
        {kBroken + "unsupported_profile.xdd", "unsupported profile type \"ProfileBody_Foo\""},
    };
    // Each case gets a new node and an empty reason. The capture in the inner block ends before
    // the checks, so the log output it gathers stays out of the checks.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        NodeDescription node;
        std::string reason;
        bool read = true;
        {
            LogCapture log;
            read = ReadDescription(node, c.path, &reason);
        }
        EXPECT_FALSE(read);
        // Starts with the expected text; the parser's own words may follow.
        EXPECT_EQ(reason.substr(0, c.reason.size()), c.reason) << reason;
        // The reason must fit on one line with no newline, even when the parser's message is
        // appended.
        EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
    }

    // A good read leaves no reason behind.
    NodeDescription node;
    // Pre-filled, so the check shows that a successful read clears the reason and does not just
    // leave it untouched.
    std::string reason = "left over";
    EXPECT_TRUE(ReadDescription(node, kFixtures + "/base.xdd", &reason));
    EXPECT_EQ(reason, "");
}

// Each call must return a bool. An exception escaping ReadDescription would fail this test on its
// own.
TEST(XddReader, ReadDescriptionNeverThrows)
{
    NodeDescription node;
    EXPECT_TRUE(ReadDescription(node, kFixtures + "/base.xdd"));
    EXPECT_FALSE(ReadDescription(node, kBroken + "not_xml.xdd"));
    EXPECT_FALSE(ReadDescription(node, kBroken + "does_not_exist.xdd"));
    // A folder path, not a file, must give false.
    EXPECT_FALSE(ReadDescription(node, kFixtures)); // a folder
}

// log_error_stoi<T> reads hex text into T. It throws std::out_of_range when the value exceeds T,
// and std::invalid_argument when no digits are found.
TEST(XddReader, HexConversionTable)
{
    struct Row
    {
        const char* text;
        long long expected; // -1: out_of_range, -2: invalid_argument
    };
    // A "0x" or "0X" prefix, a trailing h and a leading blank are all accepted. "-1" counts as out
    // of range, not invalid. "h" alone has no digits. Seventeen F's overflow even before the
    // 16-bit limit applies.
    const Row u16[] = {{"1000", 0x1000}, {"0x1000", 0x1000}, {"0X1000", 0x1000}, {"1000h", 0x1000},
                       {" 1f82", 0x1F82}, {"FFFF", 0xFFFF},   {"10000", -1},     {"-1", -1},
                       {"", -2},          {"h", -2},           {"FFFFFFFFFFFFFFFFF", -1}};
    for (const Row& r : u16) {
        SCOPED_TRACE(r.text);
        if (r.expected == -1)
            EXPECT_THROW(log_error_stoi<std::uint16_t>(r.text), std::out_of_range);
        else if (r.expected == -2)
            EXPECT_THROW(log_error_stoi<std::uint16_t>(r.text), std::invalid_argument);
        else
            EXPECT_EQ(log_error_stoi<std::uint16_t>(r.text), r.expected);
    }
    // The limit follows T: "FF" fits uint8_t but "100", which is 256, does not; "FFFFFFFF" fits
    // uint32_t but "100000000" does not.
    EXPECT_EQ(log_error_stoi<std::uint8_t>("FF"), 0xFF);
    EXPECT_THROW(log_error_stoi<std::uint8_t>("100"), std::out_of_range);
    EXPECT_EQ(log_error_stoi<std::uint32_t>("FFFFFFFF"), 0xFFFFFFFFu);
    EXPECT_THROW(log_error_stoi<std::uint32_t>("100000000"), std::out_of_range);
}

TEST(XddReader, EmptyContainerAndSingleProfileReadAsEmptyParts)
{
    const std::string dir = ScratchDir();
    struct Row
    {
        const char* name;
        const char* xml;
    };
    // An empty container, and a container holding a stray child plus a device profile only, must
    // both read successfully.
    const Row rows[] = {
        {"empty.xdd", "<ISO15745ProfileContainer/>"},
        {"device_only.xdd",
         "<ISO15745ProfileContainer><other/><ISO15745Profile><ProfileHeader/>"
         "<ProfileBody xsi:type=\"ProfileBody_Device_Powerlink\" fileName=\"d\"/></ISO15745Profile>"
         "</ISO15745ProfileContainer>"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = dir + r.name;
        FILE* f = fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(r.xml, f);
        // Closed before the read, so the text is on disk when GenerateDescription opens the file.
        fclose(f);
        NodeDescription node;
        EXPECT_TRUE(node.GenerateDescription(path));
        // Parts that no profile body supplied stay empty rather than failing the read.
        EXPECT_TRUE(node.deviceDescription.applicationLayer.objects.empty());
        EXPECT_TRUE(node.deviceDescription.networkManagement.generalFeatureValues.empty());
        EXPECT_EQ(node.deviceDescription.communicationProfileHeader.profileClassID, "");
    }
}

TEST(XddReader, DecimalLookUpTable)
{
    struct Row
    {
        const char* text;
        long long asU8, asU32, asI32;
    };
    // Decimal<T> returns 0, never throws, for text it cannot take as a decimal T. Surrounding
    // blanks, leading zeros and a single "+" are accepted. Hex forms, inner blanks, lone or
    // doubled signs, and values outside T give 0. For example, "256" is 0 for uint8 but 256 for
    // uint32 and int32, and "-1" is -1 only for int32.
    const Row rows[] = {
        {"7", 7, 7, 7},       {" 7 ", 7, 7, 7},   {"\t7\n", 7, 7, 7},    {"007", 7, 7, 7},
        {"+7", 7, 7, 7},      {"0x07", 0, 0, 0},  {"7h", 0, 0, 0},       {"4 5", 0, 0, 0},
        {"", 0, 0, 0},        {"-", 0, 0, 0},     {"+-7", 0, 0, 0},      {"-1", 0, 0, -1},
        {"255", 255, 255, 255}, {"256", 0, 256, 256}, {"4294967295", 0, 4294967295LL, 0},
        {"2147483648", 0, 2147483648LL, 0}, {"-2147483648", 0, 0, -2147483648LL},
        {"99999999999999999999", 0, 0, 0},
    };
    for (const Row& r : rows) {
        boost::property_tree::ptree element;
        element.put("<xmlattr>.v", r.text);
        EXPECT_EQ(XmlLookup::Decimal<std::uint8_t>(element, "<xmlattr>.v"), r.asU8) << '"' << r.text << '"';
        EXPECT_EQ(XmlLookup::Decimal<std::uint32_t>(element, "<xmlattr>.v"), r.asU32) << '"' << r.text << '"';
        EXPECT_EQ(XmlLookup::Decimal<std::int32_t>(element, "<xmlattr>.v"), r.asI32) << '"' << r.text << '"';
    }
    // A missing attribute gives 0 from Decimal and "" from Text, without throwing.
    boost::property_tree::ptree empty;
    EXPECT_EQ(XmlLookup::Decimal<std::uint32_t>(empty, "<xmlattr>.v"), 0u);
    EXPECT_EQ(XmlLookup::Text(empty, "<xmlattr>.v"), "");
}
