// The object-dictionary read test: the read loop, its decision table and the
// comparison of the value read with the entry's default by data type.
//
// Numbers are compared as unsigned 64-bit values taken little-endian from the
// start of the zeroed buffer, in the width of the data type; texts as
// terminated strings. Failures collect per error id in the result.
#include "testcases/odreadtest.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "device/odtestobjects.h"
#include "result/convert.h"
#include "result/errorcatalogue.h"
#include "result/failedodentry.h"
#include "result/reportxml.h"
#include "result/resultclasses.h"
#include "testcases/odtestsupport.h"

namespace Quarvel
{

namespace
{

constexpr char kTestId[] = "Testcase_3_2_9_T1";
constexpr std::uint32_t kSdoTypeAsnd = 2;
constexpr int kReadWaitMs = 40000;
// Abort codes a refused read must carry when the index is missing, when the sub-index is missing,
// or when the entry is write-only. JudgeRead also passes them to RecordOdError as the expected
// code.
constexpr std::uint32_t kAbortNoObject = 0x06020000;
constexpr std::uint32_t kAbortNoSubIndex = 0x06090011;
constexpr std::uint32_t kAbortWriteOnly = 0x06010001;

// Bytes of the value compared per numeric data type; 0: not a number.
std::uint32_t NumberWidth(std::uint32_t dataType)
{
    // The width is how many bytes CompareValue takes from the buffer, not the answer's length.
    // UNSIGNED24 reads 4 bytes: with the buffer zeroed before each read, a 3-byte answer 0x01 0x02
    // 0x03 gives 0x030201. Types not listed return 0 and are not compared as numbers.
    switch (dataType)
    {
    case 0x01:  // BOOLEAN
    case 0x05:  // UNSIGNED8
        return 1;
    case 0x06:  // UNSIGNED16
        return 2;
    case 0x07:  // UNSIGNED32
    case 0x16:  // UNSIGNED24
        return 4;
    case 0x18:  // UNSIGNED40
    case 0x19:  // UNSIGNED48
    case 0x1A:  // UNSIGNED56
    case 0x1B:  // UNSIGNED64
        return 8;
    default:
        return 0;
    }
}

// The three data types CompareValue compares as terminated text.
bool IsText(std::uint32_t dataType)
{
    return dataType == 0x09 || dataType == 0x0A || dataType == 0x0B;
}

// The default text as a number, base from its prefix; no digits give 0.
std::uint64_t DefaultNumber(const std::string& text, std::uint32_t dataType)
{
    // BOOLEAN accepts the words "true" and "false". Everything else goes through strtoull with
    // base 0, so "0x1A" gives 26, "017" is octal 15, "26" is 26, and a text without leading digits
    // such as "none" gives 0.
    if (dataType == 0x01 && text == "true")
        return 1;
    if (dataType == 0x01 && text == "false")
        return 0;
    return std::strtoull(text.c_str(), nullptr, 0);
}

} // namespace

TC3_2_9T1::TC3_2_9T1(std::vector<std::string> prerequisites) : TestCaseBase(kTestId, std::move(prerequisites)) {}

std::uint32_t TC3_2_9T1::GetResultType() const
{
    return RESULT_TYPE_SDO_TRANSFER;
}

int TC3_2_9T1::Prepare(TestCaseResultBase& /*result*/)
{
    return RestoreDefaults(true);
}

void TC3_2_9T1::Finish()
{
    DetachEdrvCallbacks();
}

int TC3_2_9T1::Run(TestCaseResultBase& baseResult)
{
    SdoTransferResult* result = AsSdoTransferResult(baseResult);
    if (result == nullptr)
        return TC_RET_INTERNAL_ERROR;
    // One buffer serves the whole loop and is zeroed before each read. A short number answer
    // therefore reads as zero-extended, and a text answer ends in a zero byte unless it fills the
    // buffer.
    std::vector<std::uint8_t> buffer(kReadBufferSize, 0);
    std::uint32_t size = 0;
    ODTestObjects* list = GetReadTestObjects();
    if (list == nullptr)
    {
        LogDebug::Log(kLogTcxErr, "Failed to get read test objects");
        return TC_RET_INTERNAL_ERROR;
    }
    std::uint16_t previousIndex = 0;
    for (const FailedOdEntry* listEntry : list->entries)
    {
        FailedOdEntry work = *listEntry;
        const unsigned index = work.index;
        const unsigned sub = work.subIndex;
        // The status and INFO lines appear once per index, not once per sub-index.
        if (work.index != previousIndex)
        {
            UpdateStatus("Read Object:0x%X", index);
            Log(LogTestLevel::INFO, "Read Object:0x%X", index);
            previousIndex = work.index;
        }
        LogDebug::Log(kLogTcxDump, "Read Object:0x%04X:%02x", index, sub);
        std::fill(buffer.begin(), buffer.end(), 0);
        size = 0;
        std::uint32_t abortCode = 0;
        // The whole kReadBufferSize is offered to every read. A time-out of the MN's own SDO
        // becomes TC_RET_FAILED and is recorded as F1, without judging the bytes.
        const int status = OdTransferStatus(WaitOnReadSDOObject(work.index, work.subIndex, kSdoTypeAsnd, buffer.data(),
                                               kReadBufferSize, size, abortCode, kDutNodeId, nullptr, false, &work,
                                               kReadWaitMs), work);
        if (status == TC_RET_FAILED)
        {
            RecordOdError(*this, *result, "F1", FATAL, ERR_TC_3_2_9_T1_F1, work);
            continue;
        }
        // Any status other than OK and FAILED ends Run at once, skipping FinishOdLoop.
        if (status != TC_RET_OK)
            return status;
        // JudgeRead returns non-OK only for a text too long to compare, and that also ends the
        // run.
        const int judged = JudgeRead(*result, work, buffer.data(), size, abortCode);
        if (judged != TC_RET_OK)
            return judged;
    }
    FinishOdLoop(*this);
    return TC_RET_OK;
}

// Without an abort: an entry the description lacks is F2, a write-only entry that was read is F3,
// and otherwise the value is compared if the entry asks for it and has a default. With an abort,
// checked in this order: a missing index expects kAbortNoObject (else F7), a missing sub-index
// expects kAbortNoSubIndex (else F8 at WARN), a readable entry must not be refused (F5), and a
// write-only one expects kAbortWriteOnly (else F6 at WARN).
int TC3_2_9T1::JudgeRead(SdoTransferResult& result, const FailedOdEntry& entry, const std::uint8_t* buffer,
                         std::uint32_t size, std::uint32_t abortCode)
{
    const unsigned index = entry.index;
    const unsigned sub = entry.subIndex;
    const bool writeOnly = entry.odAccessType == "wo";
    if (abortCode == 0)
    {
        if (!entry.existsInDeviceXdd)
            RecordOdError(*this, result, "F2", FATAL, ERR_TC_3_2_9_T1_F2, entry);
        else if (writeOnly)
            RecordOdError(*this, result, "F3", FATAL, ERR_TC_3_2_9_T1_F3, entry);
        else if (!entry.cmpDefValueToActValue || entry.defaultValue.empty())
            LogDebug::Log(kLogTcxMsg, "0x%04X:%2X: Read successful value shall not be checked", index, sub);
        else
        {
            int status = TC_RET_OK;
            CompareValue(result, entry, buffer, size, status);
            return status;
        }
        return TC_RET_OK;
    }
    if (!entry.indexExistsInDeviceXdd)
    {
        if (abortCode == kAbortNoObject)
            LogDebug::Log(kLogTcxMsg, "0x%04X:%2X not defined in XDD. Read failed with correct abortcode", index,
                          sub);
        else
            RecordOdError(*this, result, "F7", FATAL, ERR_TC_3_2_9_T1_F7, entry, kAbortNoObject);
    }
    else if (!entry.existsInDeviceXdd)
    {
        if (abortCode == kAbortNoSubIndex)
            LogDebug::Log(kLogTcxMsg, "SubObject not defined in XDD and correct abortcode");
        else
            RecordOdError(*this, result, "F8", WARN, ERR_TC_3_2_9_T1_F8, entry, kAbortNoSubIndex);
    }
    else if (!writeOnly)
        RecordOdError(*this, result, "F5", FATAL, ERR_TC_3_2_9_T1_F5, entry);
    else if (abortCode == kAbortWriteOnly)
        LogDebug::Log(kLogTcxMsg, "SubObject write only and correct abortcode");
    else
        RecordOdError(*this, result, "F6", WARN, ERR_TC_3_2_9_T1_F6, entry, kAbortWriteOnly);
    return TC_RET_OK;
}

// status changes only on the text-length error. The unknown-type branch records its error but
// leaves status at TC_RET_OK, so the loop goes on.
void TC3_2_9T1::CompareValue(SdoTransferResult& result, const FailedOdEntry& entry, const std::uint8_t* buffer,
                             std::uint32_t size, int& status)
{
    const unsigned index = entry.index;
    const unsigned sub = entry.subIndex;
    const std::string& expectedText = entry.defaultValue;
    if (const std::uint32_t width = NumberWidth(entry.dataType); width != 0)
    {
        std::uint64_t actual = 0;
        // Little-endian: for UNSIGNED16, the bytes 0x34 0x12 give 0x1234 = 4660, which matches a
        // default of "0x1234" or "4660". Bytes past size are taken too; the zeroed buffer makes
        // them 0.
        for (std::uint32_t i = 0; i < width; ++i)
            actual |= static_cast<std::uint64_t>(buffer[i]) << (8 * i);
        const std::uint64_t expected = DefaultNumber(expectedText, entry.dataType);
        const auto a = static_cast<unsigned long long>(actual);
        const auto e = static_cast<unsigned long long>(expected);
        if (actual == expected)
        {
            LogDebug::Log(kLogTcxMsg, "0x%04X:%2X:defaultValue:(str:%s|int:%llu) == actualValue:(size:%d|int:%llu)",
                          index, sub, expectedText.c_str(), e, static_cast<int>(size), a);
            return;
        }
        // The read value goes into {5} and the default into {6}, both in decimal with separators.
        RecordOdError(*this, result, "F4", FATAL, ERR_TC_3_2_9_T1_F4, entry, 0,
                      {{"{5}", Convert::ValueToDecWithSeperator(a)}, {"{6}", Convert::ValueToDecWithSeperator(e)}});
        LogDebug::Log(kLogTcxErr, "0x%04X:%2X:defaultValue:(str:%s|int:%llu) != actualValue:(size:%d|int:%llu)",
                      index, sub, expectedText.c_str(), e, static_cast<int>(size), a);
        return;
    }
    if (IsText(entry.dataType))
    {
        // A size of at most 1499 leaves room for the terminator that the size + 1 compare below
        // relies on. A larger answer sets TC_RET_INTERNAL_ERROR, which ends the run through Run.
        if (size > kReadBufferSize - 1)
        {
            LogDebug::Log(kLogTcxErr, "0x%04X:%2X Unable to compare string value (exceeds maximum buffer size of %d)",
                          index, sub, static_cast<int>(kReadBufferSize));
            status = TC_RET_INTERNAL_ERROR;
            return;
        }
        // Up to the first zero byte, as the device's text is terminated.
        const std::string received(reinterpret_cast<const char*>(buffer),
                                   std::find(buffer, buffer + size, 0) - buffer);
        // Comparing size + 1 characters takes in a terminator. The received "abc" (size 3) matches
        // the default "abc" but not "abcd", whose fourth character meets the end of the received
        // text. An embedded zero byte cuts received short, so the answer's remaining bytes are not
        // compared.
        if (std::strncmp(expectedText.c_str(), received.c_str(), size + 1) == 0)
        {
            LogDebug::Log(kLogTcxMsg, "defaultValue == actualValue: %s", expectedText.c_str());
            return;
        }
        // Both texts go through XmlSafeText before they reach the arguments and the log. The
        // received one is converted once and reused.
        const std::string shown = XmlSafeText(received);
        RecordOdError(*this, result, "F4", FATAL, ERR_TC_3_2_9_T1_F4, entry, 0,
                      {{"{5}", shown}, {"{6}", XmlSafeText(expectedText)}});
        LogDebug::Log(kLogTcxErr, "0x%04X:%2X:defaultValue:(len:%d|str:%s) != actualValue:(len:%d|str:%s)", index,
                      sub, static_cast<int>(expectedText.size()), expectedText.c_str(), static_cast<int>(size),
                      shown.c_str());
        return;
    }
    // Data type 0x402 is logged as IP and not compared.
    if (entry.dataType == 0x402)
    {
        LogDebug::Log(kLogTcxDump, "0x%04X:%2X IP => skip", index, sub);
        return;
    }
    // Any other data type with a default to compare ends here. It becomes an unexpected error on
    // this entry, with the text cut to the 96-byte buffer by snprintf, and status stays OK.
    LogDebug::Log(kLogTcxErr, "0x%04X:%2X unknown ObjectType:0x%X", index, sub, entry.dataType);
    char text[96];
    std::snprintf(text, sizeof(text), "0x%04X/0x%02X: no comparison for data type 0x%04X", index, sub,
                  entry.dataType);
    UnexpectedError(result, text);
}

} // namespace Quarvel
