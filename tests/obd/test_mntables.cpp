// The MN's static object dictionary: objects, types, access, defaults, and
// the behaviour other stack modules and the engine rely on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "obdtestcb.h"
#include "stack/user/obdcreate.h"
#include "stack/user/obdu.h"
#include "stack/user/objdict.h"

namespace
{

constexpr tObdAccess kR = kObdAccRead;
constexpr tObdAccess kRW = kObdAccRW;
constexpr tObdAccess kC = kObdAccConstRead;
constexpr tObdAccess kRights = kObdAccRead | kObdAccWrite | kObdAccConst | kObdAccVar | kObdAccPdo;

class MnOd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        obdtest::resetRecorder();
        ASSERT_EQ(obdcreate_initObd(&initParam), kErrorOk);
        ASSERT_EQ(obdu_init(&initParam, obdtest::recordingCallback), kErrorOk);
        obdtest::resetRecorder();
    }
    void TearDown() override { obdu_exit(); }

    tObdInitParam initParam{};
};

std::uint64_t readNumber(std::uint32_t index, std::uint32_t subIndex, tObdSize size)
{
    std::uint64_t value = 0;
    tObdSize got = size;
    EXPECT_EQ(obdu_readEntry(index, subIndex, &value, &got), kErrorOk)
        << std::hex << index << "/" << subIndex;
    EXPECT_EQ(got, size) << std::hex << index << "/" << subIndex;
    return value;
}

std::string readString(std::uint32_t index, std::uint32_t subIndex)
{
    char buf[64] = {};
    tObdSize size = sizeof(buf);
    EXPECT_EQ(obdu_readEntry(index, subIndex, buf, &size), kErrorOk);
    return std::string(buf);
}

TEST_F(MnOd, TableCountsOrderAndShape)
{
    tObdInitParam param{};
    EXPECT_EQ(obdcreate_initObd(nullptr), kErrorOk);
    ASSERT_EQ(obdcreate_initObd(&param), kErrorOk);
    EXPECT_EQ(param.pGenericPart, aObdTabGeneric_g);
    EXPECT_EQ(param.pManufacturerPart, aObdTabManufacturer_g);
    EXPECT_EQ(param.pDevicePart, aObdTabDevice_g);

    struct Part { const tObdEntry* table; std::size_t objects; std::uint32_t first; std::uint32_t last; };
    const Part parts[] = {{aObdTabGeneric_g, 207, 0x1000, 0x1FFF},
                          {aObdTabManufacturer_g, 0, 0x2000, 0x5FFF},
                          {aObdTabDevice_g, 136, 0x6000, 0xFFFE}};
    for (const Part& part : parts)
    {
        std::size_t n = 0;
        for (; part.table[n].index != kObdTableEnd; ++n)
        {
            const tObdEntry& e = part.table[n];
            EXPECT_GE(e.index, part.first);
            EXPECT_LE(e.index, part.last);
            if (n > 0)
            {
                EXPECT_LT(part.table[n - 1].index, e.index) << "not sorted at " << std::hex << e.index;
            }
            EXPECT_EQ(e.fCallback, 0u);
            // Entries in ascending sub-index order, ending with the count or an array entry.
            std::uint32_t i = 0;
            for (; i < e.count; ++i)
            {
                EXPECT_EQ(e.pSubIndex[i].subIndex, i) << std::hex << e.index;
                if (e.pSubIndex[i].access & kObdAccArray)
                    break;
            }
        }
        EXPECT_EQ(n, part.objects);
    }

    // Families of 40 objects each.
    for (std::uint32_t base : {0x1400u, 0x1600u, 0x1800u, 0x1A00u})
    {
        tObdType type = 0;
        EXPECT_EQ(obdu_getType(base + 39, 0, &type), kErrorOk);
        EXPECT_EQ(obdu_getType(base + 40, 0, &type), kErrorObdIndexNotExist);
    }
}

// Every object of the generic partition the stack and the engine rely on.
TEST_F(MnOd, ObjectsTypesAccessDefaults)
{
    struct Row
    {
        std::uint32_t index;
        std::uint32_t sub;
        tObdType type;
        tObdAccess access;
        std::uint64_t def;
    };
    const Row rows[] = {
        {0x1000, 0, kObdTypeUInt32, kR, 0},
        {0x1001, 0, kObdTypeUInt8, kR, 0},
        {0x1006, 0, kObdTypeUInt32, kRW, 0},
        {0x1018, 0, kObdTypeUInt8, kC, 4},
        {0x1018, 1, kObdTypeUInt32, kR, 0},
        {0x1018, 2, kObdTypeUInt32, kR, 0},
        {0x1018, 3, kObdTypeUInt32, kR, 0x00020007},
        {0x1018, 4, kObdTypeUInt32, kR, 0},
        {0x1020, 0, kObdTypeUInt8, kC, 2},
        {0x1020, 1, kObdTypeUInt32, kRW, 0},
        {0x1020, 2, kObdTypeUInt32, kRW, 0},
        {0x1030, 0, kObdTypeUInt8, kC, 9},
        {0x1030, 1, kObdTypeUInt16, kR, 1},
        {0x1030, 3, kObdTypeUInt8, kR, 6},
        {0x1030, 4, kObdTypeUInt16, kR, 1518},
        {0x1030, 7, kObdTypeUInt8, kR, 1},
        {0x1030, 8, kObdTypeUInt8, kRW, 1},
        {0x1030, 9, kObdTypeBool, kRW, 1},
        {0x1300, 0, kObdTypeUInt32, kRW, 15000},
        {0x1400, 0, kObdTypeUInt8, kC, 2},
        {0x1400, 1, kObdTypeUInt8, kRW, 0},
        {0x1427, 2, kObdTypeUInt8, kRW, 0},
        {0x1600, 0, kObdTypeUInt8, kRW, 0},
        {0x1600, 1, kObdTypeUInt64, kRW, 0},
        {0x1627, 254, kObdTypeUInt64, kRW, 0},
        {0x1800, 1, kObdTypeUInt8, kRW, 0},
        {0x1A27, 254, kObdTypeUInt64, kRW, 0},
        {0x1C00, 0, kObdTypeUInt8, kC, 3},
        {0x1C00, 1, kObdTypeUInt32, kRW | kObdAccVar, 0},
        {0x1C00, 2, kObdTypeUInt32, kR | kObdAccVar, 0},
        {0x1C00, 3, kObdTypeUInt32, kRW | kObdAccVar, 15},
        {0x1C02, 3, kObdTypeUInt32, kRW | kObdAccVar, 0},
        {0x1C07, 0, kObdTypeUInt8, kC, 254},
        {0x1C07, 1, kObdTypeUInt32, kRW | kObdAccVar, 0},
        {0x1C08, 254, kObdTypeUInt32, kR | kObdAccVar, 0},
        {0x1C09, 0, kObdTypeUInt8, kC, 254},
        {0x1C09, 240, kObdTypeUInt32, kRW | kObdAccVar, 0},
        {0x1C0B, 3, kObdTypeUInt32, kRW | kObdAccVar, 0},
        {0x1C0D, 3, kObdTypeUInt32, kRW | kObdAccVar, 0},
        {0x1C0F, 3, kObdTypeUInt32, kRW | kObdAccVar, 15},
        {0x1C12, 0, kObdTypeUInt32, kRW, 1},
        {0x1C14, 0, kObdTypeUInt32, kRW, 100000},
        {0x1C16, 1, kObdTypeUInt32, kR, 0},
        {0x1C17, 1, kObdTypeUInt32, kRW, 15},
        {0x1E40, 0, kObdTypeUInt8, kC, 5},
        {0x1E40, 1, kObdTypeUInt16, kR, 1},
        {0x1E40, 2, kObdTypeUInt32, kR, 0xC0A86401},
        {0x1E40, 3, kObdTypeUInt32, kR, 0xFFFFFF00},
        {0x1E40, 4, kObdTypeUInt16, kR, 50000},
        {0x1E40, 5, kObdTypeUInt32, kRW, 0xC0A864FE},
        {0x1E4A, 0, kObdTypeUInt8, kC, 3},
        {0x1E4A, 1, kObdTypeBool, kRW, 0},
        {0x1E4A, 2, kObdTypeUInt16, kRW, 0x40},
        {0x1E4A, 3, kObdTypeUInt32, kR, 0},
        {0x1F22, 0, kObdTypeUInt8, kC, 254},
        {0x1F26, 0, kObdTypeUInt8, kC, 254},
        {0x1F26, 1, kObdTypeUInt32, kRW, 0},
        {0x1F27, 254, kObdTypeUInt32, kRW, 0},
        {0x1F80, 0, kObdTypeUInt32, kRW, 0x00000800},
        {0x1F81, 0, kObdTypeUInt8, kRW, 254},
        {0x1F81, 1, kObdTypeUInt32, kRW, 0},
        {0x1F81, 254, kObdTypeUInt32, kRW, 0},
        {0x1F82, 0, kObdTypeUInt32, kR, 0x00000367},
        {0x1F83, 0, kObdTypeUInt8, kC, 0x20},
        {0x1F84, 0, kObdTypeUInt8, kRW, 254},
        {0x1F84, 1, kObdTypeUInt32, kRW, 0},
        {0x1F89, 0, kObdTypeUInt8, kC, 5},
        {0x1F89, 1, kObdTypeUInt32, kRW, 1000000},
        {0x1F89, 2, kObdTypeUInt32, kRW, 500000},
        {0x1F89, 3, kObdTypeUInt32, kRW, 500000},
        {0x1F89, 4, kObdTypeUInt32, kRW, 5000000},
        {0x1F89, 5, kObdTypeUInt32, kRW, 500000},
        {0x1F8A, 0, kObdTypeUInt8, kC, 2},
        {0x1F8A, 1, kObdTypeUInt32, kRW, 1000},
        {0x1F8A, 2, kObdTypeUInt32, kRW, 100000},
        {0x1F8B, 0, kObdTypeUInt8, kRW, 254},
        {0x1F8B, 1, kObdTypeUInt16, kRW, 36},
        {0x1F8C, 0, kObdTypeUInt8, kR, 0x1C},
        {0x1F8D, 254, kObdTypeUInt16, kRW, 36},
        {0x1F8E, 0, kObdTypeUInt8, kC, 254},
        {0x1F8E, 1, kObdTypeUInt8, kR, 0x1C},
        {0x1F8E, 240, kObdTypeUInt8, kR, 0x1C},
        {0x1F8F, 1, kObdTypeUInt8, kR, 0x1C},
        {0x1F92, 0, kObdTypeUInt8, kRW, 254},
        {0x1F92, 1, kObdTypeUInt32, kRW, 25000},
        {0x1F93, 0, kObdTypeUInt8, kC, 2},
        {0x1F93, 1, kObdTypeUInt8, kR, 0},
        {0x1F93, 2, kObdTypeBool, kR, 0},
        {0x1F98, 0, kObdTypeUInt8, kC, 9},
        {0x1F98, 1, kObdTypeUInt16, kR, 0},
        {0x1F98, 2, kObdTypeUInt16, kR, 0},
        {0x1F98, 3, kObdTypeUInt32, kR, 0},
        {0x1F98, 4, kObdTypeUInt16, kRW, 36},
        {0x1F98, 5, kObdTypeUInt16, kRW, 36},
        {0x1F98, 6, kObdTypeUInt32, kR, 0},
        {0x1F98, 7, kObdTypeUInt8, kRW, 0},
        {0x1F98, 8, kObdTypeUInt16, kRW, 300},
        {0x1F98, 9, kObdTypeUInt16, kRW, 2},
        {0x1F99, 0, kObdTypeUInt32, kRW, 5000000},
        {0x1F9B, 0, kObdTypeUInt8, kRW, 254},
        {0x1F9B, 1, kObdTypeUInt8, kRW, 0},
        {0x1F9E, 0, kObdTypeUInt8, kRW, 0xFF},
        {0x1F9F, 0, kObdTypeUInt8, kC, 4},
        {0x1F9F, 1, kObdTypeBool, kRW, 0},
        {0x1F9F, 2, kObdTypeUInt8, kRW, 0xFF},
        {0x1F9F, 3, kObdTypeUInt8, kRW, 0},
        {0xA000, 0, kObdTypeUInt8, kC, 252},
        {0xA000, 1, kObdTypeInt8, kR | kObdAccVar | kObdAccPdo, 0},
        {0xA0C7, 252, kObdTypeInt16, kR | kObdAccVar | kObdAccPdo, 0},
        {0xA247, 1, kObdTypeReal32, kR | kObdAccVar | kObdAccPdo, 0},
        {0xA441, 252, kObdTypeUInt64, kR | kObdAccVar | kObdAccPdo, 0},
        {0xA4CF, 1, kObdTypeUInt8, kRW | kObdAccVar | kObdAccPdo, 0},
        {0xA683, 1, kObdTypeUInt32, kRW | kObdAccVar | kObdAccPdo, 0},
        {0xA8C1, 252, kObdTypeUInt64, kRW | kObdAccVar | kObdAccPdo, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << std::hex << "0x" << row.index << "/" << std::dec << row.sub);
        tObdType type = 0;
        tObdAccess access = 0;
        ASSERT_EQ(obdu_getType(row.index, row.sub, &type), kErrorOk);
        ASSERT_EQ(obdu_getAccessType(row.index, row.sub, &access), kErrorOk);
        EXPECT_EQ(type, row.type);
        EXPECT_EQ(access & kRights, row.access);
        const tObdSize size = obdu_getTypeSize(row.type);
        EXPECT_EQ(obdu_getDataSize(row.index, row.sub), size);
        EXPECT_EQ(readNumber(row.index, row.sub, size), row.def);
    }
}

TEST_F(MnOd, StringsAndDomains)
{
    struct Row { std::uint32_t index; std::uint32_t sub; tObdType type; tObdSize maxSize; const char* def; };
    const Row rows[] = {
        {0x1008, 0, kObdTypeVString, 32, "Quarvel MN device"},
        {0x1009, 0, kObdTypeVString, 32, "1.00"},
        {0x100A, 0, kObdTypeVString, 32, "PLK V1.0.0"},
        {0x1030, 2, kObdTypeVString, 32, "Interface 1"},
        {0x1030, 6, kObdTypeVString, 32, "Interface 1"},
        {0x1F9A, 0, kObdTypeVString, 34, ""},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << std::hex << "0x" << row.index << "/" << row.sub);
        tObdType type = 0;
        ASSERT_EQ(obdu_getType(row.index, row.sub, &type), kErrorOk);
        EXPECT_EQ(type, row.type);
        EXPECT_EQ(readString(row.index, row.sub), row.def);
        EXPECT_EQ(obdu_getDataSize(row.index, row.sub), std::strlen(row.def));
    }
    // The MAC address of the interface group: six zero bytes.
    std::uint8_t mac[8];
    std::memset(mac, 0xAA, sizeof(mac));
    tObdSize size = sizeof(mac);
    ASSERT_EQ(obdu_readEntry(0x1030, 5, mac, &size), kErrorOk);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(std::vector<std::uint8_t>(mac, mac + 6), std::vector<std::uint8_t>(6, 0));

    // Domains are by reference and hold nothing until linked.
    for (auto [index, sub] : {std::pair{0x1F22u, 1u}, std::pair{0x1F22u, 254u}, std::pair{0x1F9Fu, 4u}})
    {
        tObdType type = 0;
        tObdAccess access = 0;
        ASSERT_EQ(obdu_getType(index, sub, &type), kErrorOk);
        ASSERT_EQ(obdu_getAccessType(index, sub, &access), kErrorOk);
        EXPECT_EQ(type, kObdTypeDomain);
        EXPECT_EQ(access & kRights, kRW | kObdAccVar);
        EXPECT_EQ(obdu_getDataSize(index, sub), 0u);
        std::uint8_t buf[4];
        size = sizeof(buf);
        EXPECT_EQ(obdu_readEntry(index, sub, buf, &size), kErrorObdReadViolation);
    }
}

// Single accesses and their results, as the engine and stack modules use them.
TEST_F(MnOd, AccessEdgeCases)
{
    struct Row
    {
        const char* what;
        bool write;
        std::uint32_t index;
        std::uint32_t sub;
        std::vector<std::uint8_t> data;   // write: data; read: expected bytes
        tPlkError result;
    };
    auto u16 = [](std::uint16_t v) { return std::vector<std::uint8_t>{std::uint8_t(v), std::uint8_t(v >> 8)}; };
    auto u32 = [](std::uint32_t v) {
        return std::vector<std::uint8_t>{std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
    };
    const Row rows[] = {
        {"per-node list length", false, 0x1F8E, 0, {0xFE}, kErrorOk},
        {"sub-index past the list", false, 0x1F8E, 255, {}, kErrorObdSubindexNotExist},
        {"sub-index past a record", false, 0x1F98, 10, {}, kErrorObdSubindexNotExist},
        {"below the generic part", false, 0x0FFF, 0, {}, kErrorObdIllegalPart},
        {"above the device part", false, 0xFFFF, 0, {}, kErrorObdIllegalPart},
        {"empty manufacturer part", false, 0x2000, 0, {}, kErrorObdIndexNotExist},
        {"gap between objects", false, 0x1002, 0, {}, kErrorObdIndexNotExist},
        {"gap between device families", false, 0xA010, 0, {}, kErrorObdIndexNotExist},
        {"record lengths", false, 0x1F9F, 0, {4}, kErrorOk},
        {"short write to UNSIGNED32", true, 0x1006, 0, {1, 2}, kErrorObdValueLengthError},
        {"long write to UNSIGNED8", true, 0x1F9E, 0, {1, 2}, kErrorObdValueLengthError},
        {"SDO timeout below range", true, 0x1300, 0, u32(99), kErrorObdValueTooLow},
        {"SDO timeout at range", true, 0x1300, 0, u32(100), kErrorOk},
        {"MTU above range", true, 0x1F98, 8, u16(1501), kErrorObdValueTooHigh},
        {"MTU at range", true, 0x1F98, 8, u16(1500), kErrorOk},
        {"slot timeout below range", true, 0x1F8A, 2, u32(249), kErrorObdValueTooLow},
        {"PDO node ID above range", true, 0x1400, 1, {255}, kErrorObdValueTooHigh},
        {"constant version", true, 0x1F83, 0, {0x20}, kErrorObdWriteViolation},
        {"constant list length", true, 0x1F8E, 0, {3}, kErrorObdWriteViolation},
        {"read-only written locally", true, 0x1F82, 0, u32(0), kErrorOk},
        {"read-only read back", false, 0x1F82, 0, u32(0), kErrorOk},
        {"write to missing object", true, 0x1F00, 0, {1}, kErrorObdIndexNotExist},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        if (row.write)
        {
            EXPECT_EQ(obdu_writeEntry(row.index, row.sub, row.data.data(), tObdSize(row.data.size())), row.result);
            continue;
        }
        std::uint8_t buf[8] = {};
        tObdSize size = sizeof(buf);
        EXPECT_EQ(obdu_readEntry(row.index, row.sub, buf, &size), row.result);
        if (row.result == kErrorOk)
        {
            EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + size), row.data);
        }
    }
    // A failed write leaves the old value.
    EXPECT_EQ(readNumber(0x1006, 0, 4), 0u);
    EXPECT_EQ(readNumber(0x1F98, 8, 2), 1500u);
}

TEST_F(MnOd, VisibleStringSizes)
{
    const std::string text32(32, 'x');
    EXPECT_EQ(obdu_writeEntry(0x1008, 0, text32.data(), 32), kErrorObdValueLengthError);

    std::string text31(31, 'y');
    text31.push_back('\0');
    ASSERT_EQ(obdu_writeEntry(0x1008, 0, text31.data(), 32), kErrorOk);
    char buf[64];
    std::memset(buf, 0x55, sizeof(buf));
    tObdSize size = sizeof(buf);
    ASSERT_EQ(obdu_readEntry(0x1008, 0, buf, &size), kErrorOk);
    EXPECT_EQ(size, 32u);
    EXPECT_EQ(std::string(buf), std::string(31, 'y'));
    EXPECT_EQ(obdu_getDataSize(0x1008, 0), 31u);

    // A buffer of exactly the length: no room for the terminator.
    size = 31;
    ASSERT_EQ(obdu_readEntry(0x1008, 0, buf, &size), kErrorOk);
    EXPECT_EQ(size, 31u);
    size = 30;
    EXPECT_EQ(obdu_readEntry(0x1008, 0, buf, &size), kErrorObdValueLengthError);

    // Empty string: size 0, with a terminator when there is room.
    size = 34;
    ASSERT_EQ(obdu_readEntry(0x1F9A, 0, buf, &size), kErrorOk);
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(buf[0], 0);

    // A shorter string written after a longer one leaves no tail.
    ASSERT_EQ(obdu_writeEntry(0x1F9A, 0, "abcdefgh", 8), kErrorOk);
    ASSERT_EQ(obdu_writeEntry(0x1F9A, 0, "xy", 2), kErrorOk);
    EXPECT_EQ(readString(0x1F9A, 0), "xy");
}

TEST_F(MnOd, RestoreDefaults)
{
    const std::uint32_t cycle = 5000;
    const std::uint32_t assign = 3;
    const std::uint64_t mapping = 0x0008000000A4C001ull;
    const std::uint8_t state = 0x7D;
    ASSERT_EQ(obdu_writeEntry(0x1006, 0, &cycle, 4), kErrorOk);
    ASSERT_EQ(obdu_writeEntry(0x1F81, 5, &assign, 4), kErrorOk);
    ASSERT_EQ(obdu_writeEntry(0x1A00, 3, &mapping, 8), kErrorOk);
    ASSERT_EQ(obdu_writeEntry(0x1F8E, 1, &state, 1), kErrorOk);
    ASSERT_EQ(obdu_writeEntry(0x1F9A, 0, "host", 4), kErrorOk);
    ASSERT_EQ(obdu_writeEntry(0x1008, 0, "renamed", 7), kErrorOk);

    obdtest::resetRecorder();
    ASSERT_EQ(obdu_accessOdPart(kObdPartGen, kObdDirRestore), kErrorOk);

    // Phase 8 reaches every element of a per-node list, and nothing else is reported.
    int postDefault8E = 0;
    for (const obdtest::Call& c : obdtest::recorder().calls)
    {
        EXPECT_EQ(c.event, kObdEvPostDefault);
        if (c.index == 0x1F8E)
            ++postDefault8E;
    }
    EXPECT_EQ(postDefault8E, 255);

    EXPECT_EQ(readNumber(0x1006, 0, 4), 0u);
    EXPECT_EQ(readNumber(0x1F81, 5, 4), 0u);
    EXPECT_EQ(readNumber(0x1A00, 3, 8), 0u);
    EXPECT_EQ(readNumber(0x1F8E, 1, 1), 0x1Cu);
    EXPECT_EQ(readString(0x1F9A, 0), "");
    EXPECT_EQ(readString(0x1008, 0), "Quarvel MN device");

    // Application partitions: restore succeeds, the missing user partition alone is refused.
    EXPECT_EQ(obdu_accessOdPart(kObdPartApp, kObdDirRestore), kErrorOk);
    EXPECT_EQ(obdu_accessOdPart(kObdPartUsr, kObdDirRestore), kErrorObdIllegalPart);
    EXPECT_EQ(obdu_accessOdPart(kObdPartGen, 1), kErrorOk);   // unknown direction: nothing
}

TEST_F(MnOd, NodeId)
{
    EXPECT_EQ(obdu_getNodeId(), 0u);
    EXPECT_EQ(obdu_setNodeId(0, kObdNodeIdHardware), kErrorInvalidNodeId);
    ASSERT_EQ(obdu_setNodeId(240, kObdNodeIdHardware), kErrorOk);
    EXPECT_EQ(obdu_getNodeId(), 240u);
    EXPECT_EQ(readNumber(0x1F93, 2, 1), 1u);
    ASSERT_EQ(obdu_setNodeId(17, kObdNodeIdSoftware), kErrorOk);
    EXPECT_EQ(obdu_getNodeId(), 17u);
    EXPECT_EQ(readNumber(0x1F93, 2, 1), 0u);
}

// Unlinked by-reference entries have storage of their own, sized to the type.
TEST_F(MnOd, UnlinkedVariablesDoNotShareStorage)
{
    const std::uint32_t count = 7;
    ASSERT_EQ(obdu_writeEntry(0x1C07, 1, &count, 4), kErrorOk);
    EXPECT_EQ(readNumber(0x1C07, 1, 4), 7u);
    EXPECT_EQ(readNumber(0x1C07, 2, 4), 0u);
    EXPECT_EQ(readNumber(0x1C08, 1, 4), 0u);

    const std::uint64_t wide = 0x1122334455667788ull;
    ASSERT_EQ(obdu_writeEntry(0xA8C0, 1, &wide, 8), kErrorOk);
    EXPECT_EQ(readNumber(0xA8C0, 1, 8), wide);
    EXPECT_EQ(readNumber(0xA8C0, 2, 8), 0u);
    EXPECT_EQ(readNumber(0x1C07, 1, 4), 7u);

    // Restore loads defaults into unlinked entries' own storage.
    const std::uint32_t threshold = 3;
    ASSERT_EQ(obdu_writeEntry(0x1C00, 3, &threshold, 4), kErrorOk);
    ASSERT_EQ(obdu_accessOdPart(kObdPartGen, kObdDirRestore), kErrorOk);
    EXPECT_EQ(readNumber(0x1C00, 3, 4), 15u);
}

TEST_F(MnOd, LinkedVariables)
{
    std::uint32_t counters[3] = {1, 2, 3};
    for (std::uint32_t sub = 1; sub <= 3; ++sub)
    {
        tObdVarParam link{kObdVarValidAll, 0x1C0B, sub, 4, &counters[sub - 1]};
        ASSERT_EQ(obdu_defineVar(&link), kErrorOk);
    }
    EXPECT_EQ(readNumber(0x1C0B, 2, 4), 2u);
    const std::uint32_t threshold = 9;
    ASSERT_EQ(obdu_writeEntry(0x1C0B, 3, &threshold, 4), kErrorOk);
    EXPECT_EQ(counters[2], 9u);
    EXPECT_EQ(obdu_getObjectDataPtr(0x1C0B, 3), &counters[2]);

    // Restore writes the default into the linked variable.
    ASSERT_EQ(obdu_accessOdPart(kObdPartGen, kObdDirRestore), kErrorOk);
    EXPECT_EQ(counters[2], 0u);

    tObdVarParam wrongSize{kObdVarValidSize, 0x1C0B, 1, 2, nullptr};
    EXPECT_EQ(obdu_defineVar(&wrongSize), kErrorObdValueLengthError);
    tObdVarParam notByRef{kObdVarValidAll, 0x1006, 0, 4, &counters[0]};
    EXPECT_EQ(obdu_defineVar(&notByRef), kErrorObdVarEntryNotExist);
    tObdVarParam missing{kObdVarValidAll, 0x1C0B, 4, 4, &counters[0]};
    EXPECT_EQ(obdu_defineVar(&missing), kErrorObdSubindexNotExist);

    // Unlinking gives the entry its own storage back.
    tObdVarParam unlink{kObdVarValidData, 0x1C0B, 3, 0, nullptr};
    ASSERT_EQ(obdu_defineVar(&unlink), kErrorOk);
    ASSERT_EQ(obdu_writeEntry(0x1C0B, 3, &threshold, 4), kErrorOk);
    EXPECT_EQ(counters[2], 0u);
    EXPECT_EQ(readNumber(0x1C0B, 3, 4), 9u);

    // A domain takes the linked size; writes within it land in the variable.
    std::uint8_t cmdData[1493] = {};
    tObdVarParam domain{kObdVarValidAll, 0x1F9F, 4, sizeof(cmdData), cmdData};
    ASSERT_EQ(obdu_defineVar(&domain), kErrorOk);
    EXPECT_EQ(obdu_getDataSize(0x1F9F, 4), 1493u);
    const std::uint8_t command[] = {0x02};
    ASSERT_EQ(obdu_writeEntry(0x1F9F, 4, command, 1), kErrorOk);
    EXPECT_EQ(cmdData[0], 0x02);
    EXPECT_EQ(obdu_getDataSize(0x1F9F, 4), 1493u);
    std::vector<std::uint8_t> tooLong(1494);
    EXPECT_EQ(obdu_writeEntry(0x1F9F, 4, tooLong.data(), 1494), kErrorObdValueLengthError);

    tObdVarEntry* pVarEntry = nullptr;
    ASSERT_EQ(obdu_searchVarEntry(0x1F9F, 4, &pVarEntry), kErrorOk);
    EXPECT_EQ(pVarEntry->pData, cmdData);
    EXPECT_EQ(obdu_searchVarEntry(0x1F9F, 3, &pVarEntry), kErrorObdVarEntryNotExist);
}

TEST_F(MnOd, InitRefusesMissingParts)
{
    EXPECT_EQ(obdu_init(nullptr, obdtest::recordingCallback), kErrorApiInvalidParam);
    EXPECT_EQ(obdu_init(&initParam, nullptr), kErrorApiInvalidParam);
    tObdInitParam noDevice = initParam;
    noDevice.pDevicePart = nullptr;
    EXPECT_EQ(obdu_init(&noDevice, obdtest::recordingCallback), kErrorApiInvalidParam);
}

// A second initialisation (stack restart) sets every value back.
TEST_F(MnOd, ReinitialisationResetsValues)
{
    const std::uint32_t cycle = 1000;
    ASSERT_EQ(obdu_writeEntry(0x1006, 0, &cycle, 4), kErrorOk);
    ASSERT_EQ(obdu_writeEntry(0x1008, 0, "other", 5), kErrorOk);
    obdu_exit();
    ASSERT_EQ(obdu_init(&initParam, obdtest::recordingCallback), kErrorOk);
    EXPECT_EQ(readNumber(0x1006, 0, 4), 0u);
    EXPECT_EQ(readString(0x1008, 0), "Quarvel MN device");
}

} // namespace
