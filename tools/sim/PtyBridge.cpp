/*
 * Carries bytes both ways between two pty masters from the event loop. Open creates both pairs
 * before it starts a read notifier on each master; when one fires, Forward drains that master and
 * writes to the other. A read that fails or ends is reported through failed and stops that
 * direction, while bytes that cannot be written are dropped.
 */
#include "tools/sim/PtyBridge.h"

#include "platform/text/Errno_Reason.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

using platform::text::Errno_Text;


void Log_Bytes(const char* what, const char* data, ssize_t n)
{
    std::fprintf(stderr, "%s:", what);
    // The cast keeps a byte such as 0x83 from being sign-extended and printed as FFFFFF83.
    for (ssize_t i = 0; i < n; ++i)
        std::fprintf(stderr, " %02X", static_cast<unsigned char>(data[i]));
    std::fprintf(stderr, "\n");
}

} // namespace

Pty_Bridge::Pty_Bridge(bool verbose, QObject* parent)
    : QObject(parent)
    , verbose_(verbose)
{
}

Pty_Bridge::~Pty_Bridge()
{
    Close();
}

bool Pty_Bridge::Open_End(End& end, QString* error)
{
    char name[256] = {};
    // Raw mode passes binary frames untouched: no echo, no CR/LF translation, no 0x03 taken as an
    // interrupt character.
    termios tio {};
    cfmakeraw(&tio);
    cfsetspeed(&tio, B9600);
    if (openpty(&end.master, &end.slave_keep, name, &tio, nullptr) != 0) {
        *error = Errno_Text("openpty");
        return false;
    }
    end.path = QString::fromLocal8Bit(name);
    fcntl(end.master, F_SETFD, FD_CLOEXEC);
    fcntl(end.slave_keep, F_SETFD, FD_CLOEXEC);
    // Forward reads until EAGAIN; a blocking master would hang the event loop there, or in a write
    // to a full queue.
    fcntl(end.master, F_SETFL, fcntl(end.master, F_GETFL) | O_NONBLOCK);
    return true;
}

void Pty_Bridge::Close_End(End& end)
{
    // The notifier goes first, so it never watches a closed descriptor.
    delete end.readable;
    end.readable = nullptr;
    if (end.master >= 0)
        ::close(end.master);
    if (end.slave_keep >= 0)
        ::close(end.slave_keep);
    end.master = end.slave_keep = -1;
}

bool Pty_Bridge::Open(QString* error)
{
    // If the second pair fails, Close releases the first; an end never opened still holds -1 and
    // is skipped.
    if (!Open_End(server_, error) || !Open_End(device_, error)) {
        Close();
        return false;
    }
    server_.readable = new QSocketNotifier(server_.master, QSocketNotifier::Read);
    device_.readable = new QSocketNotifier(device_.master, QSocketNotifier::Read);
    connect(server_.readable, &QSocketNotifier::activated, this, [this] { Forward(server_, device_, "reply"); });
    connect(device_.readable, &QSocketNotifier::activated, this, [this] { Forward(device_, server_, "request"); });
    return true;
}

void Pty_Bridge::Close()
{
    Close_End(server_);
    Close_End(device_);
}

void Pty_Bridge::Forward(End& from, End& to, const char* what)
{
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(from.master, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return;
        if (n <= 0) {
            // Stop watching, or a dead master would wake us forever.
            from.readable->setEnabled(false);
            emit failed(n < 0 ? Errno_Text("pty read") : QStringLiteral("pty read: end of file"));
            return;
        }
        if (verbose_)
            Log_Bytes(what, buf, n);
        // A write may take only part: of 8 bytes, 5 go out, then the remaining 3 from buf + 5.
        ssize_t done = 0;
        while (done < n) {
            ssize_t w = ::write(to.master, buf + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0) {
                // The far side is not reading and its queue is full: the bytes
                // are lost, as on a real line with no one listening.
                if (verbose_)
                    std::fprintf(stderr, "%s: %zd bytes dropped\n", what, n - done);
                break;
            }
            done += w;
        }
    }
}
