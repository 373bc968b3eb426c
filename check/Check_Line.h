#pragma once
// The reply check line of a window: watches the frames its serial control
// writes and the bytes it hands to the window, and shows the verdict and the
// counters. It only looks on: nothing it does reaches the window's state,
// its handlers or the line.

#include "check/Check_Text.h"
#include "check/Reply_Check.h"

#include <QElapsedTimer>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <functional>

namespace platform::comm { class MSComm; }
namespace platform::toolkit { class StatusLine; }

namespace check {

class Check_Line : public QObject {
public:
    Check_Line(platform::comm::MSComm& comm, platform::toolkit::StatusLine& line, QObject* parent = nullptr);
    ~Check_Line() override;

    // Starts and stops watching; a detached line keeps its last text.
    void Attach();
    void Detach();
    bool Attached() const { return !connections_.isEmpty(); }

    const Reply_Check& State() const { return check_; }
    // Whoever keeps the transactions: each as it ends, and each run of
    // bytes read with none open. Called from inside the check's own steps.
    void Watch(std::function<void(const Outcome&)> ended,
               std::function<void(const QByteArray&, int64_t)> unsolicited);
    // The clock the line's times are on.
    static int64_t Steady_Ns();
    // What the line shows once its next repaint is due.
    QString Text() const;

private:
    void On_Written(const QByteArray& frame);
    void On_Input(const QByteArray& bytes);
    void On_Open(bool open);
    void On_Deadline();
    void Arm();
    void Schedule_Show();
    void Show();

    platform::comm::MSComm& comm_;
    platform::toolkit::StatusLine& line_;
    Reply_Check check_;
    Line_State state_;
    QString settings_;   // the line settings the baud rate was last taken from
    QTimer deadline_;
    int64_t armed_ns_ = 0;   // when deadline_ fires
    QTimer show_;
    QElapsedTimer shown_;   // since the text last went to the widget
    QList<QMetaObject::Connection> connections_;
};

} // namespace check
