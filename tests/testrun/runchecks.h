// Checks shared by the run tests: lines expected in order in a program's
// output or a log, a file's text, and the wall clock as capture files write
// it (to count frames after a moment).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace testrun
{

inline void ExpectInOrder(const std::string& text, const std::vector<std::string>& lines)
{
    std::size_t pos = 0;
    for (const std::string& line : lines)
    {
        const std::size_t found = text.find(line, pos);
        ASSERT_NE(found, std::string::npos) << "\"" << line << "\" missing (in order) in:\n" << text;
        pos = found + line.size();
    }
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Seconds since the epoch, as tshark's frame.time_epoch.
inline double EpochNow()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

} // namespace testrun
