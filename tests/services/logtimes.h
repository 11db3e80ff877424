// Times of log lines: the test log and the debug log write the local time
// of day ("HH:MM:SS.mmm ..."); a check against a capture needs epoch seconds.
#pragma once

#include <cstdio>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

namespace servicestest
{

// Epoch seconds of every line of `log` that contains `text` (today's date).
inline std::vector<double> LineTimes(const std::string& log, const std::string& text)
{
    std::vector<double> times;
    std::istringstream lines(log);
    const std::time_t now = std::time(nullptr);
    std::tm today{};
    localtime_r(&now, &today);
    for (std::string line; std::getline(lines, line);)
    {
        if (line.find(text) == std::string::npos)
            continue;
        int h = 0, m = 0, s = 0, ms = 0;
        if (std::sscanf(line.c_str(), "%d:%d:%d.%d", &h, &m, &s, &ms) != 4)
            continue;
        std::tm at = today;
        at.tm_hour = h;
        at.tm_min = m;
        at.tm_sec = s;
        times.push_back(static_cast<double>(std::mktime(&at)) + ms / 1000.0);
    }
    return times;
}

} // namespace servicestest
