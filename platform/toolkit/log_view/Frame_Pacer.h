#pragma once
// When the log view brings the screen up to date: as soon as the running
// handler has returned after a quiet spell, and ten times a second while
// text keeps coming (drawing a log is most of what a stream or fast polling
// costs); never
// in the middle of a handler's yield. It knows the clock and the timer,
// not what a refresh does.

#include <QElapsedTimer>
#include <QTimer>

#include <functional>

class QObject;

namespace platform::toolkit::log_view {

class Frame_Pacer {
public:
    // `refresh` brings the screen up to date and calls Refreshed first.
    Frame_Pacer(QObject* owner, std::function<void()> refresh);

    // Something looks different now: a refresh is due.
    void Schedule();
    bool Due() const { return due_; }
    // A refresh is running: nothing is due until the next change.
    void Refreshed();
    int Count() const { return count_; }

private:
    QObject* owner_;
    std::function<void()> refresh_;
    QTimer frame_;   // not a child: the owner is still being made
    QElapsedTimer since_;
    bool due_ = false;
    bool early_posted_ = false;
    int count_ = 0;
};

} // namespace platform::toolkit::log_view
