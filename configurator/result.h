// Outcome of one configurator core operation: a one-byte code (0 = success)
// and a message for the log and the user.
#pragma once

#include <cstdint>
#include <string>

namespace Quarvel {
namespace Configurator {

enum class ErrorCode : std::uint8_t
{
    SUCCESS = 0,
    NETWORK_EXISTS = 10,
    NETWORK_DOES_NOT_EXIST = 11,
    NODE_EXISTS = 20,
    NODE_DOES_NOT_EXIST = 21,
    NODE_ID_INVALID = 22,
    OBJECT_EXISTS = 30,
    OBJECT_DOES_NOT_EXIST = 31,
    SUBOBJECT_EXISTS = 32,
    SUBOBJECT_DOES_NOT_EXIST = 33,
    CONFIGURATION_EXISTS = 40,
    CONFIGURATION_DOES_NOT_EXIST = 41,
    CONFIGURATION_SETTING_EXISTS = 42,
    CONFIGURATION_SETTING_DOES_NOT_EXIST = 43,
    INTERFACE_EXISTS = 50,
    INTERFACE_DOES_NOT_EXIST = 51,
    RANGE_INVALID = 52,
    VALUE_INVALID = 60,
    VALUE_OUT_OF_RANGE = 61,
    LIMITS_INVALID = 62,
    CYCLE_TIME_NOT_SET = 70,
    // The engine adds a hint on data types to this one.
    DATATYPE_NOT_SUPPORTED = 95,
};

// Text of a code ("unknown error" for a number without one).
const char* ErrorCodeText(ErrorCode code);

class Result
{
public:
    Result() = default;
    explicit Result(ErrorCode code, std::string message = std::string());

    bool IsSuccessful() const { return m_code == ErrorCode::SUCCESS; }
    ErrorCode GetErrorType() const { return m_code; }
    std::uint8_t GetErrorCode() const { return static_cast<std::uint8_t>(m_code); }
    const std::string& GetErrorMessage() const { return m_message; }

private:
    ErrorCode m_code = ErrorCode::SUCCESS;
    std::string m_message;
};

} // namespace Configurator
} // namespace Quarvel
