// Every entry of the shipped lists walked against the simulated device's
// object dictionary, judged the way the SDO tests judge the answers: what the
// lists expect is what the simulator does. (The same walk over the wire needs
// the stack's SDO client.)
#include "device/network.h"
#include "device/objectdictionary.h"
#include "device/odtestobjects.h"
#include "tests/simcn/od.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>

using namespace Quarvel;

namespace {

const std::string kData = std::string(QUARVEL_DATA_DIR) + "/";
const std::string kSimXdd = std::string(QUARVEL_SIMCN_DIR) + "/simcn.xdd";
// Written as four little-endian bytes to the one entry allowed an empty valueToWrite, 0x1006.
constexpr std::uint32_t kCycleUs = 20000;

using Bytes = std::vector<std::uint8_t>;

// Byte width for encoding and decoding a numeric type; for example, 0x1B gives 8 and 0x16 gives 4.
// Text, 0x402 and unknown codes return nullopt, which the walks treat as a type they cannot
// handle.
std::optional<std::size_t> NumberWidth(std::uint32_t dataType)
{
    switch (dataType) {
    case 0x01: case 0x05: return 1;
    case 0x06: return 2;
    case 0x07: case 0x16: return 4;
    case 0x18: case 0x19: case 0x1A: case 0x1B: return 8;
    default: return std::nullopt;
    }
}

// Little-endian encoding of value's low `size` bytes. Le(0x1234, 4) gives {0x34, 0x12, 0x00,
// 0x00}, and any bytes above `size` are dropped.
Bytes Le(std::uint64_t value, std::size_t size)
{
    Bytes out;
    for (std::size_t i = 0; i < size; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return out;
}

// Little-endian decode that walks from the last byte down, so earlier bytes end up lower. {0x34,
// 0x12} with width 4 gives 0x1234, and a short buffer yields fewer bytes instead of reading past
// its end.
std::uint64_t Number(const Bytes& bytes, std::size_t width)
{
    std::uint64_t value = 0;
    for (std::size_t i = std::min(width, bytes.size()); i-- > 0;)
        value = (value << 8) | bytes[i];
    return value;
}

// Values of these types are compared and written as raw characters instead of numbers.
bool IsText(std::uint32_t dataType)
{
    return dataType == 0x09 || dataType == 0x0A || dataType == 0x0B;
}

// Trace label such as "0x1006/0x00". The 16 bytes hold the 11 characters of "0xFFFF/0xFF" plus the
// terminator.
std::string Where(const FailedOdEntry& e)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X/0x%02X", e.index, e.subIndex);
    return text;
}

class SimulatorWalk : public testing::Test
{
protected:
    // The XDD is loaded twice: into the Network for the list update, and into the simulator's od,
    // whose loadFile returns an empty string on success.
    void SetUp() override
    {
        ObjectDictionary::ResetForTesting({kData + "ObjectDictionary.xml"});
        ObjectDictionary::ResetTestListsForTesting({kData});
        ASSERT_TRUE(device.SetCNDescription(kSimXdd));
        ASSERT_EQ(od.loadFile(kSimXdd), "");
    }
    void TearDown() override
    {
        ObjectDictionary::ResetForTesting();
        ObjectDictionary::ResetTestListsForTesting();
    }

    // Like the other fixture's Get, but it also records an invalid list as a failure.
    ODTestObjects& Get(ODTestObjects* (*accessor)())
    {
        ODTestObjects* list = accessor();
        list->UpdateTestObjects(device.GetDictionaryObjects(), device);
        EXPECT_TRUE(list->valid);
        return *list;
    }

    Network device;
    // The simulator dictionary. Its read and write return an abort code, which is 0 on success.
    simcn::ObjectDictionary od;
};

} // namespace

// A refused read must match the reason: 0x06020000 when the object is not in the device XDD,
// 0x06090011 when only the sub-index is missing, and otherwise the entry must be write-only. A
// successful read must be a non-write-only XDD entry whose compared default matches what was read.
TEST_F(SimulatorWalk, ReadListEntriesReadAsTheListExpects)
{
    for (const FailedOdEntry* entry : Get(&ObjectDictionary::ReadODTestObjects).entries) {
        const FailedOdEntry& e = *entry;
        SCOPED_TRACE(Where(e));
        Bytes value;
        const std::uint32_t abort = od.read(e.index, e.subIndex, value);
        if (abort != 0) {
            if (!e.indexExistsInDeviceXdd)
                EXPECT_EQ(abort, 0x06020000u);
            else if (!e.existsInDeviceXdd)
                EXPECT_EQ(abort, 0x06090011u);
            else
                EXPECT_EQ(e.odAccessType, "wo") << "readable entry refused with " << std::hex << abort;
            continue;
        }
        // Fatal: the test stops at the first entry the simulator serves but the list marks as
        // absent.
        ASSERT_TRUE(e.existsInDeviceXdd) << "read succeeded on an entry not in the XDD";
        EXPECT_NE(e.odAccessType, "wo");
        if (!e.cmpDefValueToActValue || e.defaultValue.empty())
            continue;
        if (IsText(e.dataType)) {
            // Compares all bytes read, so a value read back with a trailing zero byte does not
            // equal "abc".
            EXPECT_EQ(std::string(value.begin(), value.end()), e.defaultValue);
            continue;
        }
        if (e.dataType == 0x402)
            continue;
        const auto width = NumberWidth(e.dataType);
        ASSERT_TRUE(width.has_value()) << "the read test cannot compare data type " << e.dataType;
        // Base 0 accepts hex, decimal or octal, and a non-numeric default parses to 0.
        std::uint64_t expected = std::strtoull(e.defaultValue.c_str(), nullptr, 0);
        // strtoull reads both "true" and "false" as 0, so they are mapped to 1 and 0 here.
        if (e.dataType == 1 && (e.defaultValue == "true" || e.defaultValue == "false"))
            expected = e.defaultValue == "true";
        // Only the type's width is decoded; for type 5 that is the first byte read.
        EXPECT_EQ(Number(value, *width), expected);
    }
}

// rw and wo writes must succeed, ro must give 0x06010002, const may give 0x06010000 or 0x06010002,
// and any other access type must be refused.
TEST_F(SimulatorWalk, WriteListEntriesAreAcceptedOrRefusedByTheirAccessType)
{
    for (const FailedOdEntry* entry : Get(&ObjectDictionary::WriteODTestObjects).entries) {
        const FailedOdEntry& e = *entry;
        SCOPED_TRACE(Where(e));
        if (!e.existsInDeviceXdd)
            continue;
        Bytes data;
        if (e.valueToWrite.empty()) {
            ASSERT_EQ(e.index, 0x1006) << "no value to write";
            data = Le(kCycleUs, 4);
        } else if (IsText(e.dataType)) {
            data.assign(e.valueToWrite.begin(), e.valueToWrite.end());
        } else if (e.dataType == 0x402) {
            continue; // the encoder skips IP addresses
        } else {
            const auto width = NumberWidth(e.dataType);
            ASSERT_TRUE(width.has_value()) << "the encoder cannot write data type " << e.dataType;
            char* end = nullptr;
            const std::uint64_t value = std::strtoull(e.valueToWrite.c_str(), &end, 0);
            // end points just past the parsed characters, so "12abc" or a trailing space fails
            // here.
            ASSERT_EQ(*end, '\0') << "not a whole number: " << e.valueToWrite;
            // Encoded to the type's width, so any bytes above that width are dropped.
            data = Le(value, *width);
        }
        const std::uint32_t abort = od.write(e.index, e.subIndex, data.data(), data.size());
        if (e.odAccessType == "rw" || e.odAccessType == "wo")
            EXPECT_EQ(abort, 0u) << std::hex << abort;
        else if (e.odAccessType == "ro")
            EXPECT_EQ(abort, 0x06010002u) << std::hex << abort;
        else if (e.odAccessType == "const")
            EXPECT_TRUE(abort == 0x06010000u || abort == 0x06010002u) << std::hex << abort;
        else
            EXPECT_NE(abort, 0u);
    }
}

// Each list is written, on a freshly loaded simulator, with the value its row selects and must
// give the row's abort code. Accepted writes must read back unchanged, and the store rows also
// compare the read-back value with the simulator's default.
TEST_F(SimulatorWalk, LimitAndStoreListsMeetTheDevicesLimits)
{
    const struct
    {
        ODTestObjects* (*accessor)();
        const char* name;
        int which; // 2 low limit, 3 high limit, 4 zero, 5 all ones
        std::uint32_t abort;
    } rows[] = {
        {&ObjectDictionary::WriteODT3_1TestObjects, "T3_1", 3, 0},
        {&ObjectDictionary::WriteODT3_2TestObjects, "T3_2", 2, 0},
        {&ObjectDictionary::WriteODT3_3TestObjects, "T3_3", 4, 0x06090032},
        {&ObjectDictionary::WriteODT3_4TestObjects, "T3_4", 5, 0x06090031},
        {&ObjectDictionary::StoreODHighTestObjects, "store high", 3, 0},
        {&ObjectDictionary::StoreODLowTestObjects, "store low", 2, 0},
    };
    // Per index/sub-index, whether any store-row write differed from the default. operator[]
    // starts an entry at false, and OR-ing lets either store list supply the difference.
    std::map<std::pair<int, int>, bool> storeDiffers;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Reloading discards the previous row's writes, so each list starts from the XDD's values.
        ASSERT_EQ(od.loadFile(kSimXdd), "");
        int written = 0;
        for (const FailedOdEntry* entry : Get(row.accessor).entries) {
            const FailedOdEntry& e = *entry;
            SCOPED_TRACE(Where(e));
            const auto width = NumberWidth(e.dataType);
            // Type 1 has a width but is excluded here, as is every type without a width.
            ASSERT_TRUE(width.has_value() && e.dataType != 1);
            // All ones for the width: 1 byte gives 0xFF and 4 bytes give 0xFFFFFFFF. Eight bytes
            // use ~0ull, because a 64-bit shift by 64 is undefined.
            const std::uint64_t max = *width == 8 ? ~0ull : (1ull << (8 * *width)) - 1;
            const std::uint64_t value = row.which == 2   ? e.lowLimit
                                        : row.which == 3 ? e.highLimit
                                        : row.which == 4 ? 0
                                                         : max;
            const Bytes data = Le(value, *width);
            const std::uint32_t abort = od.write(e.index, e.subIndex, data.data(), data.size());
            EXPECT_EQ(abort, row.abort) << std::hex << abort;
            // Counts refused writes too, so the check after the loop only asks that the list is
            // not empty.
            ++written;
            if (row.abort != 0)
                continue;
            Bytes back;
            ASSERT_EQ(od.read(e.index, e.subIndex, back), 0u);
            EXPECT_EQ(back, data);
            // rfind at position 0 is 0 exactly when the row name starts with "store".
            if (std::string(row.name).rfind("store", 0) == 0) {
                Bytes def;
                ASSERT_EQ(od.getDefault(e.index, e.subIndex, def), 0u);
                storeDiffers[{e.index, e.subIndex}] |= back != def;
            }
        }
        EXPECT_GT(written, 0);
    }
    // A stored value equal to the default in both store lists could not show
    // that it survived the reset or that the restore brought the default back.
    for (const auto& item : storeDiffers)
        EXPECT_TRUE(item.second) << std::hex << item.first.first << "/" << item.first.second;
}
