// Codes shared by the result classes, the engine and the user interface.
#pragma once

#include <cstdint>

#include "foundation/logdebug.h"

namespace Quarvel
{

// Weight of one described error; only FATAL makes a test fail.
enum Severity : int
{
    INFO = 0,
    WARN = 1,
    FATAL = 2
};

// Result class a test case fills (TestCaseBase::GetResultType).
enum ResultType : std::uint32_t
{
    RESULT_TYPE_SDO_TRANSFER = 0,
    RESULT_TYPE_NMT_COMMAND = 1,
    RESULT_TYPE_IDENT_RESPONSE_CHECK = 2,
    RESULT_TYPE_DEFAULT = 3,
    RESULT_TYPE_POLL_RESPONSE = 4,
    RESULT_TYPE_GENERIC = 5,
    RESULT_TYPE_EXTERNAL = 6
};

// Debug-log level of the results' refusals: module TCR, severity ERR.
constexpr LogDebug::LogLevel kLogTcrErr = 0x100000;

} // namespace Quarvel
