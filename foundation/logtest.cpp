#include "foundation/logtest.h"

#include "foundation/logformat.h"
#include "foundation/oswrapper.h"

#include <chrono>
#include <cstdarg>
#include <iostream>

namespace Quarvel
{

LogTest::LogTest() : m_echo(true), m_os(nullptr), m_fileName("TestLogging.txt")
{
}

bool LogTest::Init(OSWrapper* os)
{
    if (m_logFile)
    {
        return false;
    }
    m_os = os;
    return true;
}

void LogTest::CloseFile()
{
    if (m_logFile)
    {
        m_logFile->flush();
        m_logFile->close();
        m_logFile.reset();
    }
}

void LogTest::Reset(const std::string& folder)
{
    // Under the lock: a line being written from a frame hook must not see
    // its stream deleted under it.
    std::lock_guard<std::mutex> lock(m_mutex);
    CloseFile();
    if (m_os != nullptr)
    {
        // Joined afresh: a relative or empty folder must not pile up on the
        // last run's path.
        std::string path;
        if (m_os->ExtendPath(path, folder, m_fileName))
        {
            m_logPath = path;
        }
    }
    // Kept also when the open fails: lines then reach the standard output only.
    m_logFile = std::make_unique<std::ofstream>(m_logPath, std::ios::out | std::ios::trunc);
}

void LogTest::Log(LogTestLevel level, const std::string& text)
{
    const std::string line = LogFormat::TimeStamp(std::chrono::system_clock::now()) + " [" +
                             GetLogLevelName(level) + "] " + text + "\n";
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_logFile)
    {
        *m_logFile << line << std::flush;
        m_logFile->clear();
    }
    if (m_echo)
    {
        std::cout << line << std::flush;
    }
}

void LogTest::Log(LogTestLevel level, const char* format, ...)
{
    std::string text;
    va_list args;
    va_start(args, format);
    const bool formatted = LogFormat::Format(text, format, args);
    va_end(args);
    if (formatted)
    {
        Log(level, text);
    }
}

void LogTest::EnableStdout(bool enable)
{
    m_echo = enable;
}

std::string LogTest::GetLogfileName()
{
    // The window asks while the test thread may be starting a new file.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_logPath;
}

std::string LogTest::GetLogLevelName(LogTestLevel level)
{
    static const char* const names[] = {"FATAL", "WARN ", "INFO "};
    return level >= FATAL && level <= INFO ? names[level] : "NONE";
}

void LogTest::Exit()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    CloseFile();
}

} // namespace Quarvel
