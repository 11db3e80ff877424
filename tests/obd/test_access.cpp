// Host-order and little-endian accesses: phases, callbacks, sizes, ranges.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "obdtesttable.h"

namespace
{

using obdtest::TestOd;
using obdtest::recorder;
using Events = std::vector<tObdEvent>;

// Checks the obdu access API against the table from obdtesttable.h: the order of callback phases
// for each kind of access, the arguments those phases receive, what a failing phase does, size and
// access rules, storage supplied by a phase for strings and domains, range checks per type,
// little-endian conversions and array elements. Most tests are tables of rows run in a loop under
// SCOPED_TRACE. The recorder's answer function steers phases, and TearDown resets it after each
// test.
TEST_F(TestOd, PhasesInOrder)
{
    struct Row
    {
        const char* what;
        std::function<tPlkError()> access;
        std::uint32_t index;
        Events events;
    };
    // The numerical-read row captures buf and size by reference and resets size to the buffer
    // length on each call.
    std::uint8_t buf[16];
    tObdSize size = 0;
    // Each row pairs an access with the exact phase sequence for its object: string writes add
    // kObdEvWrStringDomain after the existence check, reads never see kObdEvCheckSize, and a
    // restore raises only kObdEvPostDefault. The out-of-range row ignores the write's error, so it
    // checks only that the sequence ends at kObdEvCheckSize.
    const Row rows[] = {
        {"numerical write", [] { std::uint16_t v = 12; return obdu_writeEntry(obdtest::kU16Range, 0, &v, 2); },
         obdtest::kU16Range, {kObdEvCheckExist, kObdEvCheckSize, kObdEvPreWrite, kObdEvPostWrite}},
        {"numerical read", [&] { size = sizeof(buf); return obdu_readEntry(obdtest::kU16Range, 0, buf, &size); },
         obdtest::kU16Range, {kObdEvCheckExist, kObdEvPreRead, kObdEvPostRead}},
        {"string write", [] { return obdu_writeEntry(obdtest::kVString, 0, "xyz", 3); },
         obdtest::kVString, {kObdEvCheckExist, kObdEvWrStringDomain, kObdEvCheckSize, kObdEvPreWrite, kObdEvPostWrite}},
        {"little-endian write", [] { std::uint8_t le[] = {11, 0}; return obdu_writeEntryFromLe(obdtest::kU16Range, 0, le, 2); },
         obdtest::kU16Range, {kObdEvCheckExist, kObdEvCheckSize, kObdEvPreWrite, kObdEvPostWrite}},
        {"range refusal stops before pre-write", [] { std::uint16_t v = 21; obdu_writeEntry(obdtest::kU16Range, 0, &v, 2); return kErrorOk; },
         obdtest::kU16Range, {kObdEvCheckExist, kObdEvCheckSize}},
        {"type and size queries run no phase", [&] { tObdType t; obdu_getType(obdtest::kU16Range, 0, &t); obdu_getDataSize(obdtest::kU16Range, 0); obdu_getObjectDataPtr(obdtest::kU16Range, 0); return kErrorOk; },
         obdtest::kU16Range, {}},
        {"restore", [] { return obdu_accessOdPart(kObdPartMan, kObdDirRestore); },
         obdtest::kU16Range, {kObdEvPostDefault}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        // Clearing per row keeps earlier rows' calls out of the comparison, and events() keeps
        // only calls for the row's index.
        obdtest::resetRecorder();
        EXPECT_EQ(row.access(), kErrorOk);
        EXPECT_EQ(recorder().events(row.index), row.events);
    }
}

TEST_F(TestOd, PhaseArguments)
{
    // The index entry's callback flag and the accessed element reach the callback.
    tObdEntry* pArrayEntry = initParam.pManufacturerPart;
    while (pArrayEntry->index != obdtest::kArray)
        ++pArrayEntry;
    pArrayEntry->fCallback = 1;
    const std::uint32_t v = 9;
    ASSERT_EQ(obdu_writeEntry(obdtest::kArray, 3, &v, 4), kErrorOk);
    pArrayEntry->fCallback = 0;
    ASSERT_FALSE(recorder().calls.empty());
    // Every phase of the element write reports subindex 3 and the flag 1 from the index entry.
    for (const obdtest::Call& c : recorder().calls)
    {
        EXPECT_EQ(c.subIndex, 3u);
        EXPECT_EQ(c.fCallback, 1u);
    }

    std::vector<std::string> seen;
    // Only kVString phases are recorded, each reading pArg as its own type: the string-domain
    // descriptor, the object size, the new bytes and the stored string.
    recorder().answer = [&](tObdCbParam* p) -> tPlkError {
        if (p->index != obdtest::kVString)
            return kErrorOk;
        if (p->obdEvent == kObdEvWrStringDomain)
        {
            const auto* arg = static_cast<const tObdVStringDomain*>(p->pArg);
            seen.push_back("size " + std::to_string(arg->downloadSize) + "/" + std::to_string(arg->objSize));
        }
        else if (p->obdEvent == kObdEvCheckSize)
            seen.push_back("obj " + std::to_string(*static_cast<tObdSize*>(p->pArg)));
        else if (p->obdEvent == kObdEvPreWrite)
            seen.push_back("new " + std::string(static_cast<const char*>(p->pArg), 3));
        else if (p->obdEvent == kObdEvPostWrite)
            seen.push_back("stored " + std::string(static_cast<const char*>(p->pArg)));
        return kErrorOk;
    };
    ASSERT_EQ(obdu_writeEntry(obdtest::kVString, 0, "xyz", 3), kErrorOk);
    // Writing 3 bytes shows downloadSize 4, one more than written, against an objSize of 8, the
    // declared string size; the stored value reads back as the terminated string xyz.
    EXPECT_EQ(seen, (std::vector<std::string>{"size 4/8", "obj 8", "new xyz", "stored xyz"}));
}

// A failing phase ends the access with the callback's code and changes nothing
// it has not yet stored; a refused existence check means "no such object".
TEST_F(TestOd, CallbackFailures)
{
    struct Row
    {
        tObdEvent failing;
        bool write;
        tPlkError expected;
        std::uint16_t valueAfter;
    };
    // The same code is both what the callback returns and what the access is expected to return,
    // except that a refused existence check becomes kErrorObdIndexNotExist.
    const tPlkError kRefused = kErrorObdAccessViolation;
    const Row rows[] = {
        {kObdEvCheckExist, true, kErrorObdIndexNotExist, 15},
        {kObdEvCheckSize, true, kRefused, 15},
        {kObdEvPreWrite, true, kRefused, 15},
        {kObdEvPostWrite, true, kRefused, 12},   // stored before the post-write
        {kObdEvCheckExist, false, kErrorObdIndexNotExist, 15},
        {kObdEvPreRead, false, kRefused, 15},
        {kObdEvPostRead, false, kRefused, 15},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "phase " << row.failing << (row.write ? " write" : " read"));
        // Restoring first puts kU16Range back to its default 15, so valueAfter shows whether the
        // refused write had already stored 12.
        ASSERT_EQ(obdu_accessOdPart(kObdPartMan, kObdDirRestore), kErrorOk);
        // row is captured by reference; the answer is cleared later in the same pass, before row
        // changes.
        recorder().answer = [&](tObdCbParam* p) -> tPlkError { return p->obdEvent == row.failing ? kRefused : kErrorOk; };
        std::uint16_t value = 12;
        tObdSize size = 2;
        if (row.write)
            EXPECT_EQ(obdu_writeEntry(obdtest::kU16Range, 0, &value, 2), row.expected);
        else
            EXPECT_EQ(obdu_readEntry(obdtest::kU16Range, 0, &value, &size), row.expected);
        recorder().answer = nullptr;
        // size is set again because the read under test may have changed it.
        size = 2;
        ASSERT_EQ(obdu_readEntry(obdtest::kU16Range, 0, &value, &size), kErrorOk);
        EXPECT_EQ(value, row.valueAfter);
    }
}

TEST_F(TestOd, WriteSizeRules)
{
    // The callback may shrink the object at the size check.
    recorder().answer = [](tObdCbParam* p) -> tPlkError {
        if (p->obdEvent == kObdEvCheckSize && p->index == obdtest::kOString)
            *static_cast<tObdSize*>(p->pArg) = 2;
        return kErrorOk;
    };
    EXPECT_EQ(obdu_writeEntry(obdtest::kOString, 0, "\x09\x09\x09", 3), kErrorObdValueLengthError);
    EXPECT_EQ(obdu_writeEntry(obdtest::kOString, 0, "\x09\x09", 2), kErrorOk);
    recorder().answer = nullptr;

    struct Row { std::uint32_t index; std::uint32_t sub; tObdSize size; tPlkError expected; };
    // Numerical objects need the exact size (kU16Range takes 2 only), strings accept up to their
    // size, less one for VISIBLE_STRING, and the last rows give the errors for a const object
    // without default, an unlinked domain and an array subindex past 4.
    const Row rows[] = {
        {obdtest::kU16Range, 0, 1, kErrorObdValueLengthError},
        {obdtest::kU16Range, 0, 3, kErrorObdValueLengthError},
        {obdtest::kOString, 0, 4, kErrorOk},                    // up to the object size
        {obdtest::kOString, 0, 5, kErrorObdValueLengthError},
        {obdtest::kVString, 0, 7, kErrorOk},                    // leaves room for the terminator
        {obdtest::kVString, 0, 8, kErrorObdValueLengthError},
        {obdtest::kConstNoDef, 0, 1, kErrorObdWriteViolation},
        {obdtest::kDomain, 0, 1, kErrorObdAccessViolation},     // unlinked domain: no storage
        {obdtest::kArray, 5, 4, kErrorObdSubindexNotExist},
    };
    // Eight bytes cover the largest size any row writes.
    const std::uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << std::hex << row.index << " size " << row.size);
        EXPECT_EQ(obdu_writeEntry(row.index, row.sub, data, row.size), row.expected);
    }

    std::uint8_t buf[4];
    tObdSize size = sizeof(buf);
    // kConstNoDef, whose default buildTestTable removed, refuses reads as well as the write above.
    EXPECT_EQ(obdu_readEntry(obdtest::kConstNoDef, 0, buf, &size), kErrorObdReadViolation);
}

// The written-size phase may hand a larger buffer for strings and domains.
TEST_F(TestOd, WrittenSizePhaseProvidesStorage)
{
    // Static so the buffers handed to the OD stay valid after the lambda and this test body end.
    static std::uint8_t domainBuffer[64];
    static char stringBuffer[32];
    recorder().answer = [](tObdCbParam* p) -> tPlkError {
        if (p->obdEvent != kObdEvWrStringDomain)
            return kErrorOk;
        auto* arg = static_cast<tObdVStringDomain*>(p->pArg);
        if (p->index == obdtest::kDomain)
        {
            arg->pData = domainBuffer;
            // The domain takes exactly the download size, here the 17 bytes of longText, which
            // getDataSize reports back.
            arg->objSize = arg->downloadSize;
        }
        else if (p->index == obdtest::kVString)
        {
            arg->pData = stringBuffer;
            // The string gets a 32-byte buffer, so the 17-byte text passes although kVString was
            // declared with 8 bytes.
            arg->objSize = sizeof(stringBuffer);
        }
        return kErrorOk;
    };
    const std::string longText = "longer than eight";
    ASSERT_EQ(obdu_writeEntry(obdtest::kDomain, 0, longText.data(), tObdSize(longText.size())), kErrorOk);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(domainBuffer), longText.size()), longText);
    EXPECT_EQ(obdu_getDataSize(obdtest::kDomain, 0), longText.size());
    EXPECT_EQ(obdu_getObjectDataPtr(obdtest::kDomain, 0), domainBuffer);

    ASSERT_EQ(obdu_writeEntry(obdtest::kVString, 0, longText.data(), tObdSize(longText.size())), kErrorOk);
    // Building std::string from the buffer relies on a terminator after the 17 bytes.
    EXPECT_EQ(std::string(stringBuffer), longText);
    recorder().answer = nullptr;
    char buf[40];
    tObdSize size = sizeof(buf);
    // The read still returns the long text after the answer is removed, so the OD kept the buffer
    // handed over in the phase.
    ASSERT_EQ(obdu_readEntry(obdtest::kVString, 0, buf, &size), kErrorOk);
    EXPECT_EQ(std::string(buf), longText);

    // Restore puts the string back into its own buffer with the default.
    ASSERT_EQ(obdu_accessOdPart(kObdPartMan, kObdDirRestore), kErrorOk);
    // size must be reset because the previous read replaced it.
    size = sizeof(buf);
    ASSERT_EQ(obdu_readEntry(obdtest::kVString, 0, buf, &size), kErrorOk);
    EXPECT_EQ(std::string(buf), "ab");
}

// Range checks compare in the type's own arithmetic.
TEST_F(TestOd, RangeChecksPerType)
{
    struct Row
    {
        std::uint32_t sub;
        std::uint64_t value;   // low bytes in host order
        tObdSize size;
        tPlkError expected;
    };
    // For sub 9, -11 cut to 5 bytes is 0xFFFFFFFFF5, read with the 40-bit sign as -11, below the
    // limit -10; for sub 12, 0x8000000000000000 is under the unsigned limit 0xFFFFFFFFFFFFFFF0
    // although it would be negative as signed; sub 6 refuses 0xFFFFFFF1, one above its limit.
    const Row rows[] = {
        {1, std::uint64_t(-5), 1, kErrorOk},
        {1, std::uint64_t(-6), 1, kErrorObdValueTooLow},
        {1, 6, 1, kErrorObdValueTooHigh},
        {2, std::uint64_t(-301), 2, kErrorObdValueTooLow},
        {2, 300, 2, kErrorOk},
        {3, std::uint64_t(-101), 4, kErrorObdValueTooLow},
        {3, 101, 4, kErrorObdValueTooHigh},
        {4, 200, 1, kErrorOk},
        {4, 201, 1, kErrorObdValueTooHigh},          // as signed 201 would be negative
        {5, 999, 2, kErrorObdValueTooLow},
        {5, 40001, 2, kErrorObdValueTooHigh},
        {6, 9, 4, kErrorObdValueTooLow},
        {6, 0xFFFFFFF1, 4, kErrorObdValueTooHigh},
        {7, obdtest::bits(-1.6f), 4, kErrorObdValueTooLow},
        {7, obdtest::bits(1.25f), 4, kErrorOk},
        {8, obdtest::bits(2.6), 8, kErrorObdValueTooHigh},
        {9, std::uint64_t(-11), 5, kErrorObdValueTooLow},  // 40-bit sign
        {9, std::uint64_t(-10), 5, kErrorOk},
        {10, std::uint64_t(-2), 8, kErrorObdValueTooLow},
        {11, 0xFFFFFFFF01ull, 5, kErrorObdValueTooHigh},
        {12, 0xFFFFFFFFFFFFFFFFull, 8, kErrorObdValueTooHigh},
        {12, 0x8000000000000000ull, 8, kErrorOk},
        {13, 1, 1, kErrorObdUnknownObjectType},      // no range arithmetic for BOOLEAN
        {14, 0x123456789Aull, 6, kErrorOk},          // TIME_OF_DAY: no range check
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "sub " << row.sub << " value " << std::hex << row.value);
        EXPECT_EQ(obdu_writeEntry(obdtest::kRanges, row.sub, &row.value, row.size), row.expected);
    }
}

TEST_F(TestOd, LittleEndianConversions)
{
    struct Row { std::uint32_t sub; std::vector<std::uint8_t> le; std::uint64_t host; };
    // Each row is written as little-endian bytes, read in host order and read back as
    // little-endian. For TIME_OF_DAY, bytes 01 00 00 F0 give milliseconds 0xF0000001, cleared to
    // 0x00000001, and the days 0x0002 sit above them, giving 0x000200000001.
    const Row rows[] = {
        {1, {0x34, 0x12}, 0x1234},
        {2, {0x56, 0x34, 0x12}, 0x123456},
        {3, {0x05, 0x04, 0x03, 0x02, 0x81}, 0x8102030405ull},
        {4, {8, 7, 6, 5, 4, 3, 2, 1}, 0x0102030405060708ull},
        // TIME_OF_DAY: the top 4 bits of the milliseconds are cleared.
        {5, {0x01, 0x00, 0x00, 0xF0, 0x02, 0x00}, 0x000200000001ull},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "sub " << row.sub);
        const auto size = tObdSize(row.le.size());
        ASSERT_EQ(obdu_writeEntryFromLe(obdtest::kTypes, row.sub, row.le.data(), size), kErrorOk);
        // host starts at zero and only size bytes are read, so for INTEGER40 nothing above bit 39
        // is set and 0x8102030405 compares exactly.
        std::uint64_t host = 0;
        tObdSize got = size;
        ASSERT_EQ(obdu_readEntry(obdtest::kTypes, row.sub, &host, &got), kErrorOk);
        EXPECT_EQ(host, row.host);
        std::vector<std::uint8_t> le(size);
        got = size;
        ASSERT_EQ(obdu_readEntryToLe(obdtest::kTypes, row.sub, le.data(), &got), kErrorOk);
        std::vector<std::uint8_t> expected = row.le;
        // The little-endian read-back shows the cleared top bits: F0 in byte 3 becomes 00.
        if (row.sub == 5)
            expected[3] = 0x00;
        EXPECT_EQ(le, expected);
    }
}

TEST_F(TestOd, ArrayElements)
{
    const std::uint32_t value = 0xABCD;
    // Only element 3 is written; the others keep the default 7 that objdict_addArray gave to subs
    // 1 to 4.
    ASSERT_EQ(obdu_writeEntry(obdtest::kArray, 3, &value, 4), kErrorOk);
    for (std::uint32_t sub = 1; sub <= 4; ++sub)
    {
        std::uint32_t got = 0;
        tObdSize size = 4;
        ASSERT_EQ(obdu_readEntry(obdtest::kArray, sub, &got, &size), kErrorOk);
        EXPECT_EQ(got, sub == 3 ? value : 7u) << "sub " << sub;
    }
    // A difference of 3 uint32 between sub 4 and sub 1 shows the elements are stored one after
    // another.
    EXPECT_EQ(static_cast<std::uint32_t*>(obdu_getObjectDataPtr(obdtest::kArray, 4)) -
                  static_cast<std::uint32_t*>(obdu_getObjectDataPtr(obdtest::kArray, 1)),
              3);
    // Sub 5 is past the four elements, so there is no pointer and the size is 0.
    EXPECT_EQ(obdu_getObjectDataPtr(obdtest::kArray, 5), nullptr);
    EXPECT_EQ(obdu_getDataSize(obdtest::kArray, 5), 0u);

    bool numerical = false;
    // The array element counts as numerical, while VISIBLE_STRING and DOMAIN do not; the call
    // itself succeeds in each case.
    EXPECT_EQ(obdu_isNumerical(obdtest::kArray, 2, &numerical), kErrorOk);
    EXPECT_TRUE(numerical);
    EXPECT_EQ(obdu_isNumerical(obdtest::kVString, 0, &numerical), kErrorOk);
    EXPECT_FALSE(numerical);
    EXPECT_EQ(obdu_isNumerical(obdtest::kDomain, 0, &numerical), kErrorOk);
    EXPECT_FALSE(numerical);
}

} // namespace
