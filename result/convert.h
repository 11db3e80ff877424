// Texts of the values the tester records: test states and verdicts, NMT
// states and commands, message types, SDO modes and connection states,
// addresses and numbers.
//
// The report stores these texts as they are produced, so they are part of the
// report format. Codes without a name give "UNKNOWN " and the code in decimal.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/testtypes.h"
#include "stack/common/nmtdefs.h"

namespace Quarvel
{

class Convert
{
public:
    Convert() = delete;

    static std::string GetString(TCState state);
    static std::string GetString(TCResult result);

    // The argument is the low byte of the state; MN states share the CN names.
    static std::string XMLGetNmtCNState(std::uint8_t state);
    static std::string XMLGetNmtCommandState(std::uint8_t command);
    static std::string XMLGetMessageType(std::uint8_t messageType);
    static std::string XMLGetSdoTransferMode(std::uint32_t sdoType);
    static std::string XMLGetSdoComConState(std::uint32_t conState);

    // Dotted decimal, most significant byte first.
    static std::string GetIPString(std::uint32_t address);

    // Lower-case hexadecimal without prefix, at least 2 * width digits. The
    // value is widened to 64 bits first, so a negative int gives 16 digits.
    // Defined for unsigned char, unsigned short, unsigned int, int, eNmtState.
    template <typename T>
    static std::string ValueToHex(T value, std::uint32_t width);

    // Six bytes as "01:23:45:67:89:ab".
    static std::string MacToString(const std::uint8_t* mac);

    // The bytes from the last to the first (a little-endian number).
    static std::string BufToHex(const std::uint8_t* buffer, std::uint32_t length);

    // Decimal with "," between groups of three digits. Defined for unsigned long long.
    template <typename T>
    static std::string ValueToDecWithSeperator(T value);
};

} // namespace Quarvel
