// What the object-dictionary read, write and limit tests share: recording a
// failed list entry under its error id, the abort-code placeholders, and the
// tail of every loop that ran through.
//
// The hard decision: entries that fail the same way collect under one error
// of the result (one id, one description per entry), each with a copy of the
// working entry as the transfer left it, so the report lists the failed
// entries with what was sent or received, and nothing else.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include "result/errorcatalogue.h"
#include "result/resulttypes.h"

namespace Quarvel
{

class ErrorDescription;
class SdoTransferResult;
class TestCaseBase;
class TestCaseResultBase;
struct FailedOdEntry;

using OdArgument = std::pair<const char*, std::string>;

// Adds `entry` to the error "<label of the test>" (created at its first
// use), fills the test's own placeholders and writes the filled description
// to the test log (FATAL) and the debug log, whatever the severity. An
// expected abort code other than 0 fills {33} (eight lower-case hex digits)
// and {34} (its name).
ErrorDescription* RecordOdError(TestCaseBase& test, SdoTransferResult& result, const char* label,
                                Severity severity, const ResultDescriptionFormatString& constant,
                                const FailedOdEntry& entry, std::uint32_t expectedAbort = 0,
                                std::initializer_list<OdArgument> arguments = {});

// Status of a transfer as the OD tests judge it: a transfer that the MN's
// own SDO client ended with its time-out (connection state "lower layer
// abort", 0x05040000) got no answer from the device, so it is status 1 like
// any other transfer without answer, not an abort code of the device's.
int OdTransferStatus(int status, const FailedOdEntry& entry);

// The result as the SDO-transfer result the OD tests fill; null (with a
// debug line) when the run handed another kind.
SdoTransferResult* AsSdoTransferResult(TestCaseResultBase& result);

// After the last entry: a second's rest, the SDO channel freed when one is
// held, another second.
void FinishOdLoop(TestCaseBase& test);

} // namespace Quarvel
