/*
 * Feeds a repeating byte pattern to a file descriptor from a thread of its own, at a byte rate set
 * by the clock. Start ends any earlier run and resets the counters before the new thread exists;
 * Stop raises a flag, joins and hands back the CPU time the thread left. The counters are atomic
 * so that other threads can read them during a run.
 */
#include "tools/harness/Paced_Writer.h"

#include "tools/harness/Measure.h"
#include "tools/harness/Stream_Pattern.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr int64_t Slice_Ns = 1000000;
}

void Paced_Writer::Start(int64_t rate)
{
    Stop();
    rate_ = rate;
    written_ = 0;
    refused_bytes_ = 0;
    stalls_ = 0;
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
}

double Paced_Writer::Stop()
{
    if (!thread_.joinable())
        return 0;
    stop_ = true;
    thread_.join();
    return cpu_;
}

void Paced_Writer::Run()
{
    const std::vector<unsigned char> pattern = Stream_Pattern();
    const int64_t t0 = Monotonic_Ns();
    int64_t next = t0, due_total = 0, done = 0;
    while (!stop_.load(std::memory_order_relaxed)) {
        next += Slice_Ns;
        timespec ts { time_t(next / 1000000000), long(next % 1000000000) };
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
        // The amount due comes from the time since the start, so a late wake-up is made up: at
        // 1,000,000 bytes a second, 2.5 ms make 2500 bytes due.
        const int64_t due = (Monotonic_Ns() - t0) * rate_ / 1000000000;
        // Kept bytes stay due until written; dropped ones leave the slice.
        int64_t slice = refused_ == Refused::Keep ? due - done : due - due_total;
        due_total = due;
        while (slice > 0) {
            // The position follows the accepted bytes only, so the pattern continues unbroken for
            // the reader even after a refusal.
            const size_t at = size_t(done % int64_t(Stream_Period));
            const size_t n = size_t(std::min<int64_t>(slice, int64_t(pattern.size() - at)));
            const ssize_t w = ::write(master_, pattern.data() + at, n);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                if (refused_ == Refused::Drop)
                    refused_bytes_.fetch_add(slice, std::memory_order_relaxed);
                else
                    stalls_.fetch_add(1, std::memory_order_relaxed);   // the reader is not keeping up
                break;
            }
            done += w;
            slice -= w;
            written_.store(done, std::memory_order_release);
        }
    }
    // RUSAGE_THREAD means the calling thread, so this must run here and not in Stop, which reads
    // the result after the join.
    cpu_ = Cpu_Seconds(RUSAGE_THREAD);
}
