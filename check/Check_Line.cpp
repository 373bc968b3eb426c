#include "check/Check_Line.h"
#include "check/Check_Text.h"

#include "platform/comm/MSComm.h"
#include "platform/toolkit/StatusLine.h"

#include <algorithm>
#include <chrono>

namespace check {

namespace {

// The text is handed to the widget a display frame after the first change,
// never from inside the handler that read the bytes: the reading comes first.
constexpr int Show_Delay_Ms = 16;
// While it keeps changing (a stream, fast polling), at most this often: a
// selectable label lays its whole text out again at every new text, and ten
// a second is already more than anyone reads.
constexpr int Show_Spacing_Ms = 100;
// While received bytes wait for the program to read them, nothing has
// fallen silent; look again after this long.
constexpr int Waiting_Poll_Ms = 20;

int64_t Now_Ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

Check_Line::Check_Line(platform::comm::MSComm& comm, platform::toolkit::StatusLine& line, QObject* parent)
    : QObject(parent), comm_(comm), line_(line)
{
    deadline_.setSingleShot(true);
    deadline_.setTimerType(Qt::PreciseTimer);
    connect(&deadline_, &QTimer::timeout, this, [this] { On_Deadline(); });
    show_.setSingleShot(true);
    connect(&show_, &QTimer::timeout, this, [this] { Show(); });
    line_.Set_Text(Text());
    line_.Set_Accessible_Name(Line_Name());
}

Check_Line::~Check_Line() { Detach(); }

void Check_Line::Attach()
{
    if (Attached())
        return;
    using platform::comm::MSComm;
    connections_ << connect(&comm_, &MSComm::Output_Written, this, [this](const QByteArray& f) { On_Written(f); })
                 << connect(&comm_, &MSComm::Input_Taken, this, [this](const QByteArray& b) { On_Input(b); })
                 << connect(&comm_, &MSComm::Open_Changed, this, [this](bool open) { On_Open(open); })
                 << connect(&comm_, &MSComm::Echo_Taken, this, [this](const QByteArray& echo) {
                        check_.Echo_Removed(int(echo.size()));
                    })
                 << connect(&comm_, &MSComm::Waiting_Changed, this, [this](bool waiting) {
                        state_.waiting_for_device = waiting;
                        Schedule_Show();
                    });
    state_.waiting_for_device = comm_.Waiting_For_Device();
}

void Check_Line::Detach()
{
    for (const auto& c : std::as_const(connections_))
        disconnect(c);
    connections_.clear();
    deadline_.stop();
    show_.stop();
}

void Check_Line::Watch(std::function<void(const Outcome&)> ended,
                       std::function<void(const QByteArray&, int64_t)> unsolicited)
{
    check_.Ended = std::move(ended);
    check_.Unsolicited = std::move(unsolicited);
}

int64_t Check_Line::Steady_Ns() { return Now_Ns(); }

QString Check_Line::Text() const { return Line_Text(check_.Last(), check_.Totals(), state_); }

void Check_Line::On_Written(const QByteArray& frame)
{
    // The settings change seldom; reading them at every request would not.
    const QString settings = comm_.Settings();
    platform::comm::Line_Settings s;
    if (settings != settings_ && platform::comm::Parse_Settings(settings, &s)) {
        settings_ = settings;
        check_.Set_Baud(s.baud);
        check_.Set_Char_Bits(platform::comm::Frame_Bits(s));
    }
    // Bytes already there when the frame went to the driver came before it.
    check_.Written(frame, Now_Ns(), comm_.Waiting_Before_Write());
    Arm();
    Schedule_Show();
}

void Check_Line::On_Input(const QByteArray& bytes)
{
    check_.Read(bytes, Now_Ns());
    Arm();
    Schedule_Show();
}

void Check_Line::On_Open(bool open)
{
    if (!open)
        return;
    check_.Reset();
    Arm();
    Schedule_Show();
}

void Check_Line::On_Deadline()
{
    // Bytes that came but are not read yet belong to the reply: the line
    // was not silent, and the handler will read them.
    if (comm_.Waiting_Count() > 0) {
        armed_ns_ = Now_Ns() + int64_t(Waiting_Poll_Ms) * 1'000'000;
        deadline_.start(Waiting_Poll_Ms);
        return;
    }
    check_.Tick(Now_Ns());
    Arm();
    Schedule_Show();
}

void Check_Line::Arm()
{
    // A timer already due no later is left running: when it fires it looks
    // again. Restarting it at every request and read would cost more.
    const auto due = check_.Deadline_Ns();
    if (!due || (deadline_.isActive() && armed_ns_ <= *due))
        return;
    // Rounded up: a timer that fires early would end a frame too soon.
    const int64_t left = *due - Now_Ns();
    armed_ns_ = *due;
    deadline_.start(int(std::max<int64_t>(1, (left + 999'999) / 1'000'000)));
}

void Check_Line::Schedule_Show()
{
    if (show_.isActive())
        return;
    const int64_t since = shown_.isValid() ? shown_.elapsed() : Show_Spacing_Ms;
    show_.start(int(std::max<int64_t>(Show_Delay_Ms, Show_Spacing_Ms - since)));
}

void Check_Line::Show()
{
    shown_.start();
    line_.Set_Text(Text());
}

} // namespace check
