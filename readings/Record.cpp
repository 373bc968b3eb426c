#include "readings/Record.h"
#include "readings/Texts.h"

#include "platform/text/Errno_Reason.h"

namespace readings {

Record::Record(QObject* parent) : QObject(parent)
{
    watch_.setInterval(Watch_Ms);
    connect(&watch_, &QTimer::timeout, this, [this] { Watch(); });
}

Record::~Record()
{
    if (writer_)
        writer_->Finish(Finish_Wait_Ms);
}

QString Record::Start(const QString& path)
{
    Stop();
    auto opened = Record_Writer::Open(path);
    const QString shown = platform::text::Readable_Path(path);
    switch (opened.refusal) {
    case Record_Writer::Refusal::None: break;
    case Record_Writer::Refusal::System:
        return texts::Refused.arg(shown, platform::text::Errno_Reason(opened.err));
    case Record_Writer::Refusal::Not_Regular: return texts::Refused.arg(shown, texts::Not_Regular);
    case Record_Writer::Refusal::Other_Content: return texts::Refused.arg(shown, texts::Other_Content);
    }
    writer_ = std::move(opened.writer);
    path_ = path;
    rows_ = 0;
    rows_shown_ = -1;
    watch_.start();
    if (Changed)
        Changed();
    return {};
}

void Record::Stop()
{
    if (!writer_)
        return;
    watch_.stop();
    writer_.reset();
    if (Changed)
        Changed();
}

void Record::Add(const Record_Row& row)
{
    if (!writer_)
        return;
    if (!writer_->Push(Csv_Line(row))) {
        if (const auto err = writer_->Failure())
            Fail(platform::text::Errno_Reason(*err));
        else
            Fail(texts::Too_Slow);
        return;
    }
    ++rows_;
}

void Record::Watch()
{
    if (!writer_)
        return;
    if (const auto err = writer_->Failure()) {
        Fail(platform::text::Errno_Reason(*err));
        return;
    }
    if (writer_->Busy_Ms() > Stall_Ms) {
        Fail(texts::Stalled.arg(Stall_Ms / 1000));
        return;
    }
    if (rows_ != rows_shown_) {
        rows_shown_ = rows_;
        if (Changed)
            Changed();
    }
}

void Record::Fail(const QString& reason)
{
    const int64_t kept = writer_->Rows_Written();
    const QString text = texts::Stopped.arg(platform::text::Readable_Path(path_), reason).arg(kept);
    // Told once: the record is over before the box opens.
    Stop();
    if (Failed)
        Failed(text);
}

} // namespace readings
