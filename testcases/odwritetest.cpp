// The object-dictionary write test: the write loop, the choice of the value
// written and the judgement by access type.
//
// Access types are compared as exact texts; "rws" and "wos" count as not
// writable here, so the write list leaves such entries out.
#include "testcases/odwritetest.h"

#include <cstdlib>

#include "device/odtestobjects.h"
#include "result/errorcatalogue.h"
#include "result/failedodentry.h"
#include "result/resultclasses.h"
#include "testcases/odtestsupport.h"

namespace Quarvel
{

namespace
{

// Id handed to TestCaseBase in the constructor.
constexpr char kTestId[] = "Testcase_3_2_9_T2";
// SDO type argument of WaitOnWriteSDOObject, the same for every entry.
constexpr std::uint32_t kSdoTypeAsnd = 2;
// Abort code that ro entries must return exactly and const entries may return; JudgeWrite also
// passes it to RecordOdError as the expected code for F4 and F5, so {33} reads 06010002.
constexpr std::uint32_t kAbortReadOnly = 0x06010002;
constexpr std::uint32_t kAbortUnsupportedAccess = 0x06010000;
// Indexes whose value Run makes up when the list entry has no value to write; any other index
// without one ends the run.
constexpr std::uint16_t kCycleLength = 0x1006;
constexpr std::uint16_t kConsumerHeartbeat = 0x1016;

} // namespace

TC3_2_9T2::TC3_2_9T2(std::vector<std::string> prerequisites) : TestCaseBase(kTestId, std::move(prerequisites)) {}

// Run works only on an SdoTransferResult and returns an internal error for any other result, so
// this type and that cast go together.
std::uint32_t TC3_2_9T2::GetResultType() const
{
    return RESULT_TYPE_SDO_TRANSFER;
}

int TC3_2_9T2::Prepare(TestCaseResultBase& /*result*/)
{
    return SetToPreConditionState(0x1D, 0x1D, true);
}

void TC3_2_9T2::Finish()
{
    DetachEdrvCallbacks();
}

int TC3_2_9T2::Run(TestCaseResultBase& baseResult)
{
    SdoTransferResult* result = AsSdoTransferResult(baseResult);
    if (result == nullptr)
        return TC_RET_INTERNAL_ERROR;
    ODTestObjects* list = GetWriteTestObjects();
    if (list == nullptr)
    {
        LogDebug::Log(kLogTcxErr, "Failed to get write test objects");
        return TC_RET_INTERNAL_ERROR;
    }
    // Zeroed once and reused for every entry. Each branch below sets size to the count of bytes
    // that matter for this write, and size is reset to the full capacity first so
    // ODEntryToSDOBuffer sees the whole buffer.
    std::uint8_t buffer[kSendBufferSize] = {};
    std::uint16_t previousIndex = 0;
    for (const FailedOdEntry* listEntry : list->entries)
    {
        // A copy, since the transfer gets &work and the error records this copy, so the report
        // shows the entry as the transfer left it while the list entry stays as loaded.
        FailedOdEntry work = *listEntry;
        const unsigned index = work.index;
        const unsigned sub = work.subIndex;
        LogDebug::Log(kLogTcxMsg, "Write Object:0x%04X:%02x", index, sub);
        if (!work.existsInDeviceXdd)
        {
            LogDebug::Log(kLogTcxDump, "Object:0x%04X:%02x skipped not in XDD", index, sub);
            continue;
        }
        std::uint32_t size = kSendBufferSize;
        if (!work.valueToWrite.empty())
        {
            bool skip = false;
            // A false return aborts the whole run; skip set means the entry is left out without an
            // error.
            if (!ODEntryToSDOBuffer(*listEntry, OD_VALUE_TO_WRITE, buffer, size, skip, false))
            {
                LogDebug::Log(kLogTcxErr, "0x%04X:%2X ODEntryToSDOBuffer failed", index, sub);
                return TC_RET_INTERNAL_ERROR;
            }
            if (skip)
            {
                LogDebug::Log(kLogTcxMsg, "0x%04X:%2X ODEntryToSDOBuffer skip is true", index, sub);
                continue;
            }
        }
        else if (work.index == kCycleLength)
        {
            // Four bytes, lowest first: a cycle time of 400 = 0x190 is sent as 90 01 00 00.
            const std::uint32_t cycleUs = GetNetworkCycleTime();
            for (int i = 0; i < 4; ++i)
                buffer[i] = static_cast<std::uint8_t>(cycleUs >> (8 * i));
            size = 4;
        }
        else if (work.index == kConsumerHeartbeat)
        {
            // Base 0 takes decimal, 0x hex or leading-zero octal text; only the low byte is sent,
            // so "0x105" writes 0x05.
            buffer[0] = static_cast<std::uint8_t>(std::strtoull(work.defaultValue.c_str(), nullptr, 0));
            size = 1;
        }
        else
        {
            LogDebug::Log(kLogTcxErr, "0x%04X:%2X value to write is not set", index, sub);
            return TC_RET_INTERNAL_ERROR;
        }
        // Status and INFO line once per index, not per subindex; because previousIndex starts at
        // 0, the first entry logs unless its index is 0.
        if (work.index != previousIndex)
        {
            UpdateStatus("Write Object:0x%X", index);
            Log(LogTestLevel::INFO, "Write Object:0x%X", index);
            previousIndex = work.index;
        }
        std::uint32_t abortCode = 0;
        // A time-out of the MN's own SDO client comes back here as status 1 through
        // OdTransferStatus. A failed transfer is recorded as F1 and the loop goes on; any other
        // non-OK status leaves at once, skipping FinishOdLoop.
        const int status = OdTransferStatus(WaitOnWriteSDOObject(work.index, work.subIndex, kSdoTypeAsnd, buffer, size, abortCode,
                                                kDutNodeId, nullptr, false, &work), work);
        if (status == TC_RET_FAILED)
        {
            RecordOdError(*this, *result, "F1", FATAL, ERR_TC_3_2_9_T2_F1, work);
            continue;
        }
        if (status != TC_RET_OK)
            return status;
        // Only completed transfers are judged, on the abort code the device answered with.
        JudgeWrite(*result, work, abortCode);
    }
    FinishOdLoop(*this);
    return TC_RET_OK;
}

void TC3_2_9T2::JudgeWrite(SdoTransferResult& result, const FailedOdEntry& entry, std::uint32_t abortCode)
{
    const unsigned index = entry.index;
    const unsigned sub = entry.subIndex;
    const std::string& access = entry.odAccessType;
    // rw and wo must take the value: any abort code gives F2 (FATAL).
    if (access == "rw" || access == "wo")
    {
        if (abortCode == 0)
            LogDebug::Log(kLogTcxMsg, "0x%04X:%02X: write successful:", index, sub);
        else
            RecordOdError(*this, result, "F2", FATAL, ERR_TC_3_2_9_T2_F2, entry);
        return;
    }
    // Every other access type must refuse. No abort gives F3 (FATAL); ro needs exactly
    // kAbortReadOnly (else F4), const accepts it or kAbortUnsupportedAccess (else F5), both only
    // WARN; other access types pass with any non-zero code. Example: ro answered 0x06010000 gives
    // F4.
    if (abortCode == 0)
        RecordOdError(*this, result, "F3", FATAL, ERR_TC_3_2_9_T2_F3, entry);
    else if (access == "ro" && abortCode != kAbortReadOnly)
        RecordOdError(*this, result, "F4", WARN, ERR_TC_3_2_9_T2_F4, entry, kAbortReadOnly);
    else if (access == "const" && abortCode != kAbortReadOnly && abortCode != kAbortUnsupportedAccess)
        RecordOdError(*this, result, "F5", WARN, ERR_TC_3_2_9_T2_F5, entry, kAbortReadOnly);
    else
        LogDebug::Log(kLogTcxMsg, "0x%04X:%02X: correct abortcode", index, sub);
}

} // namespace Quarvel
