#pragma once
// An instrument for the benchmarks: a thread on the master side of a
// pseudo-terminal that answers every eight-byte request at once with
// 03 03 04 <the float 100 + i> <CRC>, i counting the replies, and notes
// when each reply was written.

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

class Reading_Instrument {
public:
    static constexpr int Request_Size = 8;
    static constexpr int Reply_Size = 9;
    static float Value_For(int i) { return 100.0f + float(i); }

    // Loops until `stop`; run it on a thread of its own.
    void Run();

    int master = -1;
    const char* who = "instrument";   // named in what goes wrong
    std::vector<int64_t> write_ns;    // when reply i was written, for the first size() replies
    std::atomic<int> replies { 0 };
    std::atomic<bool> stop { false };
    // Called with i before and after reply i is written, on the thread.
    std::function<void(int)> before_reply, after_reply;

private:
    void Answer();
};
