#pragma once
// Writes the record file on a thread of its own, so the window never waits
// on the disk: rows wait in a bounded queue, each goes to the file in one
// write as soon as it is there, and the file is synced at most once a second.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace readings {

// At 10 ms polling, well over a minute of rows.
constexpr int Queue_Limit = 8192;
constexpr int64_t Sync_Spacing_Ms = 1000;

class Record_Writer {
public:
    enum class Refusal { None, System, Not_Regular, Other_Content };
    struct Opened {
        std::unique_ptr<Record_Writer> writer;
        Refusal refusal = Refusal::None;
        int err = 0;                 // with Refusal::System
        bool appending = false;      // the file had a record already
    };
    // Opens or creates `path`: a new or empty file gets the header, one with
    // the same header is appended to, anything else is refused.
    static Opened Open(const QString& path);

    // No more rows: the thread writes what is queued and ends. Waits for it
    // at most `wait_ms`, then leaves it to end on its own.
    void Finish(int64_t wait_ms);
    // Finish(0) unless already done.
    ~Record_Writer();

    // False when the queue is full: the disk is not keeping up.
    bool Push(QByteArray line);

    // From the writer: the system's error once a write or sync failed.
    std::optional<int> Failure() const;
    // How long the write or sync under way has taken, 0 when none is.
    int64_t Busy_Ms() const;
    // Rows complete in the file (the header not counted).
    int64_t Rows_Written() const;

private:
    struct State;
    explicit Record_Writer(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

} // namespace readings
