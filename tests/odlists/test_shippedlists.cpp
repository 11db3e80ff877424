// The eight OD test lists we ship, against the reference dictionary and the
// simulated device: every list loads, is usable with the device, and keeps the
// rules the tests that walk it rely on.
#include "device/network.h"
#include "device/objectdictionary.h"
#include "device/odtestobjects.h"

#include <gtest/gtest.h>

#include <set>

using namespace Quarvel;

namespace {

// Directory prefix with its trailing slash, so "ObjectDictionary.xml" can be appended directly;
// the macro comes from the build.
const std::string kData = std::string(QUARVEL_DATA_DIR) + "/";
// The simulated device's XDD. SetUp loads it into the Network so that UpdateTestObjects can match
// each list against that device.
const std::string kSimXdd = std::string(QUARVEL_SIMCN_DIR) + "/simcn.xdd";

using Accessor = ODTestObjects* (*)();

// Pairs a list's file name with the accessor that returns the loaded list. Here the name serves
// only as a SCOPED_TRACE label.
struct Shipped
{
    const char* name;
    Accessor accessor;
};

// One row per shipped list. The first test walks all eight rows; the later tests pick accessors
// out by hand.
const Shipped kLists[] = {
    {"ReadObjects.xml", &ObjectDictionary::ReadODTestObjects},
    {"WriteObjects.xml", &ObjectDictionary::WriteODTestObjects},
    {"WriteObjects_TC_3_2_9_T3_1.xml", &ObjectDictionary::WriteODT3_1TestObjects},
    {"WriteObjects_TC_3_2_9_T3_2.xml", &ObjectDictionary::WriteODT3_2TestObjects},
    {"WriteObjects_TC_3_2_9_T3_3.xml", &ObjectDictionary::WriteODT3_3TestObjects},
    {"WriteObjects_TC_3_2_9_T3_4.xml", &ObjectDictionary::WriteODT3_4TestObjects},
    {"StoreRestoreObjectsHighLimit.xml", &ObjectDictionary::StoreODHighTestObjects},
    {"StoreRestoreObjectsLowLimit.xml", &ObjectDictionary::StoreODLowTestObjects},
};

// Upper bound for the limit checks. Codes 5, 6 and 7 map to 0xFF, 0xFFFF and 0xFFFFFFFF, and every
// other code, 0x1B included, falls back to the full 64-bit range. For example, type 6 with
// highLimit 0x10000 fails the check against 0xFFFF.
std::uint64_t TypeMax(std::uint32_t dataType)
{
    switch (dataType) {
    case 5: return 0xFF;
    case 6: return 0xFFFF;
    case 7: return 0xFFFFFFFF;
    default: return ~0ull;
    }
}

class ShippedLists : public testing::Test
{
protected:
    // The two static resets point the reference dictionary and the test lists at the data
    // directory, and then the device XDD is loaded. If that ASSERT fails, gtest skips the test
    // body.
    void SetUp() override
    {
        ObjectDictionary::ResetForTesting({kData + "ObjectDictionary.xml"});
        ObjectDictionary::ResetTestListsForTesting({kData});
        ASSERT_TRUE(device.SetCNDescription(kSimXdd));
        device.SetNetworkCycleTime(20);
    }
    // Repeats SetUp's two static resets without arguments, so the paths set there do not stay in
    // the shared state after the fixture.
    void TearDown() override
    {
        ObjectDictionary::ResetForTesting();
        ObjectDictionary::ResetTestListsForTesting();
    }

    // Every test reads its lists through Get, so each list is updated against the device's
    // dictionary objects before any entry's device flags, such as existsInDeviceXdd, are checked.
    ODTestObjects& Get(Accessor accessor)
    {
        ODTestObjects* list = accessor();
        EXPECT_NE(list, nullptr);
        list->UpdateTestObjects(device.GetDictionaryObjects(), device);
        return *list;
    }

    // The simulated device, configured in SetUp. Its dictionary objects feed every Get call.
    Network device;
};

} // namespace

// For each list: it must be valid and non-empty, and each entry must exist in the reference XDD,
// have a non-zero data type, lie in 0x1000..0x1FFF and appear only once per index/sub-index pair.
TEST_F(ShippedLists, EveryListLoadsAndMatchesTheReference)
{
    for (const Shipped& s : kLists) {
        SCOPED_TRACE(s.name);
        ODTestObjects& list = Get(s.accessor);
        ASSERT_TRUE(list.valid);
        EXPECT_FALSE(list.entries.empty());
        // set::insert returns false in .second for a pair that is already present, so a second
        // 0x1000/0 in one list fails with "entry twice".
        std::set<std::pair<int, int>> seen;
        for (const FailedOdEntry* e : list.entries) {
            // The sub-index is cast to int so that a byte-sized value prints as a number, not as a
            // character.
            SCOPED_TRACE(testing::Message() << std::hex << e->index << "/" << int(e->subIndex));
            EXPECT_TRUE(e->existsInSpecXdd);
            EXPECT_NE(e->dataType, 0u);
            EXPECT_TRUE(e->index >= 0x1000 && e->index <= 0x1FFF);
            EXPECT_TRUE(seen.insert({e->index, e->subIndex}).second) << "entry twice";
        }
    }
}

// The list must hold 0x1006/0 and 0x1000/0, at least one entry whose object the device lacks, and
// one whose object exists but whose sub-index does not. This way the read test meets each outcome.
TEST_F(ShippedLists, ReadListCoversTheObjectsTheTestsNeedAndComparesOnlyWhatItCan)
{
    ODTestObjects& list = Get(&ObjectDictionary::ReadODTestObjects);
    ASSERT_TRUE(list.valid);
    bool cycle = false;
    bool deviceType = false;
    bool missingObject = false;
    bool missingSub = false;
    // The data-type codes a compared default may have. 0x402 is allowed here, although the
    // simulator walk skips comparing it.
    const std::set<std::uint32_t> comparable{1, 5, 6, 7, 0x16, 0x18, 0x19, 0x1A, 0x1B, 9, 0xA, 0xB, 0x402};
    for (const FailedOdEntry* e : list.entries) {
        SCOPED_TRACE(testing::Message() << std::hex << e->index << "/" << int(e->subIndex));
        cycle |= e->index == 0x1006 && e->subIndex == 0;
        deviceType |= e->index == 0x1000 && e->subIndex == 0;
        // The flags are OR-ed across the loop, so each one turns true once any single entry
        // qualifies.
        missingObject |= !e->indexExistsInDeviceXdd;
        missingSub |= e->indexExistsInDeviceXdd && !e->existsInDeviceXdd;
        // The flags above are updated for every entry before this filter. Only entries that are
        // compared, present on the device and have a default reach the checks below.
        if (!e->cmpDefValueToActValue || !e->existsInDeviceXdd || e->defaultValue.empty())
            continue;
        // A compared value must be one the read test knows how to compare,
        // readable, and a plain number or text ($NODEID is not evaluated).
        EXPECT_EQ(comparable.count(e->dataType), 1u) << "data type " << e->dataType;
        // A write-only entry could not be read back to compare it with its default.
        EXPECT_NE(e->odAccessType, "wo");
        EXPECT_EQ(e->defaultValue.find('$'), std::string::npos);
    }
    // Each required kind of entry must have appeared at least once in the list.
    EXPECT_TRUE(cycle);
    EXPECT_TRUE(deviceType);
    EXPECT_TRUE(missingObject) << "no entry for an object the device lacks";
    EXPECT_TRUE(missingSub) << "no entry for a sub-index the device lacks";
}

// Checks, for the entries the device has, that values are present and in hex, that the listed
// indices and 0x1F98/4, 5 and 8 are avoided, and that writable numbers restore their default.
// Together these entries must cover rw, ro and const.
TEST_F(ShippedLists, WriteListGivesAValueForEveryEntryTheDeviceHas)
{
    ODTestObjects& list = Get(&ObjectDictionary::WriteODTestObjects);
    ASSERT_TRUE(list.valid);
    std::set<std::string> accessTypes;
    for (const FailedOdEntry* e : list.entries) {
        SCOPED_TRACE(testing::Message() << std::hex << e->index << "/" << int(e->subIndex));
        if (!e->existsInDeviceXdd)
            continue;
        // Collected only from entries the device has, so the coverage check below counts device
        // entries only.
        accessTypes.insert(e->odAccessType);
        // 0x1006 and 0x1016 are the only entries allowed an empty valueToWrite.
        if (e->index != 0x1006 && e->index != 0x1016) {
            EXPECT_FALSE(e->valueToWrite.empty());
        }
        // Values never change the link or reset anything.
        for (std::uint16_t index : {0x1010, 0x1011, 0x1C14, 0x1F9E, 0x1F9F})
            EXPECT_NE(e->index, index);
        EXPECT_FALSE(e->index == 0x1F98 && (e->subIndex == 4 || e->subIndex == 5 || e->subIndex == 8));
        // Every code other than 9, 0xA and 0xB counts as a number for the hex and write-back
        // checks.
        const bool number = e->dataType != 9 && e->dataType != 0xA && e->dataType != 0xB;
        if (number && !e->valueToWrite.empty()) {
            // rfind("0x", 0) is 0 only for a prefix match. With base 0, strtoull would read "010"
            // as octal 8.
            EXPECT_EQ(e->valueToWrite.rfind("0x", 0), 0u) << e->valueToWrite; // no octal by accident
        }
        // Writable entries get their default back, so that the device is left as it was.
        if ((e->odAccessType == "rw" || e->odAccessType == "wo") && number && !e->valueToWrite.empty()) {
            // Base 0 parses both strings in their own notation, so a value of "0x0A" matches a
            // default of "10".
            EXPECT_EQ(std::strtoull(e->valueToWrite.c_str(), nullptr, 0),
                      std::strtoull(e->defaultValue.c_str(), nullptr, 0));
        }
    }
    // Each of the three access types must appear among the device's entries.
    for (const char* access : {"rw", "ro", "const"})
        EXPECT_EQ(accessTypes.count(access), 1u) << access;
}

// Checks that every entry is on the device, rw, of type 5, 6, 7 or 0x1B, and keeps lowLimit <=
// highLimit <= TypeMax. The zero list also needs a positive low limit, and the all-ones list a
// high limit below the maximum.
TEST_F(ShippedLists, LimitAndStoreListsHoldWritableNumbersWithUsableLimits)
{
    const struct
    {
        Accessor accessor;
        const char* name;
        // Chooses which value the walking test writes. Only the zero and all-ones rows add checks
        // here.
        int which; // 2 low limit, 3 high limit, 4 zero, 5 all ones
    } rows[] = {
        {&ObjectDictionary::WriteODT3_1TestObjects, "T3_1", 3}, {&ObjectDictionary::WriteODT3_2TestObjects, "T3_2", 2},
        {&ObjectDictionary::WriteODT3_3TestObjects, "T3_3", 4}, {&ObjectDictionary::WriteODT3_4TestObjects, "T3_4", 5},
        {&ObjectDictionary::StoreODHighTestObjects, "store high", 3},
        {&ObjectDictionary::StoreODLowTestObjects, "store low", 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ODTestObjects& list = Get(row.accessor);
        ASSERT_TRUE(list.valid);
        for (const FailedOdEntry* e : list.entries) {
            SCOPED_TRACE(testing::Message() << std::hex << e->index << "/" << int(e->subIndex));
            // Every entry is written: on the device, writable, and of a type the encoder takes.
            EXPECT_TRUE(e->existsInDeviceXdd);
            EXPECT_EQ(e->odAccessType, "rw");
            EXPECT_TRUE(e->dataType == 5 || e->dataType == 6 || e->dataType == 7 || e->dataType == 0x1B);
            EXPECT_LE(e->lowLimit, e->highLimit);
            // For 0x1B, TypeMax is ~0ull, so this bound only constrains types 5, 6 and 7.
            EXPECT_LE(e->highLimit, TypeMax(e->dataType));
            if (row.which == 4) {
                // With lowLimit 0, a zero write would lie inside the limits.
                EXPECT_GT(e->lowLimit, 0u) << "0 would be skipped, not refused";
            }
            if (row.which == 5) {
                // For type 6, highLimit must stay below 0xFFFF, or an all-ones write would lie
                // inside the limits.
                EXPECT_LT(e->highLimit, TypeMax(e->dataType)) << "all ones would be skipped, not refused";
            }
            // Nothing that changes the link or the identity the IdentResponse shows.
            EXPECT_FALSE(e->index == 0x1006 || e->index == 0x1C14 || e->index == 0x1020);
            // This exclusion applies to the high-limit rows only.
            if (row.which == 3 && e->index == 0x1F98) {
                EXPECT_NE(e->subIndex, 8) << "the MTU is compared with the XDD later";
            }
        }
    }
}
