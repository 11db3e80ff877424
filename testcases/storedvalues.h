// The steps the store and restore tests and the reset tests share: which
// entries of a store list take part and the bytes they are written or
// checked with, the write phase and the check phase over a list, and the
// recording of an error with the object it concerns.
//
// The hard decision: one "last index named in the test log" record runs
// through all phases of a test, so the log names an index once per run of
// equal indices even across phases; the caller owns it and passes it in.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/testcasebase.h"
#include "foundation/testtypes.h"
#include "result/errordescription.h"

namespace Quarvel
{

class ODTestObjects;
class TestCaseResultBase;
struct FailedOdEntry;

// Room for the largest value a store-list entry encodes to.
constexpr std::uint32_t kStoreValueCapacity = 256;

// A value to write or expect: the entry's encoded bytes.
struct StoreValue
{
    std::uint8_t bytes[kStoreValueCapacity] = {};
    std::uint32_t size = 0;
};

// An error of a phase: its label and catalogue entry.
struct PhaseError
{
    const char* label;
    const ResultDescriptionFormatString* constant;
};

// What a phase does besides walking the list: the log line for a new index,
// the value kind, and the errors it raises.
struct StorePhase
{
    std::function<std::string(unsigned index)> indexLine;
    TestCaseBase::ODTestType kind;
    PhaseError timeout;
    PhaseError abort;
    PhaseError mismatch; // check phases only
};

// The log line of a phase for a new index: `format` with the index and,
// when given, `word` after it.
std::function<std::string(unsigned index)> IndexLine(const char* format, const char* word = nullptr);

// Whether `entry` takes part and, when it does, its value of `kind`:
// entries not in the device description, not writable ("wo", "rw"), of
// index 0x1006 or marked by the encoder are skipped. TC_RET_OK (see `skip`)
// or TC_RET_INTERNAL_ERROR when the value cannot be encoded.
int GetStoreSendBuffer(const FailedOdEntry& entry, TestCaseBase::ODTestType kind, StoreValue& value, bool& skip);

// Adds error `label` with the catalogue entry, with the object when one is
// given, sets "{5}" and "{6}" when `read` is not empty, and logs the text:
// FATAL errors at test level FATAL and TCX ERR, others at INFO and
// `infoLevel`.
void RecordStoreError(TestCaseBase& test, TestCaseResultBase& result, const std::string& label,
                      const ResultDescriptionFormatString& constant, const FailedOdEntry* entry,
                      Severity severity = FATAL, LogDebug::LogLevel infoLevel = kLogTcxMsg,
                      const std::string& read = std::string(), const std::string& expected = std::string());

// What a transfer's outcome makes of a phase: TC_RET_OK to go on; 2 and 3
// as the wait gave them; 1 with the time-out error (the wait gave 1) or the
// abort error (`refused`) recorded on `entry`.
int JudgeTransfer(TestCaseBase& test, TestCaseResultBase& result, int status, bool refused, const PhaseError& timeout,
                  const PhaseError& abort, const FailedOdEntry& entry);

// Writes every taking-part entry of `list` with its value of the phase's
// kind. TC_RET_OK when all were written; 1 with the phase's time-out or
// abort error at the first failing entry; 2 and 3 as the SDO wait gave.
int WriteStoreList(TestCaseBase& test, TestCaseResultBase& result, const ODTestObjects& list, const StorePhase& phase,
                   std::uint16_t& lastIndex);

// Reads every taking-part entry of `list` back and compares it with its
// value of the phase's kind; statuses as WriteStoreList, the mismatch error
// carrying the bytes read and expected.
int CheckStoreList(TestCaseBase& test, TestCaseResultBase& result, const ODTestObjects& list, const StorePhase& phase,
                   std::uint16_t& lastIndex);

// Writes a four-letter signature ("save", "load") to index/subIndex of the
// device; errors as WriteStoreList, recorded on `entry`.
int WriteSignature(TestCaseBase& test, TestCaseResultBase& result, std::uint16_t index, std::uint8_t subIndex,
                   const char* signature, FailedOdEntry& entry, const PhaseError& timeout, const PhaseError& abort);

// Sleeps, frees an SDO channel the services kept open, sleeps again.
void ReleaseBetweenSleeps(TestCaseBase& test);

} // namespace Quarvel
