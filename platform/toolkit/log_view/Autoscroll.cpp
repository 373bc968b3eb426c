/*
 * Runs a repeating timer while the mouse is above or below the view, and turns its last position
 * into a scroll direction.
 */
#include "platform/toolkit/log_view/Autoscroll.h"

namespace platform::toolkit::log_view {

namespace {
constexpr int Tick_Ms = 50;
} // namespace

void Autoscroll::Follow(QPoint pos, const QRect& area, QObject* owner)
{
    pos_ = pos;
    area_ = area;
    if (pos.y() < area.top() || pos.y() > area.bottom()) {
        // A running timer is left alone, since starting it again at each mouse move would put off
        // the next tick.
        if (!timer_.isActive())
            timer_.start(Tick_Ms, owner);
    } else {
        timer_.stop();
    }
}

int Autoscroll::Step() const
{
    if (pos_.y() < area_.top())
        return -1;
    if (pos_.y() > area_.bottom() + 1)
        return 1;
    return 0;
}

} // namespace platform::toolkit::log_view
