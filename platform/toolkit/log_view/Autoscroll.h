#pragma once
// Scrolling on while the mouse selects beyond the top or bottom of the
// view: a line a tick, as long as the mouse stays outside.

#include <QBasicTimer>
#include <QPoint>
#include <QRect>

class QObject;

namespace platform::toolkit::log_view {

class Autoscroll {
public:
    // The mouse is at `pos`; outside `area` the ticks start, inside they stop.
    void Follow(QPoint pos, const QRect& area, QObject* owner);
    void Stop() { timer_.stop(); }
    bool Is_Tick(int timer_id) const { return timer_.isActive() && timer_id == timer_.timerId(); }
    QPoint Pos() const { return pos_; }
    // Lines to scroll at a tick: -1 above the area, +1 below it.
    int Step() const;

private:
    QBasicTimer timer_;
    QPoint pos_;
    QRect area_;
};

} // namespace platform::toolkit::log_view
