// The MN's cycle as the device's end of the wire saw it: SoC capture times,
// their deviation from the cycle time and the cycles without a SoC. Shared by
// the driver's and the whole stack's cycle benchmarks.
//
// Missed cycles are counted on the cycle's grid, not from intervals: each
// SoC belongs to the last grid point at or before it, the grid placed at the
// earliest SoC relative to its index (ticks come late, never early). A point
// without SoC is a missed cycle, a second SoC on a point an extra one; a late
// SoC followed by an on-time one is neither.
#pragma once

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/nettest.h"

namespace cyclestats
{

// Epoch seconds of the SoCs in the capture, from `after` on.
inline std::vector<double> socTimes(const std::string& file, double after = 0)
{
    std::string out;
    testsupport::runCommand({"tshark", "-r", file, "-Y", "epl.mtyp == 1", "-T", "fields", "-e", "frame.time_epoch"},
                            &out);
    std::vector<double> times;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])) && std::stod(line) >= after)
            times.push_back(std::stod(line));
    return times;
}

inline double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    std::size_t index = static_cast<std::size_t>(std::ceil(fraction * values.size()));
    return values[std::min(index == 0 ? 0 : index - 1, values.size() - 1)];
}

struct Figures
{
    std::size_t intervals = 0;
    double median = 0, p99 = 0, max = 0;   // |interval - cycle| in µs
    long missed = 0, extra = 0;
};

// At least two SoCs.
inline Figures judge(const std::vector<double>& times, double cycleSeconds)
{
    Figures f;
    std::vector<double> deviations;
    for (std::size_t i = 1; i < times.size(); ++i)
        deviations.push_back(std::fabs(times[i] - times[i - 1] - cycleSeconds) * 1e6);
    f.intervals = deviations.size();
    f.median = percentile(deviations, 0.5);
    f.p99 = percentile(deviations, 0.99);
    f.max = percentile(deviations, 1.0);
    // Capture times are epoch seconds in a double (0.2 µs steps): allow for
    // that much below the grid.
    double gridStart = 0;
    for (std::size_t i = 0; i < times.size(); ++i)
        gridStart = std::min(gridStart, times[i] - times.front() - i * cycleSeconds);
    std::vector<long> points;
    for (double t : times)
        points.push_back(static_cast<long>(std::floor((t - times.front() - gridStart) / cycleSeconds + 0.01)));
    std::sort(points.begin(), points.end());
    long distinct = std::unique(points.begin(), points.end()) - points.begin();
    f.missed = (points[distinct - 1] - points[0] + 1) - distinct;
    f.extra = static_cast<long>(times.size()) - distinct;
    return f;
}

} // namespace cyclestats
