// Debug-log levels of the device layer: module bits (CDC for the device
// description and network, OD for the object dictionary and its test lists)
// with the severity in the low nibble of each module's digit.
#pragma once

#include "foundation/logdebug.h"

namespace Quarvel {

inline constexpr LogDebug::LogLevel TCX_ERR = 0x100;
inline constexpr LogDebug::LogLevel CDC_ERR = 0x1000;
inline constexpr LogDebug::LogLevel CDC_WRN = 0x2000;
inline constexpr LogDebug::LogLevel CDC_MSG = 0x3000;
inline constexpr LogDebug::LogLevel OD_ERR = 0x10000;
inline constexpr LogDebug::LogLevel OD_WRN = 0x20000;
inline constexpr LogDebug::LogLevel OD_MSG = 0x30000;
inline constexpr LogDebug::LogLevel OD_DUMP = 0x40000;

} // namespace Quarvel
