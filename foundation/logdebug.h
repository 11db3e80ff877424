// Process-wide debug log.
//
// Every part of the tester outside the POWERLINK stack writes its diagnostic
// lines here. A line carries a 32-bit level word of eight 4-bit module fields
// whose value is the severity; a 32-bit filter word of the same layout, set
// once from the command line, decides per module which severities are
// written. The default filter is 0: nothing is written at all.
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class LogDebug
{
public:
    using LogLevel = std::uint32_t;

    static LogDebug& gi();
    static bool Init(bool consoleOutput, const std::string& folder);
    static void SetFilter(const std::string& text);
    static void Log(LogLevel level, const std::string& text);
    // A finished line, in the shape of the stack's log hook:
    // plk_setLogHook(LogDebug::LogText) puts the stack's lines here.
    static void LogText(LogLevel level, const char* text);
    static void Log(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));
    static bool LogAllowed(LogLevel level);
    static std::uint32_t GetFilter();
    // Where a box sends the user for a failure's details: the debug log,
    // which exists only when the program was started with -d or -l, else
    // the test log (which the window shows after a run).
    static std::string DetailsPointer();
    static void ConsoleOutput(bool enable);
    static std::string GetModuleName(LogLevel level);
    static std::string GetSeverityName(LogLevel level);
    static void Exit();

    static const char* const unknownModule;
    static const char* const unknownSeverity;
    static const std::map<std::uint32_t, std::string> s_mapLogModule;
    static const std::map<std::uint32_t, std::string> s_mapLogSeverity;

private:
    LogDebug() = default;

    // Mask of the first module the level touches; 0 when it touches none.
    static std::uint32_t ModuleMask(LogLevel level);

    static LogDebug* s_instance;

    std::unique_ptr<std::ofstream> m_logFile;
    bool m_console = false;
    std::uint32_t m_filter = 0;
    std::mutex m_mutex;
};
