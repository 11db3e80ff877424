// The object-dictionary limit tests: one loop over the writable entries of
// the variant's list, and the two judgements (limit value kept, value beyond
// the limit refused), steered by the variant table.
//
// A read-back that delivers fewer bytes than were written counts as a read
// without answer (F5) before its abort code is looked at, as the catalogue's
// texts for these tests assume.
#include "testcases/odlimittest.h"

#include <cstring>

#include "device/odtestobjects.h"
#include "result/convert.h"
#include "result/errorcatalogue.h"
#include "result/failedodentry.h"
#include "result/resultclasses.h"
#include "testcases/odtestsupport.h"

namespace Quarvel
{

// One row per limit test. The member pointer picks the base's object list, value says which limit
// the buffer is filled with, and a nonzero expectedAbort sends every write to JudgeRefused instead
// of JudgeAccepted. errors holds F1 to F5 in order. The refused rows leave F4 and F5 null; only
// JudgeAccepted reads indices 3 and 4, and those rows never reach it.
struct LimitTestVariant
{
    const char* id;
    ODTestObjects* (TestCaseBase::*list)();
    bool force;                       // Prepare restarts even from PRE_OPERATIONAL_1
    TestCaseBase::ODTestType value;   // what is written
    std::uint32_t expectedAbort;      // 0: taken and read back
    bool logRefused;                  // debug line for the expected code
    bool logWriteOnly;                // debug line for a "wo" entry not read back
    const ResultDescriptionFormatString* errors[5];  // F1 ...
};

namespace
{

constexpr std::uint32_t kSdoTypeAsnd = 2;
// Wait for each read-back, 40000 ms, passed to WaitOnReadSDOObject.
constexpr int kReadWaitMs = 40000;

const LimitTestVariant kVariants[] = {
    {"Testcase_3_2_9_T3_1", &TestCaseBase::GetWriteTestObjectsT3_1, true, TestCaseBase::OD_HIGH_LIMIT, 0, false, true,
     {&ERR_TC_3_2_9_T3_1_F1, &ERR_TC_3_2_9_T3_1_F2, &ERR_TC_3_2_9_T3_1_F3, &ERR_TC_3_2_9_T3_1_F4,
      &ERR_TC_3_2_9_T3_1_F5}},
    {"Testcase_3_2_9_T3_2", &TestCaseBase::GetWriteTestObjectsT3_2, true, TestCaseBase::OD_LOW_LIMIT, 0, false, false,
     {&ERR_TC_3_2_9_T3_2_F1, &ERR_TC_3_2_9_T3_2_F2, &ERR_TC_3_2_9_T3_2_F3, &ERR_TC_3_2_9_T3_2_F4,
      &ERR_TC_3_2_9_T3_2_F5}},
    {"Testcase_3_2_9_T3_3", &TestCaseBase::GetWriteTestObjectsT3_3, false, TestCaseBase::OD_ZERO, 0x06090032, true, false,
     {&ERR_TC_3_2_9_T3_3_F1, &ERR_TC_3_2_9_T3_3_F2, &ERR_TC_3_2_9_T3_3_F3, nullptr, nullptr}},
    {"Testcase_3_2_9_T3_4", &TestCaseBase::GetWriteTestObjectsT3_4, false, TestCaseBase::OD_TYPE_MAX, 0x06090031, false, false,
     {&ERR_TC_3_2_9_T3_4_F1, &ERR_TC_3_2_9_T3_4_F2, &ERR_TC_3_2_9_T3_4_F3, nullptr, nullptr}},
};

// Maps the constructor's variant to a row. 1 to 4 pick kVariants[0] to [3], and any other number
// falls back to the T3_1 row, so Variant(3) gives T3_3 while Variant(0) or Variant(7) give T3_1.
// The reference stays valid because the table is static.
const LimitTestVariant& Variant(int variant)
{
    return kVariants[(variant >= 1 && variant <= 4) ? variant - 1 : 0];
}

} // namespace

// The test id and the judged row come from the same Variant look-up, so the name the base reports
// always matches the row in use.
TC3_2_9T3::TC3_2_9T3(int variant, std::vector<std::string> prerequisites)
    : TestCaseBase(Variant(variant).id, std::move(prerequisites)), m_variant(Variant(variant))
{
}

std::uint32_t TC3_2_9T3::GetResultType() const
{
    return RESULT_TYPE_SDO_TRANSFER;
}

int TC3_2_9T3::Prepare(TestCaseResultBase& /*result*/)
{
    // The row's force flag makes the base restart the device even from PRE_OPERATIONAL_1. Only
    // T3_1 and T3_2 set it.
    return SetToPreConditionState(0x1D, 0x1D, m_variant.force);
}

void TC3_2_9T3::Finish()
{
    DetachEdrvCallbacks();
}

int TC3_2_9T3::Run(TestCaseResultBase& baseResult)
{
    SdoTransferResult* result = AsSdoTransferResult(baseResult);
    if (result == nullptr)
        return TC_RET_INTERNAL_ERROR;
    // Calls the row's list getter on this object through the member pointer. A null list ends the
    // run before any SDO traffic.
    ODTestObjects* list = (this->*m_variant.list)();
    if (list == nullptr)
    {
        LogDebug::Log(kLogTcxErr, "Failed to get write test objects");
        return TC_RET_INTERNAL_ERROR;
    }
    std::uint8_t buffer[kBufferSize] = {};
    std::uint16_t previousIndex = 0;
    for (const FailedOdEntry* listEntry : list->entries)
    {
        // A copy, because the write and read calls get &work and fill in transfer state that
        // OdTransferStatus and RecordOdError then read. The list entry itself stays untouched.
        FailedOdEntry work = *listEntry;
        const unsigned index = work.index;
        const unsigned sub = work.subIndex;
        if (!work.existsInDeviceXdd)
        {
            LogDebug::Log(kLogTcxDump, "Object:0x%04X:%02x skipped not in XDD", index, sub);
            continue;
        }
        // Only "wo" and "rw" entries are written; any other access text, an empty one included, is
        // skipped.
        if (work.odAccessType != "wo" && work.odAccessType != "rw")
        {
            LogDebug::Log(kLogTcxDump, "Object:0x%04X:%02x skipped not writable", index, sub);
            continue;
        }
        std::uint32_t size = kBufferSize;
        bool skip = false;
        // size goes in as the buffer capacity and comes back as the byte count to send. A
        // conversion failure ends the whole run, unlike the per-entry skips around it.
        if (!ODEntryToSDOBuffer(work, m_variant.value, buffer, size, skip, false))
        {
            LogDebug::Log(kLogTcxErr, "0x%04X:%2X ODEntryToSDOBuffer failed", index, sub);
            return TC_RET_INTERNAL_ERROR;
        }
        if (skip)
        {
            LogDebug::Log(kLogTcxDump, "Object:0x%04X:%02x skipped marked as skip", index, sub);
            continue;
        }
        // The status and INFO lines appear once per index, so consecutive sub-indices of one index
        // share a line.
        if (work.index != previousIndex)
        {
            UpdateStatus("Write Object:0x%X", index);
            Log(LogTestLevel::INFO, kLogTcxMsg, "Write Object:0x%X", index);
            previousIndex = work.index;
        }
        LogDebug::Log(kLogTcxDump, "Write Object:0x%04X:%02x", index, sub);
        std::uint32_t abortCode = 0;
        // OdTransferStatus turns an OK write that the MN ended with its own SDO time-out into
        // TC_RET_FAILED. That case is recorded as F1 and the loop goes on. Any other non-OK status
        // ends Run at once, without FinishOdLoop.
        const int status = OdTransferStatus(WaitOnWriteSDOObject(work.index, work.subIndex, kSdoTypeAsnd, buffer, size, abortCode,
                                                kDutNodeId, nullptr, false, &work), work);
        if (status == TC_RET_FAILED)
        {
            LogDebug::Log(kLogTcxErr, "WaitOnWriteSDOObject(0x%04X:%02X) failed", index, sub);
            RecordOdError(*this, *result, "F1", FATAL, *m_variant.errors[0], work);
            continue;
        }
        if (status != TC_RET_OK)
            return status;
        // A nonzero expected abort marks T3_3 and T3_4. Their writes must be refused, so nothing
        // is read back.
        if (m_variant.expectedAbort != 0)
        {
            JudgeRefused(*result, work, abortCode);
            continue;
        }
        const int judged = JudgeAccepted(*result, work, buffer, size, abortCode);
        if (judged != TC_RET_OK)
            return judged;
    }
    // Reached only after every entry was judged or skipped. It pauses, releases the SDO channel
    // and pauses again.
    FinishOdLoop(*this);
    return TC_RET_OK;
}

// Every judged failure is recorded and TC_RET_OK returned, so the loop continues. A non-OK return
// comes only from a read-back ending with a status other than OK or FAILED.
int TC3_2_9T3::JudgeAccepted(SdoTransferResult& result, FailedOdEntry& entry, const std::uint8_t* written,
                             std::uint32_t size, std::uint32_t abortCode)
{
    const unsigned index = entry.index;
    const unsigned sub = entry.subIndex;
    if (abortCode != 0)
    {
        RecordOdError(*this, result, "F2", FATAL, *m_variant.errors[1], entry);
        return TC_RET_OK;
    }
    LogDebug::Log(kLogTcxMsg, "0x%04X:%02X: write successful:", index, sub);
    // A write-only entry cannot be read back, so a write that was taken is the whole check. Only
    // T3_1 logs this.
    if (entry.odAccessType == "wo")
    {
        if (m_variant.logWriteOnly)
            LogDebug::Log(kLogTcxMsg, "0x%04X:%02X: not readable => skip read check:", index, sub);
        return TC_RET_OK;
    }
    std::uint8_t readBack[kBufferSize] = {};
    std::uint32_t readSize = 0;
    std::uint32_t readAbort = 0;
    // size, the written byte count, is passed as the read's limit. After a 4-byte write, a 2-byte
    // answer leaves readSize at 2 and leads to F5 below.
    const int status = OdTransferStatus(WaitOnReadSDOObject(entry.index, entry.subIndex, kSdoTypeAsnd, readBack, size, readSize,
                                           readAbort, kDutNodeId, nullptr, false, &entry, kReadWaitMs), entry);
    if (status == TC_RET_FAILED || (status == TC_RET_OK && readSize != size))
    {
        LogDebug::Log(kLogTcxErr, "0x%04X:%02X: read back %u of %u bytes (status %d)", index, sub, readSize, size,
                      status);
        RecordOdError(*this, result, "F5", FATAL, *m_variant.errors[4], entry);
        return TC_RET_OK;
    }
    if (status != TC_RET_OK)
        return status;
    // An abort on the read is F3. Only a full, unaborted read is compared byte by byte; on a
    // mismatch, F4 gets the received bytes as {5} and the written ones as {6}, both in hex.
    if (readAbort != 0)
        RecordOdError(*this, result, "F3", FATAL, *m_variant.errors[2], entry);
    else if (std::memcmp(readBack, written, size) != 0)
        RecordOdError(*this, result, "F4", FATAL, *m_variant.errors[3], entry, 0,
                      {{"{5}", Convert::BufToHex(readBack, size)}, {"{6}", Convert::BufToHex(written, size)}});
    return TC_RET_OK;
}

// Three outcomes. The expected code passes, and only T3_3 logs it. No abort means the device took
// the out-of-range value (F3). Any other code is F2 at WARN, with the expected code passed so
// RecordOdError fills {33} and {34}.
void TC3_2_9T3::JudgeRefused(SdoTransferResult& result, const FailedOdEntry& entry, std::uint32_t abortCode)
{
    if (abortCode == m_variant.expectedAbort)
    {
        if (m_variant.logRefused)
            LogDebug::Log(kLogTcxMsg, "0x%04X:%02X: write returned correct abortcode (SDO_AC_VALUE_RANGE_TOO_LOW):",
                          static_cast<unsigned>(entry.index), static_cast<unsigned>(entry.subIndex));
    }
    else if (abortCode == 0)
        RecordOdError(*this, result, "F3", FATAL, *m_variant.errors[2], entry);
    else
        RecordOdError(*this, result, "F2", WARN, *m_variant.errors[1], entry, m_variant.expectedAbort);
}

} // namespace Quarvel
