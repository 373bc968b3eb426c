#include "toolkit/Timer.h"
#include "toolkit/Toolkit.h"

#include <algorithm>

namespace platform::toolkit {

Timer::Timer(QObject* parent)
    : QObject(parent)
{
    qt_.setSingleShot(true);
    qt_.setTimerType(Qt::PreciseTimer);
    connect(&qt_, &QTimer::timeout, this, &Timer::On_Timeout);
    clock_.start();
}

void Timer::Arm(qint64 deadline_ns)
{
    qt_.stop();
    if (!enabled_ || interval_ <= 0)
        return;
    qint64 remaining_ms = (deadline_ns - clock_.nsecsElapsed() + 999'999) / 1'000'000;
    qt_.start(int(std::clamp<qint64>(remaining_ms, 0, INT32_MAX)));
}

void Timer::Set_Enabled(bool enabled)
{
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    if (!enabled) {
        qt_.stop();
        return;
    }
    if (in_tick_)
        rearmed_in_tick_ = true;
    Arm(clock_.nsecsElapsed() + qint64(interval_) * 1'000'000);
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
        Arm(clock_.nsecsElapsed() + qint64(interval_) * 1'000'000);
    }
}

void Timer::On_Timeout()
{
    if (!enabled_)
        return;
    if (hold_during_modal_ && In_Modal()) {
        if (!held_) {
            held_ = true;
            Hold_Until_Modal_Ends(this, [this] {
                held_ = false;
                if (enabled_ && interval_ > 0)
                    Fire();
            });
        }
        return;
    }
    Fire();
}

void Timer::Fire()
{
    in_tick_ = true;
    rearmed_in_tick_ = false;
    tick_start_ns_ = clock_.nsecsElapsed();
    if (Tick)
        Tick();
    in_tick_ = false;
    if (!rearmed_in_tick_ && enabled_)
        Arm(tick_start_ns_ + qint64(interval_) * 1'000'000);
}

} // namespace platform::toolkit
