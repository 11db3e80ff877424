/*
 * Writes the program's debug lines to a timestamped file and, when enabled, to standard output,
 * gated by a 32-bit filter word. A level holds one four-bit field per module. The lowest field
 * that names a module picks the module, and the lowest nonzero field gives the severity. A line
 * passes when the filter, masked to that module's field, is at least the whole level. The instance
 * is built on first use by gi() and removed by Exit(); Init opens the file and SetFilter parses
 * the word. Every Log overload ends in the string Log, which writes under the instance mutex.
 */
#include "foundation/logdebug.h"

#include "foundation/logformat.h"

#include <cctype>
#include <chrono>
#include <cstdarg>
#include <iostream>

namespace
{

using Clock = std::chrono::system_clock;

// Reads the text the way the C library's unsigned base-16 conversion does:
// leading white space, a sign, a "0x" prefix; the whole text must be used.
// Beyond 32 bits the value saturates (unsigned long is wider here than where
// the filter words were first written down, so strtoul would not saturate).
bool ParseFilterWord(const std::string& text, std::uint32_t& value)
{
    // Empty or all-blank text is rejected, so the caller keeps its old value.
    std::size_t pos = text.find_first_not_of(" \t\n\v\f\r");
    if (pos == std::string::npos)
    {
        return false;
    }
    bool negative = false;
    if (text[pos] == '+' || text[pos] == '-')
    {
        negative = text[pos] == '-';
        ++pos;
    }
    if (text.compare(pos, 2, "0x") == 0 || text.compare(pos, 2, "0X") == 0)
    {
        // The prefix counts only when a hex digit follows it; otherwise the
        // "0" is the number and the "x" is left over.
        if (pos + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[pos + 2])))
        {
            pos += 2;
        }
    }
    // Digits build up in 64 bits and are clamped after each step, so no text length can overflow:
    // "1FFFFFFFF" and longer both end at 0xFFFFFFFF.
    std::uint64_t number = 0;
    bool saturated = false;
    const std::size_t first = pos;
    for (; pos < text.size() && std::isxdigit(static_cast<unsigned char>(text[pos])); ++pos)
    {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[pos])));
        number = number * 16 + static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
        if (number > 0xFFFFFFFFu)
        {
            saturated = true;
            number = 0xFFFFFFFFu;
        }
    }
    // A word with no digits, or with anything after them such as "12g" or a trailing blank, is
    // rejected whole.
    if (pos == first || pos != text.size())
    {
        return false;
    }
    if (saturated)
    {
        value = 0xFFFFFFFFu;
    }
    else
    {
        // A minus wraps modulo 2^32: "-1" gives 0xFFFFFFFF and "-10" gives 0xFFFFFFF0. A saturated
        // value stays 0xFFFFFFFF whatever the sign.
        value = negative ? static_cast<std::uint32_t>(0u - static_cast<std::uint32_t>(number))
                         : static_cast<std::uint32_t>(number);
    }
    return true;
}

} // namespace

const char* const LogDebug::unknownModule = "NNN";
const char* const LogDebug::unknownSeverity = "NNN";

// Each key is the nibble mask of one module's field in a level and in the filter word.
const std::map<std::uint32_t, std::string> LogDebug::s_mapLogModule = {
    {0x0000000Fu, "COM"},
    {0x000000F0u, "TCM"},
    {0x00000F00u, "TCX"},
    {0x0000F000u, "CDC"},
    {0x000F0000u, "OD"},
    {0x00F00000u, "TCR"},
    // field 6 (0x0F000000) names no module
    {0xF0000000u, "TCL"},
};

const std::map<std::uint32_t, std::string> LogDebug::s_mapLogSeverity = {
    {1, "ERR"},
    {2, "WRN"},
    {3, "MSG"},
    {4, "DUMP"},
};

LogDebug* LogDebug::s_instance = nullptr;

LogDebug& LogDebug::gi()
{
    if (s_instance == nullptr)
    {
        s_instance = new LogDebug();
    }
    return *s_instance;
}

// If the file cannot be opened, it is dropped and lines go only to the console, and only when
// console output is on.
bool LogDebug::Init(bool consoleOutput, const std::string& folder)
{
    LogDebug& self = gi();
    const std::string name =
        (folder.empty() ? "" : folder + "/") + "debug_" + Quarvel::LogFormat::FileTime(Clock::now()) + ".log";
    self.m_console = consoleOutput;
    self.m_logFile = std::make_unique<std::ofstream>(name, std::ios::out | std::ios::trunc);
    if (!self.m_logFile->is_open())
    {
        self.m_logFile.reset();
        std::cerr << "Could not open " << name << std::flush;
        return false;
    }
    return true;
}

// Text that does not parse leaves the filter unchanged. A nonzero word announces itself at level
// 0x3 (COM), which shows only if the new word's COM field is 3 or more. A zero word blocks every
// line, so the file is closed, and a later nonzero word does not reopen it.
void LogDebug::SetFilter(const std::string& text)
{
    std::uint32_t value = 0;
    if (!ParseFilterWord(text, value))
    {
        return;
    }
    LogDebug& self = gi();
    self.m_filter = value;
    if (value != 0)
    {
        Log(0x3, "Set log filter to 0x%X", value);
    }
    else if (self.m_logFile)
    {
        self.m_logFile->close();
        self.m_logFile.reset();
    }
}

std::uint32_t LogDebug::GetFilter()
{
    return gi().m_filter;
}

std::string LogDebug::DetailsPointer()
{
    return GetFilter() != 0 ? "Please check debug logging for details." : "Please check the test log for details.";
}

// Keys are visited in ascending order, so the lowest module field with any bit set wins: 0xF3
// picks COM. A level with bits only in field 6, or a level of zero, gets 0 and is never logged.
std::uint32_t LogDebug::ModuleMask(LogLevel level)
{
    for (const auto& module : s_mapLogModule)
    {
        if (module.first & level)
        {
            return module.first;
        }
    }
    return 0;
}

bool LogDebug::LogAllowed(LogLevel level)
{
    const std::uint32_t mask = ModuleMask(level);
    // The whole level is compared, not only its module field. For example, a TCM line at 0x30
    // passes with a filter of 0x30 or 0xF0 but not with 0x20.
    return mask != 0 && (mask & gi().m_filter) >= level;
}

void LogDebug::Log(LogLevel level, const std::string& text)
{
    LogDebug& self = gi();
    std::lock_guard<std::mutex> lock(self.m_mutex);
    const std::uint32_t mask = ModuleMask(level);
    if (mask == 0 || (mask & self.m_filter) < level)
    {
        return;
    }
    // at() always finds the key here, since ModuleMask returns only map keys or 0, and 0 has
    // already returned.
    const std::string stamp = Quarvel::LogFormat::TimeStamp(Clock::now());
    const std::string module = s_mapLogModule.at(mask);
    const std::string rest = " [" + GetSeverityName(level) + "] " + text + "\n";
    if (self.m_logFile)
    {
        *self.m_logFile << stamp + " [" + module + "] " + rest << std::flush;
        // A full disk loses this line only; the next one tries again.
        self.m_logFile->clear();
    }
    if (self.m_console)
    {
        std::cout << stamp + " [" + module + "]" + rest << std::flush;
    }
}

void LogDebug::LogText(LogLevel level, const char* text)
{
    if (text != nullptr)
    {
        Log(level, std::string(text));
    }
}

// If formatting fails, nothing is written.
void LogDebug::Log(LogLevel level, const char* format, ...)
{
    std::string text;
    va_list args;
    va_start(args, format);
    const bool formatted = Quarvel::LogFormat::Format(text, format, args);
    va_end(args);
    if (formatted)
    {
        Log(level, text);
    }
}

void LogDebug::ConsoleOutput(bool enable)
{
    gi().m_console = enable;
}

std::string LogDebug::GetModuleName(LogLevel level)
{
    const std::uint32_t mask = ModuleMask(level);
    return mask ? s_mapLogModule.at(mask) : unknownModule;
}

// The severity comes from the lowest nonzero nibble: 0x3 gives MSG, and 0x50 gives an empty name.
// Only a level of zero reaches unknownSeverity.
std::string LogDebug::GetSeverityName(LogLevel level)
{
    for (int shift = 0; shift < 32; shift += 4)
    {
        const std::uint32_t value = (level >> shift) & 0xFu;
        if (value != 0)
        {
            // Look up only: several threads call this at once, so the table
            // must never grow here. A value without a name prints empty.
            const auto found = s_mapLogSeverity.find(value);
            return found != s_mapLogSeverity.end() ? found->second : "";
        }
    }
    return unknownSeverity;
}

// A later gi() builds a new instance after this, so calls after Exit do not touch freed memory.
void LogDebug::Exit()
{
    if (s_instance == nullptr)
    {
        return;
    }
    if (s_instance->m_logFile)
    {
        s_instance->m_logFile->flush();
        s_instance->m_logFile->close();
    }
    delete s_instance;
    s_instance = nullptr;
}
