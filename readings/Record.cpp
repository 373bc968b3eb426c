#include "readings/Record.h"
#include "readings/Texts.h"

#include "platform/text/Errno_Reason.h"

#include <cerrno>
#include <sys/stat.h>

namespace readings {

Record::Record(QObject* parent) : QObject(parent)
{
    watch_.setInterval(Watch_Ms);
    connect(&watch_, &QTimer::timeout, this, [this] { Watch(); });
}

Record::~Record()
{
    // What was handed over is written whether or not this waits; waiting
    // lets whoever reads the file next find it complete.
    if (writer_)
        writer_->Finish(Finish_Wait_Ms);
    Record_Writer::Reap_Finished(Finish_Wait_Ms);
}

void Record::Settle(int64_t wait_ms)
{
    Record_Writer::Reap_Finished(wait_ms);
}

QString Record::Start(const QByteArray& name)
{
    Stop();
    // A record just stopped may still be writing its last rows, perhaps to
    // this very file: they go first.
    Record_Writer::Reap_Finished(Finish_Wait_Ms);
    auto opened = Record_Writer::Open(name);
    const QString shown = platform::text::Readable_Path(name);
    switch (opened.refusal) {
    case Record_Writer::Refusal::None: break;
    case Record_Writer::Refusal::System:
        return texts::Refused.arg(shown, platform::text::Errno_Reason(opened.err));
    case Record_Writer::Refusal::Not_Regular: return texts::Refused.arg(shown, texts::Not_Regular);
    case Record_Writer::Refusal::Other_Content: return texts::Refused.arg(shown, texts::Other_Content);
    case Record_Writer::Refusal::No_Writer:
        return texts::Refused.arg(shown, opened.where.isEmpty() ? texts::No_Writer_Here : texts::No_Writer.arg(opened.where));
    case Record_Writer::Refusal::Held:
        return texts::Refused.arg(shown, opened.holder.isEmpty() ? texts::Held_Unknown : texts::Held.arg(opened.holder));
    case Record_Writer::Refusal::Shared_Link: return texts::Refused.arg(shown, texts::Shared_Link);
    }
    writer_ = std::move(opened.writer);
    name_ = name;
    device_ = opened.device;
    inode_ = opened.inode;
    rows_ = 0;
    rows_shown_ = -1;
    watch_.start();
    if (Changed)
        Changed();
    return {};
}

std::optional<QString> Record::File_Gone() const
{
    struct stat st {};
    const QString shown = platform::text::Readable_Path(name_);
    if (::stat(name_.constData(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? std::optional(texts::Gone.arg(shown).arg(writer_->Rows_Written()))
                                                   : std::nullopt;
    if (st.st_dev != device_ || st.st_ino != inode_)
        return texts::Replaced.arg(shown).arg(writer_->Rows_Written());
    return std::nullopt;
}

void Record::Stop()
{
    if (!writer_)
        return;
    // Never waits: the writer ends on its own once it has written the rest,
    // and the watch reaps it then.
    writer_->Finish(0);
    writer_.reset();
    if (!Record_Writer::Reap_Finished())
        watch_.stop();
    if (Changed)
        Changed();
}

void Record::Add(const Record_Row& row)
{
    if (!writer_)
        return;
    if (!writer_->Push(Csv_Line(row))) {
        Fail(Writer_Trouble().value_or(texts::Too_Slow));
        return;
    }
    ++rows_;
}

std::optional<QString> Record::Writer_Trouble() const
{
    if (const auto err = writer_->Failure())
        return platform::text::Errno_Reason(*err);
    if (writer_->Lost())
        return texts::Writer_Lost;
    return std::nullopt;
}

void Record::Watch()
{
    const bool ending = Record_Writer::Reap_Finished();
    if (!writer_) {
        if (!ending)
            watch_.stop();
        return;
    }
    writer_->Pump();
    if (const auto trouble = Writer_Trouble()) {
        Fail(*trouble);
        return;
    }
    if (writer_->Busy_Ms() > Stall_Ms) {
        Fail(texts::Stalled.arg(Stall_Ms / 1000));
        return;
    }
    if (const auto gone = File_Gone()) {
        // The rows still on their way go to the old file; nothing more does.
        Stop();
        if (Failed)
            Failed(*gone);
        return;
    }
    if (Rows() != rows_shown_) {
        rows_shown_ = Rows();
        if (Changed)
            Changed();
    }
}

void Record::Fail(const QString& reason)
{
    const int64_t kept = writer_->Rows_Written();
    const QString text = texts::Stopped.arg(platform::text::Readable_Path(name_), reason).arg(kept);
    // Told once: the record is over before the box opens.
    Stop();
    if (Failed)
        Failed(text);
}

} // namespace readings
