// The judgements of the object-dictionary read and write tests, one row per
// outcome: the error id (or none), its severity and the texts the report
// shows, for entries as the SDO services leave them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/eventqueue.h"
#include "result/errordescription.h"
#include "result/failedodentry.h"
#include "result/resultclasses.h"
#include "result/resulttypes.h"
#include "result/testerror.h"
#include "result/testresultlist.h"
#include "testcases/odreadtest.h"
#include "testcases/odtestsupport.h"
#include "testcases/odwritetest.h"

namespace
{

using namespace Quarvel;

// Builds the entry that the judgements read. exists and indexExists say whether the device
// description holds the sub-entry and the index. access is the access-type text, and compare turns
// the value comparison on or off. sdoTransferMode is 2 for every row.
FailedOdEntry Entry(std::uint16_t index, std::uint8_t sub, bool exists, bool indexExists, const char* access,
                    bool compare, const char* defaultValue, std::uint32_t dataType)
{
    FailedOdEntry e;
    e.index = index;
    e.subIndex = sub;
    e.existsInDeviceXdd = exists;
    e.indexExistsInDeviceXdd = indexExists;
    e.odAccessType = access;
    e.cmpDefValueToActValue = compare;
    e.defaultValue = defaultValue;
    e.dataType = dataType;
    e.sdoTransferMode = 2;
    return e;
}

std::unique_ptr<SdoTransferResult> NewResult(const char* id)
{
    // The factory returns the base type. The cast gives the SDO result that the judgements write
    // into. The later dereferences assume the factory builds an SdoTransferResult for
    // RESULT_TYPE_SDO_TRANSFER.
    std::unique_ptr<TestCaseResultBase> base = TestResultList::CreateTestResult(RESULT_TYPE_SDO_TRANSFER, id, "");
    auto* sdo = dynamic_cast<SdoTransferResult*>(base.release());
    return std::unique_ptr<SdoTransferResult>(sdo);
}

// One row's outcome. When id is empty, the row expects no error at all, and severity and details
// are not looked at.
struct Expected
{
    const char* id;        // "" for nothing recorded
    Severity severity;
    const char* details;   // a part of the details text, or ""
};

// Checks for exactly one error that has exactly one description. The details are matched as a
// substring, so an empty details text matches any description.
void ExpectOne(const SdoTransferResult& result, const Expected& expected)
{
    if (*expected.id == '\0')
    {
        EXPECT_TRUE(result.errors.empty());
        return;
    }
    // An ASSERT failing in this void helper returns only from the helper. The calling loop goes on
    // with the next row.
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_EQ(result.errors[0]->id, expected.id);
    ASSERT_EQ(result.errors[0]->descriptions.size(), 1u);
    const ErrorDescription& d = *result.errors[0]->descriptions[0];
    EXPECT_EQ(d.GetSeverity(), expected.severity);
    EXPECT_NE(d.GetDetails().find(expected.details), std::string::npos) << d.GetDetails();
}

// Each row gives the entry, the bytes the device answered with (little-endian) and the abort code.
// For example, E9 03 is 0x03E9 = 1001 against the default 0x3E8 = 1000, and both are shown with
// digit grouping. In the UNSIGNED16 row, 2C 01 gives 300, and the trailing FF bytes are not part
// of the value. In the UNSIGNED64 row, the last byte 0x45 is the most significant one, which makes
// 0x4544444444444444.
TEST(OdReadJudgement, DecisionTableAndComparison)
{
    struct Case
    {
        const char* name;
        FailedOdEntry entry;
        std::vector<std::uint8_t> bytes;
        std::uint32_t abortCode;
        Expected expected;
    };
    // In the broken-text row, the byte 0xFF is not valid UTF-8. It shows up in the report as the
    // replacement character U+FFFD, encoded as EF BF BD.
    const Case cases[] = {
        {"read of an entry the device does not describe", Entry(0x1030, 0, false, false, "", true, "", 7), {0}, 0,
         {"E3_2_9_T1_F2", Quarvel::FATAL, ""}},
        {"write-only entry answered with data", Entry(0x2001, 5, true, true, "wo", true, "0", 7), {0, 0, 0, 0}, 0,
         {"E3_2_9_T1_F3", Quarvel::FATAL, ""}},
        {"value not to be compared", Entry(0x1006, 0, true, true, "rw", false, "40000", 7), {1, 2, 3, 4}, 0,
         {"", Quarvel::FATAL, ""}},
        {"UNSIGNED32 equal to its hexadecimal default", Entry(0x1300, 0, true, true, "rw", true, "0x3E8", 7),
         {0xE8, 0x03, 0, 0}, 0, {"", Quarvel::FATAL, ""}},
        {"UNSIGNED32 other than its default, in grouped decimal",
         Entry(0x1300, 0, true, true, "rw", true, "0x3E8", 7), {0xE9, 0x03, 0, 0}, 0,
         {"E3_2_9_T1_F4", Quarvel::FATAL, "Actual value: 1,001\nExpected value: 1,000"}},
        {"UNSIGNED16 compares two bytes only", Entry(0x1F98, 8, true, true, "rw", true, "300", 6),
         {0x2C, 0x01, 0xFF, 0xFF}, 0, {"", Quarvel::FATAL, ""}},
        {"UNSIGNED64", Entry(0x2001, 4, true, true, "rw", true, "0x4444444444444444", 0x1B),
         {0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x45}, 0,
         {"E3_2_9_T1_F4", Quarvel::FATAL, "Actual value: 4,991,189,347,027,141,700\nExpected value: 4,919,131,752,989,213,764"}},
        {"BOOLEAN default true", Entry(0x1F93, 2, true, true, "ro", true, "true", 1), {1}, 0, {"", Quarvel::FATAL, ""}},
        {"BOOLEAN default TRUE counts as the number 0", Entry(0x1F93, 2, true, true, "ro", true, "TRUE", 1), {1}, 0,
         {"E3_2_9_T1_F4", Quarvel::FATAL, "Actual value: 1\nExpected value: 0"}},
        {"text equal", Entry(0x1008, 0, true, true, "const", true, "Quarvel SimCN", 9),
         {'Q', 'u', 'a', 'r', 'v', 'e', 'l', ' ', 'S', 'i', 'm', 'C', 'N'}, 0, {"", Quarvel::FATAL, ""}},
        {"text longer than the default", Entry(0x1009, 0, true, true, "const", true, "1.0", 9), {'1', '.', '0', '0'},
         0, {"E3_2_9_T1_F4", Quarvel::FATAL, "Actual value: 1.00\nExpected value: 1.0"}},
        {"text of the device with broken UTF-8 is repaired", Entry(0x1009, 0, true, true, "const", true, "1.00", 9),
         {'1', 0xFF, '<'}, 0, {"E3_2_9_T1_F4", Quarvel::FATAL, "Actual value: 1\xEF\xBF\xBD<\nExpected value: 1.00"}},
        {"IP address is not compared", Entry(0x1E40, 2, true, true, "ro", true, "0xC0A86401", 0x402), {1, 2, 3, 4}, 0,
         {"", Quarvel::FATAL, ""}},
        {"a compared type without comparison is an unexpected error",
         Entry(0x2100, 0, true, true, "rw", true, "-5", 3), {0xFB, 0xFF}, 0,
         {"E3_2_9_T1_UNKNOWN_ERROR", Quarvel::FATAL, ""}},
        {"the same type not compared", Entry(0x2100, 0, true, true, "rw", false, "-5", 3), {0xFB, 0xFF}, 0,
         {"", Quarvel::FATAL, ""}},
        {"missing object with the right code", Entry(0x1030, 0, false, false, "", true, "", 7), {}, 0x06020000,
         {"", Quarvel::FATAL, ""}},
        {"missing object with another code", Entry(0x1030, 0, false, false, "", true, "", 7), {}, 0x06090011,
         {"E3_2_9_T1_F7", Quarvel::FATAL, "Expected SDO-Abortcode: 0x06020000 (SDO_AC_OBJECT_NOT_EXIST)"}},
        {"missing sub-index with the right code", Entry(0x1600, 5, false, true, "", true, "", 0x1B), {}, 0x06090011,
         {"", Quarvel::FATAL, ""}},
        {"missing sub-index with another code (warning)", Entry(0x1600, 5, false, true, "", true, "", 0x1B), {},
         0x06020000, {"E3_2_9_T1_F8", Quarvel::WARN, "Expected SDO-Abortcode: 0x06090011 (SDO_AC_SUB_INDEX_NOT_EXIST)"}},
        {"readable entry refused", Entry(0x1018, 1, true, true, "ro", true, "0x123", 7), {}, 0x08000000,
         {"E3_2_9_T1_F5", Quarvel::FATAL, "08000000"}},
        {"write-only entry with the right code", Entry(0x2001, 5, true, true, "wo", true, "0", 7), {}, 0x06010001,
         {"", Quarvel::FATAL, ""}},
        {"write-only entry with another code (warning)", Entry(0x2001, 5, true, true, "wo", true, "0", 7), {},
         0x06020000, {"E3_2_9_T1_F6", Quarvel::WARN, "Expected SDO-Abortcode: 0x06010001 (SDO_AC_READ_TO_WRITE_ONLY_OBJ)"}},
    };
    // Init gets only the event queue and null for the other six arguments. The rows call JudgeRead
    // directly.
    EventQueue queue;
    TC3_2_9T1 test({});
    test.Init(nullptr, nullptr, &queue, nullptr, nullptr, nullptr, nullptr);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new result for each row, so one row's errors never count against the next.
        auto result = NewResult("Testcase_3_2_9_T1");
        // The device bytes go at the front of a zeroed buffer the size the read test uses. This
        // needs every row to have at most kReadBufferSize bytes.
        std::vector<std::uint8_t> buffer(TC3_2_9T1::kReadBufferSize, 0);
        std::copy(c.bytes.begin(), c.bytes.end(), buffer.begin());
        FailedOdEntry entry = c.entry;
        entry.sdoAbortCode = c.abortCode;  // as the read service leaves it
        // JudgeRead returns TC_RET_OK even for rows that record an error. The verdict goes into
        // the result, not into the return value.
        EXPECT_EQ(test.JudgeRead(*result, entry, buffer.data(), static_cast<std::uint32_t>(c.bytes.size()),
                                 c.abortCode),
                  TC_RET_OK);
        ExpectOne(*result, c.expected);
    }
}

// Two reads that differ under one error id are collected into a single error, rather than giving
// two errors.
TEST(OdReadJudgement, FailuresCollectPerIdAndTooLongTextEndsTheTest)
{
    EventQueue queue;
    TC3_2_9T1 test({});
    test.Init(nullptr, nullptr, &queue, nullptr, nullptr, nullptr, nullptr);
    auto result = NewResult("Testcase_3_2_9_T1");
    // With every byte 0x41, a four-byte read is 0x41414141, which differs from the default "0" for
    // both sub-indices.
    std::vector<std::uint8_t> buffer(TC3_2_9T1::kReadBufferSize, 0x41);
    for (std::uint8_t sub : {1, 2})
        test.JudgeRead(*result, Entry(0x1018, sub, true, true, "ro", true, "0", 7), buffer.data(), 4, 0);
    ASSERT_EQ(result->errors.size(), 1u);
    // The read judgement records errors of the type that keeps the failed entries next to their
    // descriptions.
    auto* error = dynamic_cast<TestErrorWithODEntry*>(result->errors[0].get());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->descriptions.size(), 2u);
    ASSERT_EQ(error->entries.size(), 2u);
    EXPECT_EQ(error->entries[1].subIndex, 2);

    // 1500 bytes leave no room for the terminator: not compared.
    EXPECT_EQ(test.JudgeRead(*result, Entry(0x1008, 0, true, true, "const", true, "A", 9), buffer.data(), 1500, 0),
              TC_RET_INTERNAL_ERROR);
    // One byte less than the case above is still compared, which puts the limit at exactly 1500
    // bytes.
    EXPECT_EQ(test.JudgeRead(*result, Entry(0x1008, 0, true, true, "const", true, "A", 9), buffer.data(), 1499, 0),
              TC_RET_OK);
}

// The write judgement decided by access type and abort code. For rw and wo, success is accepted.
// For ro, rws and "RW", success is F3. For const and ro, 0x06010002 is accepted, and another code
// only warns. The "RW" row shows that the access text is compared case by case: it is not judged
// as "rw".
TEST(OdWriteJudgement, AccessTypes)
{
    struct Case
    {
        const char* access;
        std::uint32_t abortCode;
        Expected expected;
    };
    const Case cases[] = {
        {"rw", 0, {"", Quarvel::FATAL, ""}},
        {"wo", 0, {"", Quarvel::FATAL, ""}},
        {"wo", 0x08000020, {"E3_2_9_T2_F2", Quarvel::FATAL, "08000020"}},
        {"ro", 0, {"E3_2_9_T2_F3", Quarvel::FATAL, ""}},
        {"ro", 0x06010002, {"", Quarvel::FATAL, ""}},
        {"ro", 0x06090030, {"E3_2_9_T2_F4", Quarvel::WARN, "Expected SDO-Abortcode: 0x06010002 (SDO_AC_WRITE_TO_READ_ONLY_OBJ)"}},
        {"const", 0x06010000, {"", Quarvel::FATAL, ""}},
        {"const", 0x06010002, {"", Quarvel::FATAL, ""}},
        {"const", 0x06090030, {"E3_2_9_T2_F5", Quarvel::WARN, "Expected SDO-Abortcode: 0x06010002 (SDO_AC_WRITE_TO_READ_ONLY_OBJ)"}},
        {"rws", 0, {"E3_2_9_T2_F3", Quarvel::FATAL, ""}},
        {"rws", 0x08000000, {"", Quarvel::FATAL, ""}},
        {"RW", 0, {"E3_2_9_T2_F3", Quarvel::FATAL, ""}},
    };
    EventQueue queue;
    TC3_2_9T2 test({});
    test.Init(nullptr, nullptr, &queue, nullptr, nullptr, nullptr, nullptr);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.access) + " " + std::to_string(c.abortCode));
        auto result = NewResult("Testcase_3_2_9_T2");
        // Only the access text and the abort code change between rows. Comparison is off, so the
        // default value plays no part.
        FailedOdEntry entry = Entry(0x1020, 1, true, true, c.access, false, "0", 7);
        entry.sdoAbortCode = c.abortCode;
        // The return value of JudgeWrite is not checked here, only what it records.
        test.JudgeWrite(*result, entry, c.abortCode);
        ExpectOne(*result, c.expected);
    }
}

} // namespace

namespace
{

// The same abort code 0x05040000 is judged by the connection state. With a lower-layer abort it
// counts as no answer and gives TC_RET_FAILED. Once the transfer has finished, it is the device's
// own code and gives TC_RET_OK. A user abort passes through unchanged.
TEST(OdTransferStatus, TheMnsOwnTimeOutIsNoAnswer)
{
    struct Case
    {
        int status;
        std::uint32_t conState;
        std::uint32_t abortCode;
        int judged;
    };
    const Case cases[] = {
        {TC_RET_OK, kSdoComTransferLowerLayerAbort, 0x05040000, TC_RET_FAILED},  // the device stayed silent
        {TC_RET_OK, kSdoComTransferFinished, 0x05040000, TC_RET_OK},             // the device's own abort code
        {TC_RET_OK, kSdoComTransferRxAborted, 0x06020000, TC_RET_OK},
        {TC_RET_USER_ABORT, kSdoComTransferLowerLayerAbort, 0x05040000, TC_RET_USER_ABORT},
    };
    for (const Case& c : cases)
    {
        // A default entry with only the two fields that OdTransferStatus is given here.
        FailedOdEntry entry;
        entry.sdoComConState = c.conState;
        entry.sdoAbortCode = c.abortCode;
        EXPECT_EQ(OdTransferStatus(c.status, entry), c.judged) << c.conState << " " << c.abortCode;
    }
}

} // namespace
