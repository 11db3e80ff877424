// Reading OD test lists, completing them from the reference dictionary and
// from the device, and the accessors' fallbacks.
#include "device/logcapture.h"
#include "device/network.h"
#include "device/objectdictionary.h"
#include "device/odtestobjects.h"
#include "device/tempdir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace Quarvel;

namespace {

// The simulated device description. Network::SetCNDescription loads it, and the cycle-time test
// reads it as text and edits a copy.
const std::string kSimXdd = std::string(QUARVEL_SIMCN_DIR) + "/simcn.xdd";

// The temporary ofstream is closed at the end of its statement, so the file is complete before the
// path is returned. Writing under the same name again replaces the earlier file.
std::string WriteScratch(const std::string& name, const std::string& text)
{
    const std::string path = ScratchDir() + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
    return path;
}

// Wraps the given elements in the SdoTransferTestArgs root element that the list reader expects.
std::string List(const std::string& children)
{
    return "<?xml version=\"1.0\"?>\n<SdoTransferTestArgs>\n" + children + "</SdoTransferTestArgs>\n";
}

// A small reference dictionary with the cases the completion has to handle.
const char* const kReference = R"(<?xml version="1.0"?>
<ISO15745ProfileContainer><ISO15745Profile>
<ProfileHeader><ProfileClassID>CommunicationNetwork</ProfileClassID></ProfileHeader>
<ProfileBody><ApplicationLayers><ObjectList>
<Object index="1006" objectType="7" dataType="0007" accessType="rw" defaultValue="0"/>
<Object index="1F98" objectType="9" subNumber="6">
  <SubObject subIndex="00" objectType="7" dataType="0005" accessType="const" defaultValue="5"/>
  <SubObject subIndex="01" objectType="7" dataType="0006" accessType="const"/>
  <SubObject subIndex="02" objectType="7" dataType="0006" accessType="const"/>
  <SubObject subIndex="04" objectType="7" dataType="0006" accessType="rw" lowLimit="36" highLimit="1490" defaultValue="36"/>
  <SubObject subIndex="05" objectType="7" dataType="0006" accessType="rw" lowLimit="36" highLimit="1490" defaultValue="36"/>
</Object>
<Object index="2000" objectType="7" dataType="0006" accessType="rw" defaultValue="5"/>
<Object index="2001" objectType="7" dataType="0003" accessType="rw"/>
<Object index="2002" objectType="7" dataType="0007" accessType="ro" lowLimit="0x10" highLimit="010"/>
<Object index="2003" objectType="9" subNumber="1">
  <SubObject subIndex="00" objectType="7" dataType="001B" accessType="rw" defaultValue="1"/>
</Object>
<Object index="2004" objectType="7" dataType="0001" accessType="rw"/>
</ObjectList></ApplicationLayers></ProfileBody>
</ISO15745Profile></ISO15745ProfileContainer>
)";

// SetUp installs kReference as the reference dictionary. TearDown resets both the dictionary and
// the cached test lists. Without the second reset, a later test would get the list already cached
// by an earlier one.
class ODTestObjectsTest : public testing::Test
{
protected:
    void SetUp() override { ObjectDictionary::ResetForTesting({WriteScratch("reference.xml", kReference)}); }
    void TearDown() override
    {
        ObjectDictionary::ResetForTesting();
        ObjectDictionary::ResetTestListsForTesting();
    }
};

struct Expected
{
    std::uint16_t index;
    std::uint8_t subIndex;
    bool isSubObject;
};

// The size is checked with ASSERT first, so the index loop never reads past the list's end.
void ExpectEntries(const ODTestObjects& list, const std::vector<Expected>& expected)
{
    ASSERT_EQ(list.entries.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list.entries[i]->index, expected[i].index);
        EXPECT_EQ(list.entries[i]->subIndex, expected[i].subIndex);
        EXPECT_EQ(list.entries[i]->isSubObject, expected[i].isSubObject);
    }
}

// Fills the four text fields that Object and _subObject share. The builders below then add the
// index or sub-index.
template <typename T>
T DeviceValue(const std::string& access, const std::string& def, const std::string& low, const std::string& high)
{
    T value;
    value.accessType = access;
    value.defaultValue = def;
    value.lowLimit = low;
    value.highLimit = high;
    return value;
}

Object DeviceObject(std::uint16_t index, const std::string& access, const std::string& def,
                     const std::string& low = "", const std::string& high = "")
{
    auto o = DeviceValue<Object>(access, def, low, high);
    o.index = index;
    return o;
}

_subObject DeviceSub(std::uint8_t subIndex, const std::string& access, const std::string& def,
                     const std::string& low = "", const std::string& high = "")
{
    auto s = DeviceValue<_subObject>(access, def, low, high);
    s.subIndex = subIndex;
    return s;
}

} // namespace

// XddObject always gives sub-index 0 as a non-sub-object, even when a subIndex is written. Ranges
// expand whether or not the reference holds the sub-index, and 1F98/3 is included. An object
// sub-range goes index by index, then sub-index by sub-index. A start above the end gives a valid,
// empty list. Other elements and comments are skipped. An index has leading spaces trimmed and
// keeps its low 16 bits, so 11006 becomes 1006.
TEST_F(ODTestObjectsTest, ElementsExpandToEntriesInFileOrder)
{
    const struct
    {
        const char* name;
        const char* children;
        std::vector<Expected> entries;
    } cases[] = {
        {"object", "<XddObject index=\"1006\"/><XddObject index=\"0x1006\" subIndex=\"05\"/>",
         {{0x1006, 0, false}, {0x1006, 0, false}}},
        {"sub-object", "<XddSubObject index=\"1F98\" subIndex=\"0x04\"/>", {{0x1F98, 4, true}}},
        {"sub-range", "<XddSubObjectRange index=\"1F98\" subIndexRange=\"1-8\"/>",
         {{0x1F98, 1, true}, {0x1F98, 2, true}, {0x1F98, 3, true}, {0x1F98, 4, true},
          {0x1F98, 5, true}, {0x1F98, 6, true}, {0x1F98, 7, true}, {0x1F98, 8, true}}},
        {"object-sub-range", "<XddObjectSubObjectRange indexRange=\"1600-1601\" subIndexRange=\"0-1\"/>",
         {{0x1600, 0, true}, {0x1600, 1, true}, {0x1601, 0, true}, {0x1601, 1, true}}},
        {"empty range", "<XddSubObjectRange index=\"1F98\" subIndexRange=\"5-2\"/>", {}},
        {"others skipped", "<!-- note --><Foo index=\"1\"/><XddObject index=\" 2000\"/>", {{0x2000, 0, false}}},
        {"low 16 bits", "<XddObject index=\"11006\"/>", {{0x1006, 0, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ODTestObjects list;
        // Every row writes expand.xml again, and each row gets a new list object.
        ASSERT_TRUE(list.GenerateList(WriteScratch("expand.xml", List(c.children))));
        EXPECT_TRUE(list.valid);
        ExpectEntries(list, c.entries);
    }
}

// The ten entries are the 8 from the range, then one per XddObject. Entry 7 is the range's last
// entry and carries the range's valueToWrite. Entry 7 has no cmpDefValueToActValue attribute and
// still compares. Entry 9 has an empty attribute and compares as well, so only non-empty text
// switches comparison off.
TEST_F(ODTestObjectsTest, TheRangeLineAndTheFlagsAreTakenAsWritten)
{
    LogCapture log;
    ODTestObjects list;
    ASSERT_TRUE(list.GenerateList(WriteScratch("flags.xml", List(
        "<XddSubObjectRange index=\"1F98\" subIndexRange=\"1-8\" valueToWrite=\"0x10\"/>"
        "<XddObject index=\"2000\" cmpDefValueToActValue=\"true\"/>"
        "<XddObject index=\"2000\" cmpDefValueToActValue=\"\"/>"))));
    EXPECT_TRUE(ContainsInOrder(log.Text(), {"[OD]", "try to create '1F98' with 8 subobjects"}));
    ASSERT_EQ(list.entries.size(), 10u);
    EXPECT_EQ(list.entries[7]->valueToWrite, "0x10");
    EXPECT_TRUE(list.entries[7]->cmpDefValueToActValue);
    EXPECT_FALSE(list.entries[8]->cmpDefValueToActValue); // any text, "true" too, turns it off
    EXPECT_TRUE(list.entries[9]->cmpDefValueToActValue);
}

// Any bad element fails the whole file. Entries parsed before it are dropped too, as the "no
// index" row shows with 2000 ahead of it. Ranges are read as hexadecimal, so "0-100" ends at 0x100
// = 256, past the largest 8-bit sub-index. "0-FFFFFFFF" is refused in the same way.
TEST_F(ODTestObjectsTest, UnreadableFilesFailWithTheirLogLineAndLeaveNoEntries)
{
    const struct
    {
        const char* name;
        std::string text;
        const char* line;
    } cases[] = {
        {"no index", List("<XddObject index=\"2000\"/><XddObject/>"), "Could not parse index string ''"},
        {"index text", List("<XddObject index=\"zz\"/>"), "Could not parse index string 'zz'"},
        {"sub-index", List("<XddSubObject index=\"2000\" subIndex=\"x\"/>"), "Could not parse subIndex string 'x'"},
        {"range without dash", List("<XddSubObjectRange index=\"1F98\" subIndexRange=\"52\"/>"),
         "Could not parse subIndexRange string '52'"},
        {"range start", List("<XddSubObjectRange index=\"1F98\" subIndexRange=\"x1-5\"/>"),
         "Could not parse subIndexRange string 'x1-5'"},
        {"range end", List("<XddSubObjectRange index=\"1F98\" subIndexRange=\"1-\"/>"),
         "Could not parse subIndexRange string '1-'"},
        {"index range", List("<XddObjectSubObjectRange indexRange=\"1600\" subIndexRange=\"0-1\"/>"),
         "Could not parse indexRange string '1600'"},
        // A range that would make billions of entries is refused, not expanded.
        {"huge index range", List("<XddObjectSubObjectRange indexRange=\"0-FFFFFFFF\" subIndexRange=\"0-1\"/>"),
         "Could not parse indexRange string '0-FFFFFFFF'"},
        {"huge sub range", List("<XddSubObjectRange index=\"1F98\" subIndexRange=\"0-100\"/>"),
         "Could not parse subIndexRange string '0-100'"},
        {"no root", "<?xml version=\"1.0\"?><Other/>", "Could not parse"},
        {"malformed", "<SdoTransferTestArgs><XddObject", "Could not parse"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = WriteScratch("bad.xml", c.text);
        LogCapture log;
        ODTestObjects list;
        EXPECT_FALSE(list.GenerateList(path));
        EXPECT_FALSE(list.valid);
        EXPECT_TRUE(list.entries.empty());
        EXPECT_TRUE(ContainsInOrder(log.Text(), {"Try to read " + path, c.line}));
    }
    // A file that does not exist logs an error with its path in parentheses, and no "Could not
    // parse" line.
    LogCapture log;
    ODTestObjects list;
    const std::string missing = ScratchDir() + "missing.xml";
    EXPECT_FALSE(list.GenerateList(missing));
    EXPECT_TRUE(ContainsInOrder(log.Text(), {"[ERR]", "(" + missing + "))"}));
}

// WriteObjects.xml in the first folder fails on its third element, so the second folder's file is
// used. None of the first file's two good entries survive. ReadObjects.xml is in neither folder.
// Both folders are tried, and the accessor still returns a list, invalid and empty. That same list
// is then kept for the rest of the run.
TEST_F(ODTestObjectsTest, AccessorsFallBackOnceAndKeepTheirList)
{
    // The first folder's file dies after two entries; the second folder's is
    // read and holds only its own entry.
    const std::string first = ScratchDir() + "first/";
    const std::string second = ScratchDir() + "second/";
    WriteScratch("first/WriteObjects.xml", List("<XddObject index=\"2000\"/><XddObject index=\"2001\"/><XddObject/>"));
    WriteScratch("second/WriteObjects.xml", List("<XddObject index=\"2002\"/>"));
    ObjectDictionary::ResetTestListsForTesting({first, second});
    ODTestObjects* write = ObjectDictionary::WriteODTestObjects();
    ASSERT_NE(write, nullptr);
    EXPECT_TRUE(write->valid);
    ExpectEntries(*write, {{0x2002, 0, false}});

    LogCapture log;
    ODTestObjects* read = ObjectDictionary::ReadODTestObjects();
    ASSERT_NE(read, nullptr);
    EXPECT_FALSE(read->valid);
    EXPECT_TRUE(read->entries.empty());
    EXPECT_TRUE(ContainsInOrder(log.Text(), {"Try to read " + first + "ReadObjects.xml",
                                             "Try to read " + second + "ReadObjects.xml",
                                             "failed to parse ReadObjects.xml"}));
    // Not read again in this run, even once the file is there.
    WriteScratch("first/ReadObjects.xml", List("<XddObject index=\"2000\"/>"));
    LogCapture again;
    // The same pointer comes back and nothing is logged. The cached list is not rebuilt, even
    // though a readable file now exists.
    EXPECT_EQ(ObjectDictionary::ReadODTestObjects(), read);
    EXPECT_FALSE(read->valid);
    EXPECT_EQ(again.Text().find("Try to read"), std::string::npos);
}

// Entries take data type, access, default and limits from the reference. The type codes are read
// as hexadecimal, so "001B" is 0x1B. With no limits given, the high limit follows from the type:
// 0xFFFF, all ones for 64 bits, or 1 for 0x0001. A signed type gets no maximum. Index 3000 and
// 2003/1 are not in the reference, so they stay unset with zeros.
TEST_F(ODTestObjectsTest, EntriesTakeTypeAccessDefaultAndLimitsFromTheReference)
{
    ODTestObjects list;
    ASSERT_TRUE(list.GenerateList(WriteScratch("ref.xml", List(
        "<XddObject index=\"2000\"/><XddObject index=\"2001\"/><XddObject index=\"2002\"/>"
        "<XddSubObject index=\"2003\" subIndex=\"0\"/><XddObject index=\"2004\"/>"
        "<XddObject index=\"3000\"/><XddSubObject index=\"2003\" subIndex=\"1\"/>"))));
    const struct
    {
        bool exists;
        std::uint32_t dataType;
        const char* access;
        const char* def;
        std::uint64_t low;
        std::uint64_t high;
    } expected[] = {
        {true, 6, "rw", "5", 0, 0xFFFF},
        {true, 3, "rw", "", 0, 0}, // no maximum for a signed type
        {true, 7, "ro", "", 16, 8}, // "0x10" hexadecimal, "010" octal
        {true, 0x1B, "rw", "1", 0, 0xFFFFFFFFFFFFFFFFull},
        {true, 1, "rw", "", 0, 1},
        {false, 0, "", "", 0, 0},
        {false, 0, "", "", 0, 0},
    };
    ASSERT_EQ(list.entries.size(), std::size(expected));
    for (std::size_t i = 0; i < list.entries.size(); ++i) {
        SCOPED_TRACE(i);
        const FailedOdEntry& e = *list.entries[i];
        EXPECT_EQ(e.existsInSpecXdd, expected[i].exists);
        EXPECT_EQ(e.dataType, expected[i].dataType);
        EXPECT_EQ(e.specAccessType, expected[i].access);
        EXPECT_EQ(e.specDefaultValue, expected[i].def);
        EXPECT_EQ(e.specLowLimit, expected[i].low);
        EXPECT_EQ(e.specHighLimit, expected[i].high);
    }

    // Without a reference no list is valid.
    ObjectDictionary::ResetForTesting({ScratchDir() + "no_reference.xml"});
    ODTestObjects other;
    EXPECT_FALSE(other.GenerateList(WriteScratch("ref2.xml", List("<XddObject index=\"2000\"/>"))));
    EXPECT_FALSE(other.valid);
    EXPECT_FALSE(other.PostProcessTestObjects());
}

// Entry order is 1F98/1, 1F98/2, 1F98/4, 1F98/5, 2000, 2003, 2003/7, 2002. The device's access,
// default and limits replace the reference values. Any limit the device leaves empty comes from
// the reference or the type. For the 2003 object entry, the values of the device's sub-object 0
// are used, not those of the object.
TEST_F(ODTestObjectsTest, DeviceValuesOverrideForOneUpdateOnly)
{
    ODTestObjects list;
    ASSERT_TRUE(list.GenerateList(WriteScratch("device.xml", List(
        "<XddSubObjectRange index=\"1F98\" subIndexRange=\"1-2\"/>"
        "<XddSubObjectRange index=\"1F98\" subIndexRange=\"4-5\"/>"
        "<XddObject index=\"2000\"/><XddObject index=\"2003\"/><XddSubObject index=\"2003\" subIndex=\"7\"/>"
        "<XddObject index=\"2002\"/>"))));
    Network network;
    // The network gets the simulated device description before it is handed to UpdateTestObjects.
    ASSERT_TRUE(network.SetCNDescription(kSimXdd));

    std::vector<Object> device;
    Object timing = DeviceObject(0x1F98, "", "");
    timing.subObjects = {DeviceSub(1, "const", "100"), DeviceSub(2, "const", "0x80"),
                         DeviceSub(4, "rw", "36", "36", "256"), DeviceSub(5, "rw", "40", "", "")};
    // 1F98/1 in the device has the default 100. That is the cap the 1F98/5 row expects for a high
    // limit the device does not give.
    device.push_back(timing);
    device.push_back(DeviceObject(0x2000, "ro", "7", "1", "0x20"));
    Object record = DeviceObject(0x2003, "rw", "9", "", "");
    record.subObjects = {DeviceSub(0, "ro", "3", "2", "4")};
    device.push_back(record);
    list.UpdateTestObjects(device, network);
    ASSERT_TRUE(list.valid);

    const struct
    {
        bool exists;
        bool indexExists;
        const char* access;
        const char* def;
        std::uint64_t low;
        std::uint64_t high;
    } first[] = {
        {true, true, "const", "100", 0, 0xFFFF},
        {true, true, "const", "0x80", 0, 0xFFFF},
        {true, true, "rw", "36", 36, 256}, // the device's own high limit wins over the cap
        {true, true, "rw", "40", 36, 100}, // capped by the device's 0x1F98/1
        {true, true, "ro", "7", 1, 0x20},
        {true, true, "ro", "3", 2, 4},     // sub-object 0 wins over the object
        {false, true, "", "", 0, 0}, // in neither the reference nor the device
        {false, false, "ro", "", 16, 8},
    };
    ASSERT_EQ(list.entries.size(), std::size(first));
    for (std::size_t i = 0; i < list.entries.size(); ++i) {
        SCOPED_TRACE(i);
        const FailedOdEntry& e = *list.entries[i];
        EXPECT_EQ(e.existsInDeviceXdd, first[i].exists);
        EXPECT_EQ(e.indexExistsInDeviceXdd, first[i].indexExists);
        EXPECT_EQ(e.odAccessType, first[i].access);
        EXPECT_EQ(e.defaultValue, first[i].def);
        EXPECT_EQ(e.lowLimit, first[i].low);
        EXPECT_EQ(e.highLimit, first[i].high);
    }

    // Another device: nothing of the first stays.
    list.UpdateTestObjects({DeviceObject(0x2002, "rw", "1")}, network);
    EXPECT_FALSE(list.entries[4]->existsInDeviceXdd);
    EXPECT_EQ(list.entries[4]->odAccessType, "rw");
    EXPECT_EQ(list.entries[4]->defaultValue, "5");
    EXPECT_EQ(list.entries[4]->highLimit, 0xFFFFu);
    EXPECT_EQ(list.entries[3]->highLimit, 1490u);
    EXPECT_TRUE(list.entries[7]->existsInDeviceXdd);
    EXPECT_EQ(list.entries[7]->odAccessType, "rw");
}

// With the full description, object 1006 gets the limits 1000 and 100000 from the device's
// cycle-time features. Each round removes one feature from a copy of the description. The update
// then marks the list invalid and logs the feature as not defined. Updating from the full
// description again makes the list valid.
TEST_F(ODTestObjectsTest, CycleTimeLimitsComeFromTheFeaturesAndAMissingOneInvalidatesOnlyThisUse)
{
    ODTestObjects list;
    ASSERT_TRUE(list.GenerateList(WriteScratch("cycle.xml", List("<XddObject index=\"1006\"/>"))));
    Network good;
    ASSERT_TRUE(good.SetCNDescription(kSimXdd));
    list.UpdateTestObjects(good.GetDictionaryObjects(), good);
    ASSERT_TRUE(list.valid);
    EXPECT_EQ(list.entries[0]->lowLimit, 1000u);
    EXPECT_EQ(list.entries[0]->highLimit, 100000u);

    std::ifstream in(kSimXdd);
    std::ostringstream text;
    text << in.rdbuf();
    for (const char* feature : {"NMTCycleTimeMin", "NMTCycleTimeMax"}) {
        SCOPED_TRACE(feature);
        std::string xdd = text.str();
        const auto pos = xdd.find(std::string(" ") + feature + "=");
        ASSERT_NE(pos, std::string::npos);
        // Erases from the space before the attribute name through the closing quote of its value.
        // The inner find gets the opening quote, and the outer find gets the closing one.
        xdd.erase(pos, xdd.find('"', xdd.find('"', pos) + 1) + 1 - pos);
        Network bad;
        ASSERT_TRUE(bad.SetCNDescription(WriteScratch(std::string("no") + feature + ".xdd", xdd)));
        LogCapture log;
        // The filter is set before the update whose log lines are checked.
        LogDebug::SetFilter("0x00044400");
        list.UpdateTestObjects(bad.GetDictionaryObjects(), bad);
        EXPECT_FALSE(list.valid);
        EXPECT_TRUE(ContainsInOrder(log.Text(), {"[TCX]", "[ERR]", std::string(feature) + " not defined"}));
        // A corrected description makes the list usable again.
        list.UpdateTestObjects(good.GetDictionaryObjects(), good);
        EXPECT_TRUE(list.valid);
    }
}

// GetRange reads both bounds as hexadecimal. It skips leading spaces, accepts a start above the
// end and ignores text after the end. It refuses a space before the dash or a missing bound.
// GetIndex accepts a trailing h and refuses an empty text. It also refuses 0x123456789, which
// needs 33 bits.
TEST_F(ODTestObjectsTest, RangeAndNumberHelpers)
{
    const struct
    {
        const char* text;
        bool ok;
        int first;
        int last;
    } ranges[] = {
        {"1-8", true, 1, 8}, {"0x10-0x1F", true, 16, 31}, {" 5-2", true, 5, 2}, {"1600-1601xyz", true, 0x1600, 0x1601},
        {"52", false, 0, 0}, {"1 -2", false, 0, 0},       {"-2", false, 0, 0},  {"g-2", false, 0, 0},
        {"1-", false, 0, 0}, {"1-z", false, 0, 0},
    };
    for (const auto& r : ranges) {
        SCOPED_TRACE(r.text);
        int first = 0;
        int last = 0;
        EXPECT_EQ(ODTestObjects::GetRange(r.text, first, last), r.ok);
        if (r.ok) {
            EXPECT_EQ(first, r.first);
            EXPECT_EQ(last, r.last);
        }
    }
    std::uint16_t index = 0;
    EXPECT_TRUE(ODTestObjects::GetIndex("1F98h", index));
    EXPECT_EQ(index, 0x1F98);
    EXPECT_FALSE(ODTestObjects::GetIndex("", index));
    EXPECT_FALSE(ODTestObjects::GetIndex("123456789", index)); // beyond 32 bits: no index
    // 0x104 is 260, and only its low 8 bits are kept, which gives sub-index 4.
    std::uint8_t sub = 0;
    EXPECT_TRUE(ODTestObjects::GetSubIndex("0x104", sub));
    EXPECT_EQ(sub, 4);
}
