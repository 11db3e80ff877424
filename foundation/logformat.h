// Pieces of text both logs build their lines from.
//
// Times are written with the classic locale, so a log reads the same whatever
// locale the user runs the program in ("%X" would otherwise give "03:15:02 PM"
// in some locales and break anything that reads the logs back).
#pragma once

#include <chrono>
#include <cstdarg>
#include <string>

namespace Quarvel
{
namespace LogFormat
{

// Local time of day "HH:MM:SS", ".", and the milliseconds in three digits.
std::string TimeStamp(std::chrono::system_clock::time_point when);

// Local time as "%Y%m%d_%H%M%S", for file names.
std::string FileTime(std::chrono::system_clock::time_point when);

// printf formatting into a text of exactly the needed length. False when the
// format cannot be formatted (the text is then left empty).
bool Format(std::string& text, const char* format, va_list args);

} // namespace LogFormat
} // namespace Quarvel
