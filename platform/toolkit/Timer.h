#pragma once
// A timer with the semantics the window code relies on: an interval of 0
// never fires although the timer stays enabled; enabling restarts the
// countdown; an interval set inside a tick counts from the start of that
// tick, so the cadence does not drift by the tick's own run time.

#include <QObject>
#include <cstdint>
#include <functional>

class QSocketNotifier;
class QTimer;

namespace platform::toolkit {

class Timer : public QObject {
    Q_OBJECT
public:
    explicit Timer(QObject* parent = nullptr);
    ~Timer() override;

    void Set_Enabled(bool enabled);
    bool Enabled() const { return enabled_; }
    void Set_Interval(int32_t ms);
    int32_t Interval() const { return interval_; }

    // A held timer does not tick while a modal box is open; one tick that
    // fell due meanwhile is delivered after the box closes.
    void Set_Hold_During_Modal(bool hold) { hold_during_modal_ = hold; }

    std::function<void()> Tick;

private:
    static qint64 Now_Ns();
    void Arm(qint64 deadline_ns);
    void On_Timeout();
    void Fire();

    // A timerfd at an absolute deadline: the event loop rounds its own
    // waits up to whole milliseconds, which would make every period late.
    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QTimer* fallback_ = nullptr;    // only when no timerfd could be made

    bool enabled_ = false;
    int32_t interval_ = 0;
    bool hold_during_modal_ = false;
    bool held_ = false;
    bool in_tick_ = false;
    bool rearmed_in_tick_ = false;
    qint64 tick_start_ns_ = 0;
};

} // namespace platform::toolkit
