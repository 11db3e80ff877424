/*
 * Turns the codes and numbers the tester records into report text. Enum and protocol codes are
 * looked up in fixed code-to-name tables by a linear search, and the public methods differ only in
 * the table they search and in what a miss gives: test states and verdicts give "Unknown", the
 * protocol codes "UNKNOWN " and the code in decimal. The hex helpers share one lower-case digit
 * table. The two templates are defined here and explicitly instantiated, so only the listed
 * argument types link.
 */
#include "result/convert.h"

#include <cstdio>
#include <type_traits>

namespace Quarvel
{

namespace
{

// One row of a name table; within each table the codes are distinct, so the first match FindName
// finds is the only one.
struct CodeName
{
    std::uint32_t code;
    const char* name;
};

const CodeName kTCStateNames[] = {
    {NOT_STARTED, "NOT_STARTED"},
    {RUNNING, "RUNNING"},
    {COMPLETED, "COMPLETED"},
    {CANCELLED, "CANCELLED"},
};

const CodeName kTCResultNames[] = {
    {PASSED, "PASSED"},
    {FAILED, "FAILED"},
    {NOT_SUPPORTED, "NOT_SUPPORTED"},
};

// 0x29 appears here and in kNmtCommandNames under different names; each method searches only its
// own table.
const CodeName kNmtStateNames[] = {
    {0x19, "GS_INITIALISING"},
    {0x29, "GS_RESET_APPLICATION"},
    {0x39, "GS_RESET_COMMUNICATION"},
    {0x79, "GS_RESET_CONFIGURATION"},
    {0x1C, "CS_NOT_ACTIVE"},
    {0x1D, "CS_PRE_OPERATIONAL_1"},
    {0x5D, "CS_PRE_OPERATIONAL_2"},
    {0x6D, "CS_READY_TO_OPERATE"},
    {0xFD, "CS_OPERATIONAL"},
    {0x4D, "CS_STOPPED"},
    {0x1E, "CS_BASIC_ETHERNET"},
};

const CodeName kNmtCommandNames[] = {
    {0x21, "START_NODE"},
    {0x22, "STOP_NODE"},
    {0x23, "ENTER_PREOPERATIONAL_2"},
    {0x24, "ENABLE_READY_TO_OPERATE"},
    {0x28, "RESET_NODE"},
    {0x29, "RESET_COMMUNICATION"},
    {0x2A, "RESET_CONFIGURATION"},
    {0x2B, "SW_RESET"},
    {0x41, "START_NODE_EX"},
    {0x42, "STOP_NODE_EX"},
    {0x43, "ENTER_PREOPERATIONAL_2_EX"},
    {0x44, "ENABLE_READY_TO_OPERATE_EX"},
    {0x48, "RESET_NODE_EX"},
    {0x49, "RESET_COMMUNICATION_EX"},
    {0x4A, "RESET_CONFIGURATION_EX"},
    {0x4B, "SW_RESET_EX"},
};

const CodeName kMessageTypeNames[] = {
    {1, "EPL_MESSAGETYPE_SOC"},
    {3, "EPL_MESSAGETYPE_PREQ"},
    {4, "EPL_MESSAGETYPE_PRES"},
    {5, "EPL_MESSAGETYPE_SOA"},
    {6, "EPL_MESSAGETYPE_ASND"},
};

const CodeName kSdoTransferModeNames[] = {
    {0, "AUTO"},
    {1, "UDP"},
    {2, "ASND"},
    {3, "PDO"},
};

const CodeName kSdoComConStateNames[] = {
    {0, "TRANSFER_NOT_ACTIVE"},
    {1, "TRANSFER_RUNNING"},
    {2, "TRANSFER_TX_ABORTED"},
    {3, "TRANSFER_RX_ABORTED"},
    {4, "TRANSFER_FINISHED"},
    {5, "TRANSFER_LOWER_LAYER_ABORT"},
};

// Scans the N rows in order and returns null when none matches, e.g. code 2 in kMessageTypeNames.
template <std::size_t N>
const char* FindName(const CodeName (&table)[N], std::uint32_t code)
{
    for (const CodeName& entry : table)
    {
        if (entry.code == code)
            return entry.name;
    }
    return nullptr;
}

template <std::size_t N>
std::string NameOrUnknown(const CodeName (&table)[N], std::uint32_t code)
{
    const char* name = FindName(table, code);
    // A miss prints the code in decimal: command 0x20 gives "UNKNOWN 32".
    return name != nullptr ? std::string(name) : "UNKNOWN " + std::to_string(code);
}

template <std::size_t N>
std::string NameOr(const CodeName (&table)[N], std::uint32_t code, const char* fallback)
{
    const char* name = FindName(table, code);
    // The fallback is returned as given, so the TCState and TCResult methods answer "Unknown" in
    // mixed case.
    return name != nullptr ? name : fallback;
}

const char kHexDigits[] = "0123456789abcdef";

void AppendHexByte(std::string& text, std::uint8_t byte)
{
    // High nibble first: 0xA7 gives "a7".
    text += kHexDigits[byte >> 4];
    text += kHexDigits[byte & 0x0F];
}

// Unsigned types and enums widen with zeros, signed integers with their sign.
template <typename T>
std::uint64_t Widen(T value)
{
    if constexpr (std::is_enum_v<T>)
        return static_cast<std::uint64_t>(static_cast<std::underlying_type_t<T>>(value));
    else if constexpr (std::is_signed_v<T>)
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
    else
        return static_cast<std::uint64_t>(value);
}

} // namespace

std::string Convert::GetString(TCState state)
{
    return NameOr(kTCStateNames, static_cast<std::uint32_t>(state), "Unknown");
}

std::string Convert::GetString(TCResult result)
{
    return NameOr(kTCResultNames, static_cast<std::uint32_t>(result), "Unknown");
}

std::string Convert::XMLGetNmtCNState(std::uint8_t state)
{
    return NameOrUnknown(kNmtStateNames, state);
}

std::string Convert::XMLGetNmtCommandState(std::uint8_t command)
{
    return NameOrUnknown(kNmtCommandNames, command);
}

std::string Convert::XMLGetMessageType(std::uint8_t messageType)
{
    return NameOrUnknown(kMessageTypeNames, messageType);
}

std::string Convert::XMLGetSdoTransferMode(std::uint32_t sdoType)
{
    return NameOrUnknown(kSdoTransferModeNames, sdoType);
}

std::string Convert::XMLGetSdoComConState(std::uint32_t conState)
{
    return NameOrUnknown(kSdoComConStateNames, conState);
}

std::string Convert::GetIPString(std::uint32_t address)
{
    return std::to_string((address >> 24) & 0xFF) + "." + std::to_string((address >> 16) & 0xFF) + "."
           + std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

template <typename T>
std::string Convert::ValueToHex(T value, std::uint32_t width)
{
    // Sixteen hex digits plus the terminator hold the widest 64-bit value.
    char digits[17];
    std::snprintf(digits, sizeof(digits), "%llx", static_cast<unsigned long long>(Widen(value)));
    std::string text(digits);
    // Computed in 64 bits so that 2 * width cannot wrap for a large width; width 0 adds no zeros.
    std::uint64_t minDigits = 2ull * width;
    if (text.size() < minDigits)
        text.insert(0, static_cast<std::size_t>(minDigits - text.size()), '0');
    return text;
}

// The template body lives only in this file, so these instantiations are the only ones callers can
// link against.
template std::string Convert::ValueToHex<unsigned char>(unsigned char, std::uint32_t);
template std::string Convert::ValueToHex<unsigned short>(unsigned short, std::uint32_t);
template std::string Convert::ValueToHex<unsigned int>(unsigned int, std::uint32_t);
template std::string Convert::ValueToHex<int>(int, std::uint32_t);
template std::string Convert::ValueToHex<eNmtState>(eNmtState, std::uint32_t);

std::string Convert::MacToString(const std::uint8_t* mac)
{
    std::string text;
    // Reads exactly mac[0] to mac[5]; the caller must supply six bytes.
    for (int i = 0; i < 6; ++i)
    {
        if (i != 0)
            text += ':';
        AppendHexByte(text, mac[i]);
    }
    return text;
}

std::string Convert::BufToHex(const std::uint8_t* buffer, std::uint32_t length)
{
    std::string text;
    if (buffer == nullptr)
        return text;
    text.reserve(2u * length);
    // i-- > 0 runs i from length-1 down to 0 and does nothing for length 0; bytes {0x34, 0x12}
    // give "1234".
    for (std::uint32_t i = length; i-- > 0;)
        AppendHexByte(text, buffer[i]);
    return text;
}

template <typename T>
std::string Convert::ValueToDecWithSeperator(T value)
{
    std::string digits = std::to_string(value);
    // Inserting from the right leaves the positions still to visit unchanged: 1234567 becomes
    // "1234,567", then "1,234,567"; 999 gets no comma.
    for (std::size_t pos = digits.size(); pos > 3;)
    {
        pos -= 3;
        digits.insert(pos, 1, ',');
    }
    return digits;
}

template std::string Convert::ValueToDecWithSeperator<unsigned long long>(unsigned long long);

} // namespace Quarvel
