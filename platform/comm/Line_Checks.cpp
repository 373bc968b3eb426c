/*
 * Asks the kernel about a serial descriptor through ioctl, poll and stat, keeping no state between
 * calls.
 */
#include "platform/comm/Line_Checks.h"

#include "platform/comm/Reasons.h"

#include <cerrno>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace platform::comm::line {

namespace R = reasons;

std::optional<quint64> Overrun_Count(int fd)
{
    serial_icounter_struct ic {};
    if (fd < 0 || ioctl(fd, TIOCGICOUNT, &ic) != 0)
        return std::nullopt;
    // Each counter is widened before the addition, so the sum cannot overflow int.
    return quint64(ic.overrun) + quint64(ic.buf_overrun);
}

bool Has_Modem_Lines(int fd)
{
    int lines = 0;
    // Only ENOTTY means no; a negative descriptor or any other failure still answers true.
    return !(fd >= 0 && ioctl(fd, TIOCMGET, &lines) != 0 && errno == ENOTTY);
}

void Ask_Low_Latency(int fd)
{
    serial_struct ss {};
    if (ioctl(fd, TIOCGSERIAL, &ss) != 0)
        return;
    if (ss.flags & ASYNC_LOW_LATENCY)
        return;
    // TIOCSSERIAL writes the whole struct, so the flag is added to the values just read.
    ss.flags |= ASYNC_LOW_LATENCY;
    (void)ioctl(fd, TIOCSSERIAL, &ss);
}

bool Line_Still_There(int fd, const QByteArray& device)
{
    pollfd p { fd, POLLIN | POLLOUT, 0 };
    // The zero timeout keeps this from blocking.
    if (fd < 0 || ::poll(&p, 1, 0) < 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
        return false;
    struct stat st {};
    return ::stat(device.constData(), &st) == 0;
}

// The pseudo-terminal test comes first because a closed one can lose its node too and would read
// as removed.
QString Loss_Reason(int fd, const QByteArray& device, QSerialPort::SerialPortError error)
{
    // The descriptor still says what the device was after its node is gone.
    struct stat st {};
    // Unix98 pseudo-terminal slaves: majors 136 to 143.
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136
        && major(st.st_rdev) <= 143)
        return R::Lost_Pty;
    if (::stat(device.constData(), &st) != 0)
        return R::Lost_Removed;
    switch (error) {
    case QSerialPort::ReadError: return R::Lost_Read;
    case QSerialPort::WriteError: return R::Lost_Write;
    default: return R::Lost_Io;
    }
}

} // namespace platform::comm::line
