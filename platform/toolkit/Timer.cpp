/*
 * Delivers ticks from a timerfd on the monotonic clock, or from a QTimer when no descriptor can be
 * had. Both are armed for one expiry at a time and lead to On_Timeout, which fires at once or
 * holds the tick until the modal boxes are closed. Fire runs Tick and then arms the next expiry,
 * unless the tick has done so itself.
 */
#include "platform/toolkit/Timer.h"
#include "platform/toolkit/Toolkit.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>

namespace platform::toolkit {

Timer::Timer(QObject* parent)
    : QObject(parent)
{
    fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ < 0) {
        // Out of descriptors: the event loop's own timer keeps the ticks
        // coming, up to a millisecond late, rather than none at all.
        fallback_ = new QTimer(this);
        fallback_->setSingleShot(true);
        fallback_->setTimerType(Qt::PreciseTimer);
        connect(fallback_, &QTimer::timeout, this, [this] { On_Timeout(); });
        return;
    }
    notifier_ = new QSocketNotifier(qintptr(fd_), QSocketNotifier::Read);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        uint64_t expirations = 0;
        // The read also clears the descriptor's readiness; without it the notifier would activate
        // again and again. If the timer was set anew since it expired, there is nothing to read
        // and the stale activation is dropped.
        if (::read(fd_, &expirations, sizeof expirations) == qint64(sizeof expirations))
            On_Timeout();
    });
}

Timer::~Timer()
{
    // The notifier goes before the descriptor is closed, so it never watches a closed or reused
    // number.
    delete notifier_;
    if (fd_ >= 0)
        ::close(fd_);
}

qint64 Timer::Now_Ns()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void Timer::Arm(qint64 deadline_ns)
{
    if (fallback_) {
        fallback_->stop();
        if (enabled_ && interval_ > 0) {
            const qint64 wait_ns = std::max<qint64>(deadline_ns - Now_Ns(), 0);
            // Rounded up so that the tick is never early: 1,200,000 ns become 2 ms.
            fallback_->start(int((wait_ns + 999'999) / 1'000'000));
        }
        return;
    }
    // Left all zero, this disarms the timer, which is how disabling and an interval of 0 stop it.
    itimerspec when {};
    if (enabled_ && interval_ > 0) {
        // A deadline already past still has to fire; zero would disarm.
        deadline_ns = std::max<qint64>(deadline_ns, 1);
        when.it_value.tv_sec = time_t(deadline_ns / 1'000'000'000);
        when.it_value.tv_nsec = long(deadline_ns % 1'000'000'000);
    }
    timerfd_settime(fd_, TFD_TIMER_ABSTIME, &when, nullptr);
}

void Timer::Set_Enabled(bool enabled)
{
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    if (!enabled) {
        Arm(0);
        return;
    }
    // Switched off and on again inside a tick, the timer counts from now; the flag keeps Fire from
    // replacing that deadline.
    if (in_tick_)
        rearmed_in_tick_ = true;
    Arm(Now_Ns() + qint64(interval_) * 1'000'000);
}

void Timer::Set_Interval(int32_t ms)
{
    interval_ = std::max<int32_t>(ms, 0);
    if (!enabled_)
        return;
    if (in_tick_) {
        rearmed_in_tick_ = true;
        Arm(tick_start_ns_ + qint64(interval_) * 1'000'000);
    } else {
        Arm(Now_Ns() + qint64(interval_) * 1'000'000);
    }
}

void Timer::On_Timeout()
{
    if (!enabled_)
        return;
    if (!hold_during_modal_ || !In_Modal()) {
        Fire();
        return;
    }
    // Setting the interval can arm the timer again while a tick is held; a second expiry is then
    // dropped, so one tick at most waits.
    if (held_)
        return;
    held_ = true;
    Hold_Until_Modal_Ends(this, [this] {
        held_ = false;
        // The timer may have been disabled or its interval set to 0 while the box was open.
        if (enabled_ && interval_ > 0)
            Fire();
    });
}

void Timer::Fire()
{
    in_tick_ = true;
    rearmed_in_tick_ = false;
    tick_start_ns_ = Now_Ns();
    if (Tick)
        Tick();
    in_tick_ = false;
    // With an interval of 100 ms and a tick that ran 30 ms, the next is due 70 ms from here. A
    // tick longer than the interval leaves a past deadline, which fires as soon as the event loop
    // gets to it.
    if (!rearmed_in_tick_ && enabled_)
        Arm(tick_start_ns_ + qint64(interval_) * 1'000'000);
}

} // namespace platform::toolkit
