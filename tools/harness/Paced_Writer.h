#pragma once
// A stream into the master side of a pseudo-terminal at a steady byte rate,
// a slice every millisecond, as a USB adapter with a 1 ms latency timer
// delivers it. The pattern keeps byte 3 at 3, so a reading decoded from it
// is never rejected.

#include <atomic>
#include <cstdint>
#include <thread>

class Paced_Writer {
public:
    // What happens to the bytes of a slice the line would not take.
    enum class Refused {
        Drop,   // lost, as on a line without flow control; counted by Refused_Bytes()
        Keep,   // sent in a later slice; each refusal counted by Stalls()
    };

    Paced_Writer(int master, Refused refused) : master_(master), refused_(refused) {}
    ~Paced_Writer() { Stop(); }
    Paced_Writer(const Paced_Writer&) = delete;
    Paced_Writer& operator=(const Paced_Writer&) = delete;

    void Start(int64_t rate);
    // Returns the CPU seconds the writer thread used; nothing once stopped.
    double Stop();

    int64_t Written() const { return written_.load(std::memory_order_acquire); }
    int64_t Refused_Bytes() const { return refused_bytes_.load(std::memory_order_relaxed); }
    int64_t Stalls() const { return stalls_.load(std::memory_order_relaxed); }

private:
    void Run();

    int master_;
    Refused refused_;
    int64_t rate_ = 0;
    std::atomic<int64_t> written_ { 0 };
    std::atomic<int64_t> refused_bytes_ { 0 };
    std::atomic<int64_t> stalls_ { 0 };
    std::atomic<bool> stop_ { false };
    double cpu_ = 0;
    std::thread thread_;
};
