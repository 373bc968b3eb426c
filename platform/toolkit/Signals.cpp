#include "platform/toolkit/Signals.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform::toolkit {

namespace {

constexpr int Signals[] = { SIGTERM, SIGINT, SIGHUP };

// Written by the signal handler, read on the event thread: the handler
// itself may do nothing but async-signal-safe calls.
int pipe_fds[2] = { -1, -1 };
volatile sig_atomic_t signalled = 0;

void On_Signal(int sig)
{
    if (signalled) {
        // Already shutting down and asked again: go now.
        ::signal(sig, SIG_DFL);
        ::raise(sig);
        return;
    }
    signalled = 1;
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(sig);
    (void)!::write(pipe_fds[1], &byte, 1);
    errno = saved;
}

} // namespace

void Close_On_Termination_Signals(QWidget* window)
{
    if (pipe_fds[0] >= 0)
        return;
    if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(pipe_fds[0], QSocketNotifier::Read, QCoreApplication::instance());
    QPointer<QWidget> target(window);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, target] {
        unsigned char byte = 0;
        while (::read(pipe_fds[0], &byte, 1) > 0) {
        }
        notifier->setEnabled(false);
        if (target)
            target->close();
        // A box open meanwhile keeps its own loop running; this ends it too.
        QCoreApplication::exit(0);
    });
    struct sigaction sa {};
    sa.sa_handler = On_Signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : Signals)
        ::sigaction(sig, &sa, nullptr);
}

} // namespace platform::toolkit
