// Shared steps of the store/restore and reset tests: the skip rules of a
// store-list entry, the write and check phases, and the error records.
//
// A check phase reads exactly as many bytes as the expected value has, into
// a zeroed buffer, so a short answer is compared against zeros and never
// against the previous object's bytes.
#include "testcases/storedvalues.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "device/odtestobjects.h"
#include "engine/runtimeaccount.h"
#include "result/convert.h"
#include "result/failedodentry.h"
#include "result/resultclasses.h"
#include "result/testcaseresultbase.h"
#include "result/testerror.h"

namespace Quarvel
{

namespace
{

// Every transfer in this file goes over ASnd; the value matches kSdoTypeAsnd in sdoservertest.h.
constexpr std::uint32_t kSdoTypeAsnd = 2;
constexpr int kReadTimeoutMs = 40000;

// Starts the log line for a new index and the debug line for the object.
void NameObject(TestCaseBase& test, const StorePhase& phase, const FailedOdEntry& entry, const char* action,
                std::uint16_t& lastIndex)
{
    // lastIndex is kept by the caller across entries, so an index line is logged only when the
    // index changes. Example: 0x1010:01, 0x1010:02, 0x1011:01 give two index lines and three debug
    // lines.
    if (entry.index != lastIndex)
    {
        test.Log(LogTestLevel::INFO, phase.indexLine(entry.index));
        lastIndex = entry.index;
    }
    LogDebug::Log(kLogTcxMsg, "%s Object:0x%04X:%02x", action, entry.index, entry.subIndex);
}

} // namespace

// The returned function keeps the two pointers, not copies, so both strings must outlive it;
// format must take an unsigned then a string, and snprintf cuts lines longer than 127 characters.
std::function<std::string(unsigned index)> IndexLine(const char* format, const char* word)
{
    return [format, word](unsigned index)
    {
        char line[128];
        std::snprintf(line, sizeof(line), format, index, word);
        return std::string(line);
    };
}

int GetStoreSendBuffer(const FailedOdEntry& entry, TestCaseBase::ODTestType kind, StoreValue& value, bool& skip)
{
    // skip is set first so that every early return, the failed conversion included, leaves the
    // entry skipped.
    skip = true;
    if (!entry.existsInDeviceXdd)
    {
        LogDebug::Log(kLogTcxDump, "Object:0x%04X:%02x skipped not in XDD", entry.index, entry.subIndex);
        return TC_RET_OK;
    }
    // Only "wo" and "rw" count as writable; any other access text, an empty one included, skips
    // the entry.
    if (entry.odAccessType != "wo" && entry.odAccessType != "rw")
    {
        LogDebug::Log(kLogTcxDump, "Object:0x%04X:%02x skipped not writable", entry.index, entry.subIndex);
        return TC_RET_OK;
    }
    // Index 0x1006 is skipped whatever its sub-index or access type.
    if (entry.index == 0x1006)
    {
        LogDebug::Log(kLogTcxDump, "skip 0x1006:00");
        return TC_RET_OK;
    }
    // The value is cleared and its size set to the full capacity before the conversion, so no
    // bytes of a previous entry remain.
    value = StoreValue{};
    value.size = kStoreValueCapacity;
    bool marked = false;
    if (!TestCaseBase::ODEntryToSDOBuffer(entry, kind, value.bytes, value.size, marked, true))
    {
        LogDebug::Log(kLogTcxErr, "0x%04X:%2X ODEntryToSDOBuffer failed", entry.index, entry.subIndex);
        return TC_RET_INTERNAL_ERROR;
    }
    // The conversion itself can mark an entry to be skipped, and this is checked only after the
    // conversion succeeded.
    if (marked)
    {
        LogDebug::Log(kLogTcxDump, "Object:0x%04X:%02x skipped marked as skip", entry.index, entry.subIndex);
        return TC_RET_OK;
    }
    skip = false;
    return TC_RET_OK;
}

void RecordStoreError(TestCaseBase& test, TestCaseResultBase& result, const std::string& label,
                      const ResultDescriptionFormatString& constant, const FailedOdEntry* entry, Severity severity,
                      LogDebug::LogLevel infoLevel, const std::string& read, const std::string& expected)
{
    const std::string id = test.GetErrorLabel(label);
    auto* sdoResult = dynamic_cast<SdoTransferResult*>(&result);
    ErrorDescription* description = nullptr;
    // With an SdoTransferResult and an entry, the error names the object; with no entry or another
    // result type, a plain error is added.
    if (sdoResult != nullptr && entry != nullptr)
        description = sdoResult->AddError(id)->AddOdEntry(*entry, severity, constant);
    else
        description = (sdoResult != nullptr ? sdoResult->AddError(id) : result.AddError(id))->Add(severity, constant);
    // The read and expected texts fill arguments 5 and 6 only when a read text was given; an empty
    // read leaves both unset.
    if (!read.empty())
    {
        description->SetArgument("{5}", read);
        description->SetArgument("{6}", expected);
    }
    if (severity == FATAL)
        test.Log(LogTestLevel::FATAL, kLogTcxErr, description->GetDescription());
    else
        test.Log(LogTestLevel::INFO, infoLevel, description->GetDescription());
}

int JudgeTransfer(TestCaseBase& test, TestCaseResultBase& result, int status, bool refused, const PhaseError& timeout,
                  const PhaseError& abort, const FailedOdEntry& entry)
{
    // User abort and internal error pass through unrecorded. A timeout is judged before the abort
    // code, so TC_RET_FAILED with any nonzero abort code records phase.timeout, not phase.abort.
    if (status == TC_RET_USER_ABORT || status == TC_RET_INTERNAL_ERROR)
        return status;
    if (status != TC_RET_FAILED && !refused)
        return TC_RET_OK;
    const PhaseError& error = status == TC_RET_FAILED ? timeout : abort;
    RecordStoreError(test, result, error.label, *error.constant, &entry);
    return TC_RET_FAILED;
}

namespace
{

// Runs `step` on every taking-part entry of `list` with its value of the
// phase's kind, in list order, until a step returns other than TC_RET_OK.
int ForEachTakingPart(TestCaseBase& test, const ODTestObjects& list, const StorePhase& phase, const char* action,
                      std::uint16_t& lastIndex, const std::function<int(FailedOdEntry&, const StoreValue&)>& step)
{
    for (const FailedOdEntry* listEntry : list.entries)
    {
        // The entry is copied so the step may change it without touching the list's object;
        // skipped entries write no log line.
        FailedOdEntry entry = *listEntry;
        StoreValue value;
        bool skip = true;
        if (const int status = GetStoreSendBuffer(entry, phase.kind, value, skip); status != TC_RET_OK)
            return status;
        if (skip)
            continue;
        NameObject(test, phase, entry, action, lastIndex);
        // The first non-OK status, such as JudgeTransfer's TC_RET_FAILED, ends the loop and is
        // returned; later entries are not visited.
        if (const int status = step(entry, value); status != TC_RET_OK)
            return status;
    }
    return TC_RET_OK;
}

} // namespace

int WriteStoreList(TestCaseBase& test, TestCaseResultBase& result, const ODTestObjects& list, const StorePhase& phase,
                   std::uint16_t& lastIndex)
{
    return ForEachTakingPart(
        test, list, phase, "Write", lastIndex,
        [&](FailedOdEntry& entry, const StoreValue& value)
        {
            std::uint32_t abortCode = 0;
            // The write sends value.size bytes, as left by the conversion; any nonzero abort code
            // counts as the device refusing the write.
            const int status = test.WaitOnWriteSDOObject(entry.index, entry.subIndex, kSdoTypeAsnd, value.bytes,
                                                         value.size, abortCode, kDutNodeId, nullptr, false, &entry);
            return JudgeTransfer(test, result, status, abortCode != 0, phase.timeout, phase.abort, entry);
        });
}

int CheckStoreList(TestCaseBase& test, TestCaseResultBase& result, const ODTestObjects& list, const StorePhase& phase,
                   std::uint16_t& lastIndex)
{
    return ForEachTakingPart(
        test, list, phase, "read", lastIndex,
        [&](FailedOdEntry& entry, const StoreValue& expected)
        {
            std::uint8_t read[kStoreValueCapacity] = {};
            std::uint32_t readSize = 0;
            std::uint32_t abortCode = 0;
            // expected.size is the read limit, so the read never takes more bytes than the
            // comparison below looks at.
            int status =
                test.WaitOnReadSDOObject(entry.index, entry.subIndex, kSdoTypeAsnd, read, expected.size, readSize,
                                         abortCode, kDutNodeId, nullptr, false, &entry, kReadTimeoutMs);
            status = JudgeTransfer(test, result, status, abortCode != 0, phase.timeout, phase.abort, entry);
            // A failed transfer returns before the comparison; otherwise the first expected.size
            // bytes decide. Example: expected 01 02 03 04 and a two-byte answer 01 02 leave read
            // as 01 02 00 00, which records the mismatch.
            if (status != TC_RET_OK || std::memcmp(read, expected.bytes, expected.size) == 0)
                return status;
            RecordStoreError(test, result, phase.mismatch.label, *phase.mismatch.constant, &entry, FATAL, kLogTcxMsg,
                             Convert::BufToHex(read, expected.size), Convert::BufToHex(expected.bytes, expected.size));
            return static_cast<int>(TC_RET_FAILED);
        });
}

int WriteSignature(TestCaseBase& test, TestCaseResultBase& result, std::uint16_t index, std::uint8_t subIndex,
                   const char* signature, FailedOdEntry& entry, const PhaseError& timeout, const PhaseError& abort)
{
    std::uint32_t abortCode = 0;
    // Exactly four bytes of signature are sent, so the text must have at least four characters;
    // its terminator is not written.
    const int status = test.WaitOnWriteSDOObject(index, subIndex, kSdoTypeAsnd, signature, 4, abortCode, kDutNodeId,
                                                 nullptr, false, &entry);
    return JudgeTransfer(test, result, status, abortCode != 0, timeout, abort, entry);
}

void ReleaseBetweenSleeps(TestCaseBase& test)
{
    // The channel is released only between two equal pauses, so the release never directly follows
    // or precedes one of the caller's transfers.
    test.Pause(1000);
    test.ReleaseSdoChannel();
    test.Pause(1000);
}

} // namespace Quarvel
