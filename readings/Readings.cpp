#include "readings/Readings.h"
#include "readings/Texts.h"
#include "readings/Trend_View.h"

#include "check/Check_Line.h"
#include "check/Check_Text.h"
#include "platform/comm/MSComm.h"
#include "platform/files/Files.h"
#include "platform/text/Text.h"
#include "platform/toolkit/StatusLine.h"
#include "platform/toolkit/Strip.h"
#include "platform/toolkit/Toolkit.h"

#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QPushButton>

namespace readings {

namespace tk = platform::toolkit;

namespace {

// Where the window reads the first and the second float of a reply, and the
// leading byte with which it refuses one (an infinity or a NaN).
constexpr int First_At = 3;
constexpr int Second_At = 7;
bool Refused_At(const QByteArray& reply, int at)
{
    if (reply.size() <= at)
        return false;
    const uint8_t lead = uint8_t(reply[at]);
    return lead == 0xFF || lead == 0x7F;
}

int64_t Steady_Ms() { return check::Check_Line::Steady_Ns() / 1'000'000; }

int64_t Utc_Ms(int64_t steady_ns)
{
    return QDateTime::currentMSecsSinceEpoch() - (check::Check_Line::Steady_Ns() - steady_ns) / 1'000'000;
}


// Holds one child as large as itself, without a layout.
class Line_Box : public QWidget {
public:
    explicit Line_Box(QWidget* child) : child_(child)
    {
        child_->setParent(this);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setFixedHeight(child_->sizeHint().height());
    }

protected:
    void resizeEvent(QResizeEvent*) override { child_->setGeometry(rect()); }

private:
    QWidget* child_;
};

} // namespace

Readings::Readings(check::Check_Line& line, platform::comm::MSComm& comm, Boxes boxes, QObject* parent)
    : QObject(parent), line_(line), boxes_(std::move(boxes)), record_(this)
{
    Reattach();
    connect(&comm, &platform::comm::MSComm::Line_Lost, this, [this](const platform::comm::Comm_Result& why) {
        Line_Event(Line_Event_Kind::Lost, why.reason);
        line_lost_ = true;
    });
    connect(&comm, &platform::comm::MSComm::Open_Changed, this, [this, &comm](bool open) {
        if (open) {
            device_ = comm.Device_Path();
            Line_Event(Line_Event_Kind::Opened, device_);
            return;
        }
        if (!std::exchange(line_lost_, false))
            Line_Event(Line_Event_Kind::Closed, device_);
        trend_.Add_Gap(Steady_Ms());
        Schedule_Views();
    });
    record_.Changed = [this] { Show_Record_State(); };
    views_due_.setSingleShot(true);
    connect(&views_due_, &QTimer::timeout, this, [this] { Show_Views(); });
    record_.Failed = [](const QString& text) { tk::MsgBox(text, tk::Msg_Buttons::OK, tk::Msg_Icon::Critical); };
}

void Readings::Detach() { line_.Watch({}, {}); }

void Readings::Reattach()
{
    line_.Watch([this](const check::Outcome& o) { On_Ended(o); },
                [this](const QByteArray& b, int64_t at) { On_Unsolicited(b, at); });
}

Readings::~Readings()
{
    // What was decided is written even when the window closes at once.
    Flush();
}

QPushButton* Readings::Create_Record_Button(tk::Strip& strip)
{
    button_ = strip.Add_Button("record", texts::Record_Button);
    // As wide as its longest text from the start: a button that grew with
    // the count would lay the whole strip out again at every new count.
    const int widest = button_->fontMetrics().horizontalAdvance(texts::Record_Stop.arg(9999999));
    // Fixed in both directions, so a new text repaints the button alone:
    // a widget that may change size lays the whole window out again.
    button_->setFixedSize(widest + button_->sizeHint().width() - button_->fontMetrics().horizontalAdvance(texts::Record_Button),
                          button_->sizeHint().height());
    connect(button_, &QPushButton::clicked, this, [this] { Record_Click(); });
    return button_;
}

void Readings::Create_Views(tk::Strip& strip)
{
    orders_line_ = new QLabel;
    tk::Set_Line_Text(orders_line_, Orders_Text(orders_));
    orders_line_->setObjectName(QStringLiteral("byte_orders"));
    orders_line_->setAccessibleName(texts::Orders_Name);
    orders_line_->setTextFormat(Qt::PlainText);
    orders_line_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The line sits in a box of its own height that the strip lays out: a
    // label asks its parent's layout to run again at every new text, and
    // the strip's would lay out the whole window four times a second.
    auto* box = new Line_Box(orders_line_);
    box->setObjectName(QStringLiteral("byte_orders_box"));
    strip.Add_Widget(box);
    trend_view_ = new Trend_View(trend_);
    strip.Add_Widget(trend_view_);
}

void Readings::Record_Click()
{
    if (record_.Recording()) {
        record_.Stop();
        return;
    }
    const QString name = texts::Record_Default_Name.arg(
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    tk::Save_Request request { texts::Record_Dialog_Title,
        platform::files::Join_Path(platform::files::Documents_Folder(), name), texts::Record_Filter };
    // An existing record is appended to, never replaced: no "replace?" question.
    request.confirm_overwrite = false;
    const QString path = tk::Save_Dialog(button_ ? button_->window() : nullptr, request);
    if (!path.isEmpty())
        Start_Record(QFile::encodeName(path));
}

bool Readings::Start_Record(const QByteArray& name)
{
    const QString refusal = record_.Start(name);
    if (refusal.isEmpty())
        return true;
    tk::MsgBox(refusal, tk::Msg_Buttons::OK, tk::Msg_Icon::Critical);
    return false;
}

void Readings::Line_Event(Line_Event_Kind kind, const QString& detail)
{
    if (!record_.Recording())
        return;
    // After the transactions already decided: the rows stay in time order.
    Flush();
    Record_Row row;
    row.utc_ms = QDateTime::currentMSecsSinceEpoch();
    row.offset_s = offset_.At(row.utc_ms);
    switch (kind) {
    case Line_Event_Kind::Opened: row.verdict = texts::Line_Opened.arg(detail); break;
    case Line_Event_Kind::Closed: row.verdict = texts::Line_Closed.arg(detail); break;
    case Line_Event_Kind::Lost: row.verdict = texts::Line_Lost.arg(device_, detail); break;
    }
    record_.Add(row);
}

void Readings::Show_Record_State()
{
    if (!button_)
        return;
    const QString text = record_.Recording() ? texts::Record_Stop.arg(record_.Rows()) : texts::Record_Button;
    if (button_->text() != text)
        button_->setText(text);
    const QString& name = record_.Recording() ? texts::Record_Stop_Name : texts::Record_Button;
    if (button_->accessibleName() != name)
        button_->setAccessibleName(name);
}

void Readings::On_Ended(const check::Outcome& o)
{
    pending_.push_back({ o, false, 0 });
    Schedule_Flush();
}

void Readings::On_Unsolicited(const QByteArray& bytes, int64_t at_ns)
{
    check::Outcome o;
    o.reply = bytes;
    o.length = int(bytes.size());
    pending_.push_back({ o, true, at_ns });
    Schedule_Flush();
}

void Readings::Schedule_Flush()
{
    // The transaction ends inside the handler that read its last bytes; the
    // boxes show its value once that handler has returned. Taken when the
    // loop pauses: a post would wake the loop once more at every reply.
    if (flush_due_)
        return;
    flush_due_ = true;
    tk::Run_When_Idle(this, [this] { Flush(); });
}

void Readings::Flush()
{
    flush_due_ = false;
    const auto due = std::exchange(pending_, {});
    for (const auto& p : due)
        Take(p);
    if (!due.empty())
        Schedule_Views();
}

void Readings::Schedule_Views()
{
    // As the trend: a label laid out again for every reply at 10 ms polling
    // would cost more than all the rest.
    if (views_due_.isActive())
        return;
    const int64_t since = views_shown_.isValid() ? views_shown_.elapsed() : Trend_Spacing_Ms;
    views_due_.start(int(std::max<int64_t>(0, Trend_Spacing_Ms - since)));
}

void Readings::Show_Views()
{
    views_shown_.start();
    if (orders_line_) {
        // The line is as wide as the window: huge numbers in the full form
        // would be cut at its edge, hiding the orders at the end.
        const QString full = Orders_Text(orders_);
        QString text = full;
        if (orders_line_->fontMetrics().horizontalAdvance(text) > orders_line_->contentsRect().width())
            text = Compact_Orders_Text(orders_);
        // A screen reader hears the full form whatever fits.
        tk::Set_Line_Text(orders_line_, text, full);
    }
    if (trend_view_)
        trend_view_->Show();
}

QString Readings::Reading(const QByteArray& reply, int at) const
{
    if (reply.size() < at + 4 || Refused_At(reply, at) || !boxes_.convert)
        return {};
    const auto v = boxes_.convert(reply.constData() + at);
    return v ? platform::text::Float_To_Text(*v).trimmed() : QString();
}

void Readings::Take(const Pending& p)
{
    const check::Outcome& o = p.outcome;
    Record_Row row;
    row.request = o.request;
    row.reply = o.reply;
    row.response_ns = o.response_ns;
    if (p.unsolicited) {
        row.utc_ms = Utc_Ms(p.read_ns);
        row.offset_s = offset_.At(row.utc_ms);
        row.verdict = QStringLiteral("未请求字节");
        record_.Add(row);
        return;
    }
    row.utc_ms = Utc_Ms(o.written_ns);
    row.offset_s = offset_.At(row.utc_ms);
    row.verdict = check::Verdict_Text(o.judgement);

    // This reply's own readings, as the window shows them: the window's
    // boxes may already hold another reply's when two came in one read.
    // Nothing where the reply holds none or the window refuses it.
    const bool flow = boxes_.flow && boxes_.flow();
    const bool first_refused = Refused_At(o.reply, First_At);
    if (!flow)
        row.value = Reading(o.reply, First_At);
    if (flow) {
        row.flow_high = Reading(o.reply, First_At);
        if (!first_refused)
            row.flow_low = Reading(o.reply, Second_At);
    }
    record_.Add(row);

    const int64_t now = Steady_Ms();
    if (o.judgement.verdict != check::Verdict::Sound) {
        trend_.Add_Gap(now);
        return;
    }
    if (const auto first = First_Value(o.reply)) {
        orders_ = Byte_Orders(*first);
        // ABCD is the reading in the box: none where the window shows none.
        if (first_refused || Reading(o.reply, First_At).isEmpty())
            orders_->abcd.reset();
    }
    Trend_Point point;
    point.ms = now;
    auto put = [&](Series s, const QString& text) {
        point.value[int(s)] = Trend_Value(text);
        point.text[int(s)] = text;
    };
    if (!flow && !row.value.isEmpty())
        put(Series::Value, row.value);
    if (flow && !row.flow_high.isEmpty())
        put(Series::High, row.flow_high);
    if (flow && !row.flow_low.isEmpty())
        put(Series::Low, row.flow_low);
    trend_.Add(point);
}

} // namespace readings
