#pragma once
// Small measuring aids shared by the benchmarks, the soak run and tests.

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// CLOCK_MONOTONIC in nanoseconds: comparable across processes.
int64_t Monotonic_Ns();

// User plus system CPU seconds of RUSAGE_SELF or RUSAGE_THREAD.
double Cpu_Seconds(int who);

// Time on a CPU of every thread of process `pid`, in seconds, from the
// scheduler's nanosecond counters (the tick counts of /proc/PID/stat are too
// coarse for an X server's few milliseconds).
double Scheduled_Cpu_Seconds(int pid);

// Time on a CPU of each live thread of process `pid`, summed by thread name.
std::map<std::string, double> Thread_Cpu_Seconds(int pid);

// A field of /proc/self/status in kB (e.g. "VmRSS"), or -1.
long Status_Kb(const char* field);

// The middle value (the upper one of an even count); `v` must not be empty.
template <typename T>
T Median(std::vector<T> v)
{
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// The q-quantile (0 = least, 1 = most) of nanosecond times, in milliseconds;
// `v` must not be empty.
inline double Percentile_Ms(std::vector<int64_t> v, double q)
{
    std::sort(v.begin(), v.end());
    const size_t k = std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5));
    return double(v[k]) / 1e6;
}
