// The data files the program ships: the MN's XDD, the reference dictionary and
// the OD test lists, and the simulated device's XDD the tests run against.
#include "device/objectdictionary.h"
#include "device/xddlookup.h"
#include "device/xddmodel.h"

#include <boost/property_tree/xml_parser.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

using namespace Quarvel;
namespace fs = std::filesystem;

namespace {

// Both folders come from build-time macros. Every path in this file is one of them plus "/" and a
// file name.
const std::string kData = QUARVEL_DATA_DIR;
const std::string kSimDir = QUARVEL_SIMCN_DIR;

// One expected row for ExpectObjects. The strings are compared with the text the reader stored, so
// "0007", "rw" and "0x00000000" must match the file's spelling exactly, not a parsed value.
struct Expect
{
    const char* index;
    const char* subIndex; // nullptr: the object itself
    const char* dataType;
    const char* accessType;
    const char* defaultValue;
};

// For each row, ExpectObjects finds the object with FindObject and, when a sub-index is given, the
// sub-object with FindSubObject. It then points three string pointers at whichever level was
// chosen, so one set of comparisons serves both. An ASSERT in this void helper returns from the
// helper only: a missing object ends the remaining rows of this call, but the calling test goes
// on.
void ExpectObjects(const std::vector<Object>& objects, const std::vector<Expect>& rows)
{
    for (const Expect& e : rows) {
        // Labels each failure with index and sub-index, for example "1F81/01", or "1000/-" for an
        // object-level row.
        SCOPED_TRACE(std::string(e.index) + "/" + (e.subIndex ? e.subIndex : "-"));
        const Object* object = FindObject(objects, e.index);
        ASSERT_NE(object, nullptr);
        // Starts at the object's own fields; the block below moves the pointers to the sub-object
        // when the row names one.
        const std::string* dataType = &object->dataType;
        const std::string* accessType = &object->accessType;
        const std::string* defaultValue = &object->defaultValue;
        if (e.subIndex) {
            const _subObject* sub = FindSubObject(*object, e.subIndex);
            ASSERT_NE(sub, nullptr);
            dataType = &sub->dataType;
            accessType = &sub->accessType;
            defaultValue = &sub->defaultValue;
        }
        EXPECT_EQ(*dataType, e.dataType);
        EXPECT_EQ(*accessType, e.accessType);
        // A null defaultValue skips this comparison. An empty string "" still demands an empty
        // default, as the rows for 1C09/01 and 1F22/01 do.
        if (e.defaultValue) {
            EXPECT_EQ(*defaultValue, e.defaultValue);
        }
    }
}

// Shape rules every object list we write keeps: upper-case 4-digit indices and
// 2-digit sub-indices, a data type on every value, sub-index 0 counting a
// record's entries, no index twice.
void ExpectWellFormedList(const std::vector<Object>& objects)
{
    // Keyed by the numeric index, so two objects whose texts differ but parse to the same number
    // still count as a repeat; insert's second is false on the repeat.
    std::set<std::uint16_t> seen;
    for (const Object& o : objects) {
        SCOPED_TRACE(o.indexText);
        EXPECT_TRUE(seen.insert(o.index).second) << "index twice";
        // Exactly four characters, all from upper-case hex digits. Text such as "1a00" or "0x1A00"
        // fails here even though the reader would parse it.
        EXPECT_EQ(o.indexText.size(), 4u);
        EXPECT_EQ(o.indexText.find_first_not_of("0123456789ABCDEF"), std::string::npos);
        // An object with no sub-objects must have objectType 7 and a four-character data type of
        // its own. It then skips the sub-object rules below.
        if (o.subObjects.empty()) {
            EXPECT_EQ(o.objectType, 7);
            EXPECT_EQ(o.dataType.size(), 4u);
            continue;
        }
        // The subNumber the reader took from the file must equal the number of sub-objects
        // actually listed; for example, three listed entries need subNumber 3.
        EXPECT_EQ(o.subNumber, o.subObjects.size());
        for (const _subObject& s : o.subObjects) {
            EXPECT_EQ(s.subIndexText.size(), 2u) << s.subIndexText;
            EXPECT_EQ(s.dataType.size(), 4u) << s.subIndexText;
        }
        // front() is reached only with at least one sub-object, because the empty case continued
        // above. The first listed entry must be sub-index 0.
        const _subObject& count = o.subObjects.front();
        EXPECT_EQ(count.subIndex, 0);
        // Only objectType 9 has this check. Sub-index 0's default must count the entries after it:
        // a record listing sub-indices 00 to 04 holds five sub-objects, so its default must be
        // "4".
        if (o.objectType == 9) {
            EXPECT_EQ(count.defaultValue, std::to_string(o.subObjects.size() - 1));
        }
    }
}

} // namespace

TEST(ShippedData, MnDescriptionReadsWithItsObjectsFeaturesAndChannels)
{
    NodeDescription mn;
    // GenerateDescription returns false when the file cannot be read. ASSERT stops the test there,
    // since every later check reads from d.
    ASSERT_TRUE(mn.GenerateDescription(kData + "/00000000_POWERLINK_CiA302-4_MN.xdd"));
    const DeviceDescription& d = mn.deviceDescription;
    EXPECT_EQ(d.profileBodyDevice.vendorID, "0x00000000");
    EXPECT_EQ(d.profileBodyDevice.productName, "Quarvel MN device");
    EXPECT_EQ(d.profileBodyDevice.fileName, "00000000_POWERLINK_CiA302-4_MN.xdd");
    EXPECT_EQ(d.profileBodyDevice.versionSW, "PLK V1.0.0");
    EXPECT_EQ(d.communicationProfileHeader.profileClassID, "CommunicationNetwork");
    // Shape rules run on the whole list first. The rows below then sample values, and a row with
    // default "" demands that the file leave that default empty.
    ExpectWellFormedList(d.applicationLayer.objects);
    ExpectObjects(d.applicationLayer.objects, {
                                                  {"1000", nullptr, "0007", "ro", "0x00000000"},
                                                  {"1006", nullptr, "0007", "rw", "0"},
                                                  {"1008", nullptr, "0009", "ro", "Quarvel MN device"},
                                                  {"1018", "03", "0007", "ro", "0x00020007"},
                                                  {"1300", nullptr, "0007", "rw", "15000"},
                                                  {"1427", "01", "0005", "rw", "0"},
                                                  {"1A27", "00", "0005", "rw", "0"},
                                                  {"1C09", "01", "0007", "rw", ""},
                                                  {"1C14", nullptr, "0007", "rw", "100000"},
                                                  {"1C17", "FE", "0007", "rw", "15"},
                                                  {"1E40", "05", "0007", "rw", "0xC0A864FE"},
                                                  {"1F22", "01", "000F", "rw", ""},
                                                  {"1F80", nullptr, "0007", "rw", "0x00000800"},
                                                  {"1F81", "00", "0005", "rw", "254"},
                                                  {"1F81", "01", "0007", "rw", "0x00000000"},
                                                  {"1F82", nullptr, "0007", "ro", "0x00000367"},
                                                  {"1F89", "04", "0007", "rw", "5000000"},
                                                  {"1F8A", "02", "0007", "rw", "100000"},
                                                  {"1F8B", "01", "0006", "rw", "36"},
                                                  {"1F8D", "01", "0006", "rw", "36"},
                                                  {"1F8E", "00", "0005", "const", "254"},
                                                  {"1F92", "01", "0007", "rw", "25000"},
                                                  {"1F98", "08", "0006", "rw", "300"},
                                                  {"1F9F", "04", "000F", "rw", ""},
                                              });
    // The MN sets nothing by itself: no actual values anywhere.
    for (const Object& o : d.applicationLayer.objects) {
        // Every object and every sub-object must have an empty actual value.
        EXPECT_EQ(o.actualValue, "") << o.indexText;
        for (const _subObject& s : o.subObjects)
            EXPECT_EQ(s.actualValue, "") << o.indexText << "/" << s.subIndexText;
    }

    const auto& channels = d.applicationLayer.dynamicChannels;
    // The count is asserted first because front() and back() are used below. Channels are checked
    // by position, so the order in the file matters.
    ASSERT_EQ(channels.size(), 18u);
    EXPECT_EQ(channels.front().startIndex, 0xA000u);
    EXPECT_EQ(channels.front().endIndex, 0xA00Fu);
    EXPECT_EQ(channels.front().accessType, "readOnly");
    EXPECT_EQ(channels.back().startIndex, 0xA8C0u);
    EXPECT_EQ(channels.back().accessType, "readWriteOutput");
    EXPECT_EQ(channels.back().dataType, "001B");

    const auto& nm = d.networkManagement;
    // at() throws std::out_of_range when a feature name is missing; gtest reports that as a
    // failure of this test.
    EXPECT_EQ(nm.generalFeatureValues.at("DLLFeatureMN"), "true");
    EXPECT_EQ(nm.generalFeatureValues.at("SDOServer"), "true");
    EXPECT_EQ(nm.mnFeatureValues.at("PDOTPDOChannels"), "40");
    EXPECT_EQ(nm.mnFeatureValues.at("NMTMNSoC2PReq"), "1000");
    // The MN file fills only the general and MN maps; nothing lands in cnFeatureValues.
    EXPECT_TRUE(nm.cnFeatureValues.empty());
    // Only names of the configurator's feature tables, each in its own section.
    EXPECT_EQ(nm.generalFeatureValues.count("PDOTPDOChannels"), 0u);
}

TEST(ShippedData, ReferenceDictionaryAnswersLookUps)
{
    // ResetForTesting with a file list loads the dictionary into a store that gi(), IsValid and
    // the static look-ups all read. The store is shared across tests, so the no-argument call at
    // the end of this test undoes the load.
    ObjectDictionary::ResetForTesting({kData + "/ObjectDictionary.xml"});
    // A failed load stops here with one failure, instead of one failure per row below.
    ASSERT_FALSE(ObjectDictionary::gi().empty());
    ASSERT_TRUE(ObjectDictionary::IsValid());
    ExpectWellFormedList(ObjectDictionary::gi());
    // The reference holds only indices 0x1000 to 0x1FFF. This is why the look-up of 0x2000 further
    // down must give nullptr.
    for (const Object& o : ObjectDictionary::gi())
        EXPECT_TRUE(o.index >= 0x1000 && o.index <= 0x1FFF) << o.indexText;

    struct Row
    {
        std::uint16_t index;
        int subIndex; // -1: the object
        const char* dataType;
        const char* accessType;
    };
    // A subIndex of -1 goes to GetObjectByIndex, and 0 to 254 goes to GetSubObject. For example,
    // {0x1600, 254, "001B", "rw"} checks sub-index 0xFE of 0x1600.
    const Row rows[] = {
        {0x1000, -1, "0007", "const"}, {0x1001, -1, "0005", "ro"},   {0x1003, 0, "0005", "rw"},
        {0x1003, 1, "000F", "ro"},     {0x1006, -1, "0007", "rw"},   {0x1008, -1, "0009", "const"},
        {0x1010, 1, "0007", "rw"},     {0x1011, 2, "0007", "rw"},    {0x1018, 1, "0007", "const"},
        {0x1018, 4, "0007", "const"},  {0x1020, 2, "0007", "rw"},    {0x1030, 5, "000A", "const"},
        {0x1300, -1, "0007", "rw"},    {0x1400, 1, "0005", "rw"},    {0x14FF, 2, "0005", "rw"},
        {0x1600, 0, "0005", "rw"},     {0x1600, 254, "001B", "rw"},  {0x1800, 2, "0005", "rw"},
        {0x1A03, 1, "001B", "rw"},     {0x1C0B, 3, "0007", "rw"},    {0x1C0D, 2, "0007", "ro"},
        {0x1C14, -1, "0007", "rw"},    {0x1E40, 2, "0402", "ro"},    {0x1F82, -1, "0007", "const"},
        {0x1F83, -1, "0005", "const"}, {0x1F8C, -1, "0005", "ro"},   {0x1F93, 1, "0005", "ro"},
        {0x1F98, 1, "0006", "const"},  {0x1F98, 4, "0006", "rw"},    {0x1F98, 5, "0006", "rw"},
        {0x1F98, 8, "0006", "rw"},     {0x1F99, -1, "0007", "rw"},   {0x1F9A, -1, "0009", "rw"},
        {0x1F9E, -1, "0005", "rw"},
    };
    for (const Row& r : rows) {
        // std::hex stays set on the message, so the sub-index prints in hex too: row {0x1600, 254}
        // shows as "1600/fe".
        SCOPED_TRACE(testing::Message() << std::hex << r.index << "/" << r.subIndex);
        if (r.subIndex < 0) {
            const Object* o = ObjectDictionary::GetObjectByIndex(r.index);
            ASSERT_NE(o, nullptr);
            EXPECT_EQ(o->dataType, r.dataType);
            EXPECT_EQ(o->accessType, r.accessType);
        } else {
            // Only reached with subIndex 0 to 254, because negative values took the branch above;
            // the uint8_t cast therefore keeps the value.
            const _subObject* s = ObjectDictionary::GetSubObject(r.index, static_cast<std::uint8_t>(r.subIndex));
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->dataType, r.dataType);
            EXPECT_EQ(s->accessType, r.accessType);
        }
    }
    // Sub-indices 1, 4, 5 and 8 of 0x1F98 are found above. Sub-index 10 must give nullptr, so a
    // missing entry yields null, not a failure or a neighbouring entry.
    EXPECT_EQ(ObjectDictionary::GetSubObject(0x1F98, 10), nullptr);
    EXPECT_EQ(ObjectDictionary::GetObjectByIndex(0x2000), nullptr);
    ObjectDictionary::ResetForTesting();
}

// Every entry of every OD test list we ship must be in the reference
// dictionary with a data type; an entry without one ends the test run.
TEST(ShippedData, EveryTestListEntryIsInTheReferenceWithADataType)
{
    // Loaded first, because every test-list entry is looked up through the static ObjectDictionary
    // functions.
    ObjectDictionary::ResetForTesting({kData + "/ObjectDictionary.xml"});
    ASSERT_TRUE(!ObjectDictionary::gi().empty());
    int lists = 0;
    // Every .xml file in the data folder is read. Only those whose root is SdoTransferTestArgs are
    // counted and checked.
    for (const auto& file : fs::directory_iterator(kData)) {
        if (file.path().extension() != ".xml")
            continue;
        boost::property_tree::ptree doc;
        // read_xml throws on a file that is not well-formed XML, so a broken list fails the test
        // instead of being skipped.
        boost::property_tree::read_xml(file.path().string(), doc);
        const auto root = doc.get_child_optional("SdoTransferTestArgs");
        if (!root)
            continue;
        ++lists;
        SCOPED_TRACE(file.path().filename().string());
        // Parses "first-last" hex text; for example, "1600-1603" gives first 0x1600 and last
        // 0x1603. With no dash, or with either half unreadable, it returns false and leaves first
        // 1 above last 0, so a loop over the pair runs zero times.
        auto range = [](const std::string& text, std::uint32_t& first, std::uint32_t& last) {
            const auto dash = text.find('-');
            const auto a = ParseHexNumber(text.substr(0, dash));
            const auto b = dash == std::string::npos ? std::nullopt : ParseHexNumber(text.substr(dash + 1));
            first = a.value_or(1);
            last = b.value_or(0);
            return a && b;
        };
        // Only the four entry kinds named below are checked; any other child of the root is
        // ignored.
        for (const auto& child : *root) {
            const auto& a = child.second;
            const std::string name = child.first;
            if (name != "XddObject" && name != "XddSubObject" && name != "XddSubObjectRange"
                && name != "XddObjectSubObjectRange")
                continue;
            std::uint32_t i0 = 0, i1 = 0, s0 = 0, s1 = 0;
            // XddObjectSubObjectRange takes an index range and a sub-index range. XddObject takes
            // an index only, XddSubObject an index and one sub-index, and XddSubObjectRange an
            // index and a sub-index range.
            if (name == "XddObjectSubObjectRange") {
                ASSERT_TRUE(range(a.get("<xmlattr>.indexRange", ""), i0, i1)) << name;
            } else {
                const auto index = ParseHexNumber(a.get("<xmlattr>.index", ""), 0xFFFF);
                ASSERT_TRUE(index.has_value()) << name;
                i0 = i1 = *index;
            }
            if (name == "XddSubObject") {
                const auto sub = ParseHexNumber(a.get("<xmlattr>.subIndex", ""), 0xFF);
                ASSERT_TRUE(sub.has_value()) << name;
                s0 = s1 = *sub;
            } else if (name != "XddObject") {
                ASSERT_TRUE(range(a.get("<xmlattr>.subIndexRange", ""), s0, s1)) << name;
            }
            // The counters are 32-bit, so a range that ends at 0xFFFF or 0xFF still ends the loop.
            // With uint16_t or uint8_t counters, i <= last would always hold, because the counter
            // wraps to 0. The casts below narrow each counter only for the look-up.
            for (std::uint32_t i = i0; i <= i1; ++i) {
                if (name == "XddObject") {
                    const Object* o = ObjectDictionary::GetObjectByIndex(static_cast<std::uint16_t>(i));
                    // An XddObject entry needs just the object with a non-empty data type. Its
                    // sub-objects are not visited.
                    EXPECT_TRUE(o && !o->dataType.empty()) << std::hex << i;
                    continue;
                }
                for (std::uint32_t s = s0; s <= s1; ++s) {
                    const _subObject* so = ObjectDictionary::GetSubObject(static_cast<std::uint16_t>(i),
                                                                         static_cast<std::uint8_t>(s));
                    EXPECT_TRUE(so && !so->dataType.empty()) << std::hex << i << "/" << s;
                }
            }
        }
    }
    ObjectDictionary::ResetForTesting();
    // The reset above runs before this skip, because GTEST_SKIP returns. A data folder with no
    // lists reports the test as skipped, not as passed.
    if (lists == 0)
        GTEST_SKIP() << "no OD test lists under data/ yet";
}

// The simulated device's XDD, which the simulator answers from, reads into the
// model with the values the file holds, and its communication objects agree
// with the reference dictionary on their data types.
TEST(ShippedData, SimulatedDeviceDescriptionReadsIntoTheModel)
{
    NodeDescription cn;
    // The simulated device's file comes from its own folder, not the data folder.
    ASSERT_TRUE(cn.GenerateDescription(kSimDir + "/simcn.xdd"));
    const DeviceDescription& d = cn.deviceDescription;
    const ProfileBodyDevice& body = d.profileBodyDevice;
    EXPECT_EQ(body.vendorName, "Quarvel");
    EXPECT_EQ(body.vendorID, "0x00000123");
    EXPECT_EQ(body.productName, "quarvel-simcn");
    EXPECT_EQ(body.productID, "0x00005143");
    EXPECT_EQ(body.deviceFamily, "Simulated controlled node");
    EXPECT_EQ(body.versionSW, "1.00");
    EXPECT_EQ(body.fileName, "simcn.xdd");
    EXPECT_EQ(d.communicationProfileHeader.profileClassID, "CommunicationNetwork");
    // The shape rules also hold for the device file. In the rows below, a manufacturer object at
    // 2000 is checked as well.
    ExpectWellFormedList(d.applicationLayer.objects);
    ExpectObjects(d.applicationLayer.objects, {
                                                  {"1000", nullptr, "0007", "ro", "0x000F0191"},
                                                  {"1003", "00", "0005", "rw", "0"},
                                                  {"1006", nullptr, "0007", "rw", "40000"},
                                                  {"1010", "01", "0007", "rw", "1"},
                                                  {"1018", "01", "0007", "ro", "0x00000123"},
                                                  {"1018", "02", "0007", "ro", "0x00005143"},
                                                  {"1A00", "01", "001B", "rw", "0x0000000000000000"},
                                                  {"1F82", nullptr, "0007", "const", "0x00000065"},
                                                  {"1F83", nullptr, "0005", "const", "0x20"},
                                                  {"1F98", "04", "0006", "rw", "36"},
                                                  {"1F98", "08", "0006", "rw", "300"},
                                                  {"1F9A", nullptr, "0009", "rw", "quarvel-simcn"},
                                                  {"2000", nullptr, "000F", "rw", "0x0102030405060708"},
                                              });
    const Object* cycle = FindObject(d.applicationLayer.objects, "1006");
    ASSERT_NE(cycle, nullptr);
    // The limits are kept as the file's text, not as numbers. They match the NMTCycleTimeMin and
    // NMTCycleTimeMax features checked below.
    EXPECT_EQ(cycle->lowLimit, "1000");
    EXPECT_EQ(cycle->highLimit, "100000");
    EXPECT_TRUE(d.applicationLayer.dynamicChannels.empty());
    const auto& nm = d.networkManagement;
    EXPECT_EQ(nm.generalFeatureValues.at("NMTCycleTimeMin"), "1000");
    EXPECT_EQ(nm.generalFeatureValues.at("NMTCycleTimeMax"), "100000");
    EXPECT_EQ(nm.generalFeatureValues.at("SDOServer"), "true");
    EXPECT_EQ(nm.cnFeatureValues.at("NMTCNSoC2PReq"), "1000");
    // A CN file fills the general and CN maps only.
    EXPECT_TRUE(nm.mnFeatureValues.empty());

    // Loaded after the model checks, because only this comparison needs the reference. Objects
    // above 0x1FFF, such as 2000, are outside it and are skipped.
    ObjectDictionary::ResetForTesting({kData + "/ObjectDictionary.xml"});
    for (const Object& o : d.applicationLayer.objects) {
        if (o.index > 0x1FFF)
            continue;
        SCOPED_TRACE(o.indexText);
        const Object* ref = ObjectDictionary::GetObjectByIndex(o.index);
        // ASSERT stops the test at the first communication object the reference lacks, rather than
        // reading through a null pointer.
        ASSERT_NE(ref, nullptr) << "not in the reference dictionary";
        EXPECT_EQ(o.dataType, ref->dataType);
        for (const _subObject& s : o.subObjects) {
            // Sub-objects are matched by number. Every sub-index the device lists must exist in
            // the reference with the same data type.
            const _subObject* refSub = ObjectDictionary::GetSubObject(o.index, s.subIndex);
            ASSERT_NE(refSub, nullptr) << s.subIndexText << " not in the reference dictionary";
            EXPECT_EQ(s.dataType, refSub->dataType) << s.subIndexText;
        }
    }
    // Clears the shared store so that later tests start without this dictionary.
    ObjectDictionary::ResetForTesting();
}
