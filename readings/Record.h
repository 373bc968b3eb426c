#pragma once
// The readings record as the window runs it: started from the button or the
// command line, stopped by the operator or by a disk that fails or stalls,
// with one box that says why.

#include "readings/Record_Format.h"
#include "readings/Record_Writer.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>
#include <memory>

namespace readings {

// Longer than this on one write or sync and the disk counts as stalled.
constexpr int64_t Stall_Ms = 5000;
// How often the writer's state and the file's name are looked at, and the
// row count shown: a failure, or the file deleted or replaced, is told
// within a second, and the loop is not woken more for it.
constexpr int Watch_Ms = 1000;
// Closing the window waits this long at most for the last rows to be written.
constexpr int64_t Finish_Wait_Ms = 2000;

class Record : public QObject {
public:
    explicit Record(QObject* parent = nullptr);
    ~Record() override;

    // Starts recording to the file `name` (the system's bytes); an empty
    // text, or why not (for a box).
    QString Start(const QByteArray& name);
    // Stops; every row already handed over is still written.
    void Stop();
    bool Recording() const { return writer_ != nullptr; }
    // Rows the writer has confirmed complete in the file: what is shown.
    int64_t Rows() const { return writer_ ? writer_->Rows_Written() : 0; }
    // Rows handed to the writer since the start.
    int64_t Rows_Taken() const { return rows_; }

    // Waits at most `wait_ms` for stopped records' writers to finish.
    static void Settle(int64_t wait_ms);
    // The writer's process while recording, else -1.
    int Writer_Process() const { return writer_ ? writer_->Process_Id() : -1; }

    // A decided transaction; ignored while not recording.
    void Add(const Record_Row& row);

    // The state or the row count changed (the count at most every Watch_Ms
    // while rows come: each new count repaints the button).
    std::function<void()> Changed;
    // The record stopped by itself: the text for the box.
    std::function<void(const QString&)> Failed;

private:
    void Watch();
    void Fail(const QString& reason);
    // Why the writer cannot go on, if it cannot.
    std::optional<QString> Writer_Trouble() const;

    // Whether the name still names the file the rows go to; the box's text
    // if not.
    std::optional<QString> File_Gone() const;

    std::unique_ptr<Record_Writer> writer_;
    QByteArray name_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    int64_t rows_ = 0;        // handed to the writer since the start
    int64_t rows_shown_ = -1;
    QTimer watch_;
};

} // namespace readings
