/*
 * Runs an Xvfb process for as long as the object needs it. Start forks, and the child becomes the
 * server, which picks a free display and reports its number through a pipe. The parent waits for
 * that line, so a successful Start means that clients can connect. Stop ends the process and
 * collects its exit status; it does nothing when no server is running.
 */
#include "tools/harness/Xvfb.h"
#include "platform/text/Errno_Reason.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using platform::text::Errno_Text;

// Starting a server is quick; this only keeps a broken one from hanging a run.
constexpr int Start_Limit_Ms = 30000;
}

Xvfb_Server::~Xvfb_Server() { Stop(); }

bool Xvfb_Server::Start(QString* error, const QString& screen)
{
    int fds[2];
    // Close-on-exec keeps the pipe out of other programs; the child clears it on the write end for
    // Xvfb alone.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        *error = Errno_Text("pipe");
        return false;
    }
    // Both texts are made before the fork, so the child need not allocate memory, which could
    // deadlock if another thread held the lock.
    const QByteArray fd_text = QByteArray::number(fds[1]);
    const QByteArray screen_text = screen.toLocal8Bit();
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        *error = Errno_Text("fork");
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (pid == 0) {
        // The server goes with the test, however the test ends.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no signal would come, so the child leaves
        // by itself.
        if (::getppid() != parent)
            ::_exit(127);
        ::fcntl(fds[1], F_SETFD, 0);
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd_text.constData(), "-screen", "0",
                 screen_text.constData(), "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    pid_ = pid;
    ::close(fds[1]);

    // Xvfb writes the display number once it listens.
    QByteArray number;
    bool done = false;
    while (!done) {
        pollfd p { fds[0], POLLIN, 0 };
        const int r = ::poll(&p, 1, Start_Limit_Ms);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        char c;
        const ssize_t n = ::read(fds[0], &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        // End of file means that the server died before it reported, since the parent has closed
        // its own write end.
        if (n <= 0)
            break;
        if (c == '\n')
            done = true;
        else
            number.append(c);
    }
    ::close(fds[0]);
    if (!done || number.isEmpty()) {
        int status = 0;
        // Status 127 is what the child returns when execlp fails, and it selects the message about
        // the package below.
        const bool exited = ::waitpid(pid_, &status, WNOHANG) == pid_;
        if (!exited) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
        *error = exited && WIFEXITED(status) && WEXITSTATUS(status) == 127
            ? QStringLiteral("cannot run Xvfb (is the package xvfb installed?)")
            : QStringLiteral("Xvfb did not report a display");
        return false;
    }
    // A report of "99" and a newline becomes ":99".
    display_ = QStringLiteral(":") + QString::fromLatin1(number);
    return true;
}

void Xvfb_Server::Stop()
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    // A signal can interrupt the wait, which is then repeated so that no zombie process stays
    // behind.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    display_.clear();
}
