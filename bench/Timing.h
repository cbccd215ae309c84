#pragma once

// Time-keeping shared by the benchmarks that wait for something to happen.

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Polls `done` every `pollMs` until it holds or `seconds` have passed; the time it took, or -1.
template <typename Done>
double TimeUntil(Done done, int seconds, int pollMs = 1)
{
    Clock::time_point start = Clock::now();
    while (!done()) {
        if (MsSince(start) > seconds * 1000.0)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
    return MsSince(start);
}

// The median, or -1 for no values.
inline double Median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace bench
