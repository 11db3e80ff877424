// A small OD of test objects in the manufacturer partition, built with the
// table builder, and a fixture that initialises the OD with it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "obdtestcb.h"
#include "stack/user/obdu.h"
#include "stack/user/objdictbuild.h"

namespace obdtest
{

// Test objects.
constexpr std::uint32_t kU16Range = 0x2000;   // UNSIGNED16 rw, range 10..20, default 15
// Builds the manufacturer-part table once, with the objdict builder, into function-static arrays,
// and provides the TestOd fixture that initialises the OD with it between empty generic and device
// parts. recordingCallback is passed to obdu_init and the recorder is cleared both before and
// after that call, so tests see only the calls their own accesses cause. Because the table lives
// in static storage, every test shares it, and a test that edits an entry has to undo the change.
// bits() turns float and double limits into the raw integers that objdict_addRange takes.
constexpr std::uint32_t kVString = 0x2001;    // VISIBLE_STRING (8) rw, "ab"
constexpr std::uint32_t kDomain = 0x2002;     // DOMAIN rw by reference
constexpr std::uint32_t kOString = 0x2003;    // OCTET_STRING (4) rw, 01 02 03 04
constexpr std::uint32_t kLongString = 0x2004; // OCTET_STRING (300) rw
constexpr std::uint32_t kReadOnly = 0x2005;   // UNSIGNED32 ro, 0x11223344
constexpr std::uint32_t kWriteOnly = 0x2006;  // UNSIGNED32 wo
constexpr std::uint32_t kConstNoDef = 0x2007; // UNSIGNED8 const without default
constexpr std::uint32_t kRanges = 0x2010;     // one range per type, see buildTestTable
constexpr std::uint32_t kArray = 0x2020;      // UNSIGNED32 rw array 1..4, default 7
constexpr std::uint32_t kTypes = 0x2030;      // one plain rw value per type

// memcpy yields the IEEE bit pattern without breaking aliasing rules; the 32 float bits are
// zero-extended to 64.
inline std::uint64_t bits(float f)
{
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

inline std::uint64_t bits(double d)
{
    std::uint64_t u;
    std::memcpy(&u, &d, 8);
    return u;
}

inline tObdEntry* buildTestTable()
{
    // Capacity is 16 entries, 64 sub-entries and 8 KiB of 8-byte-aligned value storage; the built
    // flag makes later calls, one per test, return the same table.
    static tObdEntry entries[16];
    static tObdSubEntry subs[64];
    alignas(8) static std::uint8_t data[8192];
    static bool built = false;
    if (built)
        return entries;
    built = true;

    // The zero fields start the used count of each of the three arrays; numSubs is read below to
    // reach the sub just added.
    tObdTabPool pool{entries, 16, 0, subs, 64, 0, data, sizeof(data), 0};
    tObdTabPool* p = &pool;
    objdict_beginObject(p, kU16Range);
    objdict_addRange(p, 0, kObdTypeUInt16, kObdAccRW, 15, 10, 20);
    objdict_beginObject(p, kVString);
    objdict_addString(p, 0, kObdTypeVString, kObdAccRW, 8, "ab");
    objdict_beginObject(p, kDomain);
    objdict_addDomain(p, 0, kObdAccRW);
    objdict_beginObject(p, kOString);
    objdict_addString(p, 0, kObdTypeOString, kObdAccRW, 4, "\x01\x02\x03\x04");
    objdict_beginObject(p, kLongString);
    objdict_addString(p, 0, kObdTypeOString, kObdAccRW, 300, nullptr);
    objdict_beginObject(p, kReadOnly);
    objdict_addValue(p, 0, kObdTypeUInt32, kObdAccRead, 0x11223344);
    objdict_beginObject(p, kWriteOnly);
    objdict_addValue(p, 0, kObdTypeUInt32, kObdAccWrite, 0);
    objdict_beginObject(p, kConstNoDef);
    objdict_addValue(p, 0, kObdTypeUInt8, kObdAccConstRead, 1);
    // Removing the default of the last added sub leaves kConstNoDef without one; WriteSizeRules
    // then expects both writing and reading it to be refused.
    subs[pool.numSubs - 1].pDefault = nullptr;

    objdict_beginObject(p, kRanges);
    objdict_addValue(p, 0, kObdTypeUInt8, kObdAccConstRead, 15);
    // Negative limits are passed as two's complement in a uint64_t; RangeChecksPerType shows they
    // are compared in the signed arithmetic of each type.
    objdict_addRange(p, 1, kObdTypeInt8, kObdAccRW, 0, std::uint64_t(-5), 5);
    objdict_addRange(p, 2, kObdTypeInt16, kObdAccRW, 0, std::uint64_t(-300), 300);
    objdict_addRange(p, 3, kObdTypeInt32, kObdAccRW, 0, std::uint64_t(-100), 100);
    objdict_addRange(p, 4, kObdTypeUInt8, kObdAccRW, 0, 0, 200);
    objdict_addRange(p, 5, kObdTypeUInt16, kObdAccRW, 1000, 1000, 40000);
    objdict_addRange(p, 6, kObdTypeUInt32, kObdAccRW, 10, 10, 0xFFFFFFF0);
    objdict_addRange(p, 7, kObdTypeReal32, kObdAccRW, bits(0.0f), bits(-1.5f), bits(1.5f));
    objdict_addRange(p, 8, kObdTypeReal64, kObdAccRW, bits(0.0), bits(-2.5), bits(2.5));
    objdict_addRange(p, 9, kObdTypeInt40, kObdAccRW, 0, std::uint64_t(-10), 10);
    objdict_addRange(p, 10, kObdTypeInt64, kObdAccRW, 0, std::uint64_t(-1), 1);
    objdict_addRange(p, 11, kObdTypeUInt40, kObdAccRW, 0, 0, 0xFFFFFFFF00ull);
    objdict_addRange(p, 12, kObdTypeUInt64, kObdAccRW, 0, 0, 0xFFFFFFFFFFFFFFF0ull);
    objdict_addRange(p, 13, kObdTypeBool, kObdAccRW, 0, 0, 1);
    // The 0 to 0 range on TIME_OF_DAY is not applied: RangeChecksPerType writes a nonzero value to
    // it successfully.
    objdict_addRange(p, 14, kObdTypeTimeOfDay, kObdAccRW, 0, 0, 0);

    objdict_beginObject(p, kArray);
    objdict_addValue(p, 0, kObdTypeUInt8, kObdAccConstRead, 4);
    // The default is read through a pointer to a 64-bit value and given to each of subs 1 to 4;
    // ArrayElements reads 7 from the unwritten ones.
    const std::uint64_t seven = 7;
    objdict_addArray(p, 1, 4, kObdTypeUInt32, kObdAccRW, &seven);

    objdict_beginObject(p, kTypes);
    objdict_addValue(p, 0, kObdTypeUInt8, kObdAccConstRead, 6);
    objdict_addValue(p, 1, kObdTypeUInt16, kObdAccRW, 0);
    objdict_addValue(p, 2, kObdTypeUInt24, kObdAccRW, 0);
    objdict_addValue(p, 3, kObdTypeInt40, kObdAccRW, 0);
    objdict_addValue(p, 4, kObdTypeUInt64, kObdAccRW, 0);
    objdict_addValue(p, 5, kObdTypeTimeOfDay, kObdAccRW, 0);
    objdict_addValue(p, 6, kObdTypeReal32, kObdAccRW, 0);
    objdict_endTable(p);
    return entries;
}

class TestOd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An end marker alone serves as both the generic and the device part.
        static tObdEntry emptyTable[1] = {{kObdTableEnd, 0, nullptr, 0, 0}};
        resetRecorder();
        initParam.pGenericPart = emptyTable;
        initParam.pManufacturerPart = buildTestTable();
        initParam.pDevicePart = emptyTable;
        // Clearing before and after init keeps both leftovers from the previous test and the calls
        // made by init out of the record.
        ASSERT_EQ(obdu_init(&initParam, recordingCallback), kErrorOk);
        resetRecorder();
    }
    void TearDown() override
    {
        resetRecorder();
        obdu_exit();
    }

    // Kept as a member so tests can reach the manufacturer table, as PhaseArguments does to set a
    // callback flag.
    tObdInitParam initParam{};
};

} // namespace obdtest
