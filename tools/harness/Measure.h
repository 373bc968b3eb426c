#pragma once
// Small measuring aids shared by the benchmarks, the soak run and tests.

#include <cstdint>

// CLOCK_MONOTONIC in nanoseconds: comparable across processes.
int64_t Monotonic_Ns();

// User plus system CPU seconds of RUSAGE_SELF or RUSAGE_THREAD.
double Cpu_Seconds(int who);

// A field of /proc/self/status in kB (e.g. "VmRSS"), or -1.
long Status_Kb(const char* field);
