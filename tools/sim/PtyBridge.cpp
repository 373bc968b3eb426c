/*
 * Carries bytes between one pseudo-terminal for the line and one per unit, driven by the Qt event
 * loop. A request read from device_ goes to each server end that can hear the line's current
 * settings, at once or through a short queue that keeps writes apart. A reply from a server end
 * goes back to device_, garbled first when only the baud rate differs. Open must succeed before
 * bytes can flow, since it makes the descriptors, notifiers and timers that Close takes down.
 */
#include "tools/sim/PtyBridge.h"

#include "platform/text/Errno_Reason.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

using platform::text::Errno_Text;

// More than the servers' own frame gap (2 ms, their end being set to 115200).
constexpr int Frame_Gap_Ms = 4;

void Log_Bytes(const char* what, const QByteArray& bytes)
{
    std::fprintf(stderr, "%s:", what);
    // The cast stops a negative char from being sign-extended: byte FF prints as FF, not FFFFFFFF.
    for (char c : bytes)
        std::fprintf(stderr, " %02X", static_cast<unsigned char>(c));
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
    termios tio {};
    // Raw mode keeps the terminal from echoing, translating line ends or acting on control
    // characters, any of which would corrupt binary frames.
    cfmakeraw(&tio);
    cfsetspeed(&tio, B9600);
    if (openpty(&end.master, &end.slave_keep, name, &tio, nullptr) != 0) {
        *error = Errno_Text("openpty");
        return false;
    }
    end.path = QString::fromLocal8Bit(name);
    fcntl(end.master, F_SETFD, FD_CLOEXEC);
    fcntl(end.slave_keep, F_SETFD, FD_CLOEXEC);
    // Take reads until EAGAIN and Put gives up on it, so a blocking master would stall the event
    // loop in both.
    fcntl(end.master, F_SETFL, fcntl(end.master, F_GETFL) | O_NONBLOCK);
    return true;
}

void Pty_Bridge::Close_End(End& end)
{
    // The notifier goes before its descriptor is closed, or it would watch a number that is no
    // longer open or belongs to something else.
    delete end.readable;
    end.readable = nullptr;
    delete end.release;
    end.release = nullptr;
    end.held.clear();
    if (end.master >= 0)
        ::close(end.master);
    if (end.slave_keep >= 0)
        ::close(end.slave_keep);
    // With -1 and null pointers left behind, closing an end twice, or one that never opened, does
    // nothing.
    end.master = end.slave_keep = -1;
}

bool Pty_Bridge::Open(const QList<Line_Framing>& units, QString* error)
{
    // The vector gets its full size here; the notifiers and timers below refer to an end by its
    // index in it.
    servers_.assign(size_t(units.size()), End {});
    for (qsizetype i = 0; i < units.size(); ++i)
        servers_[size_t(i)].framing = units[i];
    if (!Open_End(device_, error)) {
        Close();
        return false;
    }
    for (End& s : servers_) {
        if (!Open_End(s, error)) {
            Close();
            return false;
        }
    }
    device_.readable = new QSocketNotifier(device_.master, QSocketNotifier::Read);
    connect(device_.readable, &QSocketNotifier::activated, this, [this] { Request(); });
    for (size_t i = 0; i < servers_.size(); ++i) {
        servers_[i].readable = new QSocketNotifier(servers_[i].master, QSocketNotifier::Read);
        connect(servers_[i].readable, &QSocketNotifier::activated, this, [this, i] { Reply(i); });
        servers_[i].release = new QTimer;
        servers_[i].release->setSingleShot(true);
        connect(servers_[i].release, &QTimer::timeout, this, [this, i] { Release(servers_[i]); });
    }
    return true;
}

void Pty_Bridge::Close()
{
    Close_End(device_);
    for (End& s : servers_)
        Close_End(s);
}

// Asked anew for each request and reply, because the line's user may change the settings at any
// time.
Line_Framing Pty_Bridge::Line() const
{
    // The slave's settings, as whoever opened it last set them.
    termios tio {};
    if (tcgetattr(device_.slave_keep, &tio) != 0)
        return Line_Framing { 0, 'n', 8, 1 };
    return Framing_Of(tio);
}

// Drains the master in chunks until EAGAIN. Bytes read before a failure stay in `bytes`, and both
// callers go by those rather than by the result.
bool Pty_Bridge::Take(End& from, QByteArray* bytes)
{
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(from.master, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return true;
        if (n <= 0) {
            // Stop watching, or a dead master would wake us forever.
            from.readable->setEnabled(false);
            emit failed(n < 0 ? Errno_Text("pty read") : QStringLiteral("pty read: end of file"));
            return false;
        }
        bytes->append(buf, n);
    }
}

void Pty_Bridge::Put(End& to, const QByteArray& bytes, const char* what)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t w = ::write(to.master, bytes.constData() + done, size_t(bytes.size() - done));
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0) {
            // The far side is not reading and its queue is full: the bytes
            // are lost, as on a real line with no one listening.
            if (verbose_)
                std::fprintf(stderr, "%s: %lld bytes dropped\n", what, static_cast<long long>(bytes.size() - done));
            break;
        }
        // A short write resumes where it stopped: if 5 of 8 bytes went, the next call offers the
        // last 3.
        done += w;
    }
}

void Pty_Bridge::Request()
{
    QByteArray bytes;
    Take(device_, &bytes);
    if (!bytes.isEmpty()) {
        if (verbose_)
            Log_Bytes("request", bytes);
        const Line_Framing line = Line();
        for (End& s : servers_) {
            // A unit at another baud rate still gets the request intact; Reply garbles its answer.
            if (Hear(s.framing, line) != Hearing::Nothing)
                To_Unit(s, bytes);
            else if (verbose_)
                std::fprintf(stderr, "request not heard at %s by a unit at %s\n",
                             qPrintable(Framing_Text(line)), qPrintable(Framing_Text(s.framing)));
        }
    }
}

void Pty_Bridge::To_Unit(End& unit, const QByteArray& bytes)
{
    // Before the first write there is nothing to keep apart from, so the gap counts as already
    // passed.
    const qint64 since = unit.last_put.isValid() ? unit.last_put.elapsed() : Frame_Gap_Ms;
    if (unit.held.isEmpty() && since >= Frame_Gap_Ms) {
        Put(unit, bytes, "request");
        unit.last_put.start();
        return;
    }
    unit.held.append(bytes);
    // Only the rest of the gap is waited: 1 ms after the last write, the timer runs for 3 ms. A
    // running timer is left alone, so new requests don't delay older ones.
    if (!unit.release->isActive())
        unit.release->start(int(std::max<qint64>(Frame_Gap_Ms - since, 1)));
}

void Pty_Bridge::Release(End& unit)
{
    if (unit.held.isEmpty())
        return;
    // One request per timeout, oldest first; with two held, the second follows 4 ms after the
    // first.
    Put(unit, unit.held.takeFirst(), "request");
    unit.last_put.start();
    if (!unit.held.isEmpty())
        unit.release->start(Frame_Gap_Ms);
}

void Pty_Bridge::Reply(size_t unit)
{
    End& s = servers_[unit];
    QByteArray bytes;
    Take(s, &bytes);
    if (bytes.isEmpty())
        return;
    const Line_Framing line = Line();
    if (Hear(s.framing, line) == Hearing::Noise) {
        if (verbose_) {
            Log_Bytes("reply", bytes);
            std::fprintf(stderr, "read at %s from a unit at %s as noise\n", qPrintable(Framing_Text(line)),
                         qPrintable(Framing_Text(s.framing)));
        }
        bytes = Resample(bytes, s.framing, line);
        if (verbose_)
            Log_Bytes("noise", bytes);
    } else if (verbose_) {
        Log_Bytes("reply", bytes);
    }
    Put(device_, bytes, "reply");
}
