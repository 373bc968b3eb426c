#pragma once
// Hands the record's rows to a writer process of its own (kelmora-record),
// so the window never waits on the disk and a row handed over is written
// even when this process is killed or crashes: each row goes into a pipe
// whole, the writer gathers them for a moment and writes complete rows
// together, and syncs the file at most once a second.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <sys/types.h>

namespace readings {

// Rows that wait here because the pipe is full: the disk is not keeping up.
constexpr qsizetype Backlog_Limit = 1 << 20;

class Record_Writer {
public:
    enum class Refusal { None, System, Not_Regular, Other_Content, No_Writer, Held, Shared_Link };
    struct Opened {
        std::unique_ptr<Record_Writer> writer;
        Refusal refusal = Refusal::None;
        int err = 0;                 // with Refusal::System
        QString where;               // with Refusal::No_Writer: where the writer was looked for
        QString holder;              // with Refusal::Held: who records there, if known
        bool appending = false;      // the file had a record already
        dev_t device = 0;            // the file the record goes to
        ino_t inode = 0;
    };
    // Opens or creates the file `name` (the system's bytes) and locks it for
    // the record: a new or empty file gets the header, one with the same
    // header is appended to, anything else is refused, and so is a file
    // another record holds. Then starts the writer, which holds the lock
    // until it has written the last row.
    static Opened Open(const QByteArray& name);

    // No more rows: the writer writes what it has, syncs and ends. Waits for
    // it at most `wait_ms`, then leaves it to end on its own.
    void Finish(int64_t wait_ms);
    // Finish(0) unless already done.
    ~Record_Writer();

    // False when the row cannot be handed over: the writer has failed or
    // ended, or the disk is so slow that the pipe and the backlog are full.
    bool Push(const QByteArray& line);
    // Hands over what waits in the backlog, as far as the pipe takes it.
    void Pump();

    // The system's error once a write or sync failed.
    std::optional<int> Failure() const;
    // The writer ended without a failure of its own (killed, crashed).
    bool Lost() const;
    // How long the write or sync under way has taken, 0 when none is.
    int64_t Busy_Ms() const;
    // Rows complete in the file (the header not counted).
    int64_t Rows_Written() const;
    // The writer's process (for a benchmark's figures).
    int Process_Id() const;

    // Reaps writers left to end on their own; waits for them at most
    // `wait_ms`. Whether any are still writing.
    static bool Reap_Finished(int64_t wait_ms = 0);

private:
    struct State;
    explicit Record_Writer(std::unique_ptr<State> state);
    // A frame (a row, or with `kind` 0 bytes that are not one) to the writer.
    bool Send_Frame(uint32_t kind, const QByteArray& bytes);
    bool Send(const char* data, qsizetype size);
    // Writes what the pipe takes now: how much, or -1 once the writer is gone.
    qsizetype Into_Pipe(const char* data, qsizetype size);
    std::unique_ptr<State> state_;
};

} // namespace readings
