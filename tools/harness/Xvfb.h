#pragma once
// A private X server for tests and benchmarks that need a real display:
// Xvfb on a display number it picks itself, stopped with this object.

#include <QString>
#include <sys/types.h>

class Xvfb_Server {
public:
    Xvfb_Server() = default;
    ~Xvfb_Server();
    Xvfb_Server(const Xvfb_Server&) = delete;
    Xvfb_Server& operator=(const Xvfb_Server&) = delete;

    // Starts Xvfb and waits until it accepts clients. On failure returns
    // false and says why in `error`.
    bool Start(QString* error, const QString& screen = QStringLiteral("1280x1024x24"));
    // ":N", for DISPLAY.
    QString Display() const { return display_; }
    // The server's process, for its CPU time.
    pid_t Pid() const { return pid_; }
    void Stop();

private:
    pid_t pid_ = -1;
    QString display_;
};
