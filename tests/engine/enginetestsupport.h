// Helpers of the engine's unit tests: a scratch folder, reading a file back,
// and a capture of the debug log's lines.
#pragma once

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "foundation/logdebug.h"

namespace enginetest
{

// Milliseconds from `start` to now on the steady clock.
inline long long MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// A fresh folder under /tmp, removed with everything in it.
class TempDir
{
public:
    TempDir()
    {
        char pattern[] = "/tmp/quarvel-engine-XXXXXX";
        const char* made = mkdtemp(pattern);
        m_path = made != nullptr ? made : "";
    }
    ~TempDir()
    {
        boost::system::error_code ignored;
        boost::filesystem::remove_all(m_path, ignored);
    }
    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The lines the debug log writes while it lives (console copy captured), with
// the given filter; the time stamp and module fields stay in each line.
class DebugCapture
{
public:
    explicit DebugCapture(const char* filter)
    {
        LogDebug::SetFilter(filter);
        LogDebug::ConsoleOutput(true);
        testing::internal::CaptureStdout();
    }
    ~DebugCapture()
    {
        if (!m_taken)
            Take();
    }
    std::string Take()
    {
        if (m_taken)
            return m_text;
        m_taken = true;
        m_text = testing::internal::GetCapturedStdout();
        LogDebug::ConsoleOutput(false);
        LogDebug::SetFilter("0x0");
        return m_text;
    }
    // Number of lines that end with `text`.
    int CountEndingWith(const std::string& text)
    {
        std::istringstream lines(Take());
        int count = 0;
        for (std::string line; std::getline(lines, line);)
            if (line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0)
                ++count;
        return count;
    }

private:
    bool m_taken = false;
    std::string m_text;
};

} // namespace enginetest
