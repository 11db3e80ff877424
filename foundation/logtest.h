// The test log: the readable protocol of one test run.
//
// Test cases and the test management write one line each at one of three
// levels. The log is always on, starts afresh ("TestLogging.txt" truncated)
// for every run, and echoes every line to the standard output.
#pragma once

#include <fstream>
#include <memory>
#include <mutex>
#include <string>

// Level of a test-log line; any other value is written "NONE".
enum LogTestLevel : int
{
    FATAL = 0,
    WARN = 1,
    INFO = 2
};

namespace Quarvel
{

class OSWrapper;

class LogTest
{
public:
    LogTest();

    // Stores the OS services used to join the log path; false, without
    // effect, while a log file is open.
    bool Init(OSWrapper* os);
    // Closes the current file and starts an empty "TestLogging.txt" in folder.
    void Reset(const std::string& folder);
    void Log(LogTestLevel level, const std::string& text);
    void Log(LogTestLevel level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void EnableStdout(bool enable);
    // Full path of the current file; empty before the first Reset.
    std::string GetLogfileName();
    // "FATAL", "WARN ", "INFO " (padded to line the brackets up), else "NONE".
    static std::string GetLogLevelName(LogTestLevel level);
    void Exit();

private:
    void CloseFile();

    bool m_echo;
    std::unique_ptr<std::ofstream> m_logFile;
    OSWrapper* m_os;
    std::string m_logPath;
    std::mutex m_mutex;
    const std::string m_fileName;
};

} // namespace Quarvel
