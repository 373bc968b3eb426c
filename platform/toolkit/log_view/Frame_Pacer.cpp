/*
 * Limits how often a refresh runs: Schedule marks one due and picks a timer or a posted call, and
 * the refresh function reports back through Refreshed, which restarts the clock.
 */
#include "platform/toolkit/log_view/Frame_Pacer.h"
#include "platform/toolkit/Toolkit.h"
#include "platform/toolkit/log_view/View_Metrics.h"


namespace platform::toolkit::log_view {

Frame_Pacer::Frame_Pacer(QObject* owner, std::function<void()> refresh)
    : owner_(owner), refresh_(std::move(refresh))
{
    frame_.setSingleShot(true);
    frame_.setInterval(Frame_Ms);
    QObject::connect(&frame_, &QTimer::timeout, owner, [this] { refresh_(); });
    since_.start();
}

void Frame_Pacer::Schedule()
{
    due_ = true;
    const qint64 since = since_.elapsed();
    if (since < Busy_Frame_Ms) {
        if (!frame_.isActive())
            frame_.start(int(Busy_Frame_Ms - since));
        return;
    }
    if (!frame_.isActive())
        frame_.start(Frame_Ms);
    // The timer above still refreshes if the posted call is kept waiting; Refreshed then clears
    // due_, and the late call does nothing.
    if (!early_posted_) {
        early_posted_ = true;
        Post_Outside_Yield(owner_, [this] {
            early_posted_ = false;
            if (due_)
                refresh_();
        });
    }
}

void Frame_Pacer::Refreshed()
{
    frame_.stop();
    due_ = false;
    since_.start();
    ++count_;
}

} // namespace platform::toolkit::log_view
