/*
 * Builds the time stamps and printf-formatted text that both logs use. LocalTime turns a time
 * point into local calendar time with localtime_r and renders it with std::put_time in the classic
 * locale. TimeStamp and FileTime are two patterns over it, and TimeStamp adds the milliseconds
 * itself. Format runs vsnprintf twice: once to measure, once to write.
 */
#include "foundation/logformat.h"

#include <cstdio>
#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>

namespace Quarvel
{
namespace LogFormat
{

namespace
{

std::string LocalTime(std::chrono::system_clock::time_point when, const char* pattern)
{
    // Only whole seconds go into to_time_t; TimeStamp adds the fraction.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::seconds>(when));
    std::tm local{};
    localtime_r(&seconds, &local);
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::put_time(&local, pattern);
    return out.str();
}

} // namespace

std::string TimeStamp(std::chrono::system_clock::time_point when)
{
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    // Example: 1 700 000 000 123 456 789 ns since the epoch gives 1 700 000 000 123 ms, and % 1000
    // leaves 123, written ".123".
    const long long ms = (ns / 1000000) % 1000;
    char digits[8];
    std::snprintf(digits, sizeof digits, ".%03lld", ms);
    return LocalTime(when, "%X") + digits;
}

std::string FileTime(std::chrono::system_clock::time_point when)
{
    return LocalTime(when, "%Y%m%d_%H%M%S");
}

bool Format(std::string& text, const char* format, va_list args)
{
    text.clear();
    if (format == nullptr)
    {
        return false;
    }
    va_list measure;
    // A va_list is used up by vsnprintf, so each pass gets its own copy and the caller's args stay
    // untouched.
    va_copy(measure, args);
    // With a null buffer and size 0, vsnprintf writes nothing and returns the length the text
    // needs, without the terminator.
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0)
    {
        return false;
    }
    // One more byte for the terminator vsnprintf always writes. Example: "%d" with 42 measures 2,
    // writes into 3 bytes, then is cut back to 2.
    text.resize(static_cast<std::size_t>(length) + 1);
    va_list write;
    va_copy(write, args);
    const int written = std::vsnprintf(&text[0], text.size(), format, write);
    va_end(write);
    if (written != length)
    {
        text.clear();
        return false;
    }
    text.resize(static_cast<std::size_t>(length));
    return true;
}

} // namespace LogFormat
} // namespace Quarvel
