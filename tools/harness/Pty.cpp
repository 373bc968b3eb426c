/*
 * Opens a raw pseudo-terminal pair and carries bytes through its master side. The master does not
 * block, so writes that find the line full and timed reads run the event loop while they wait, and
 * a reader in the same process gets its turn. The slave descriptor kept here holds the line's
 * settings, from which the baud rate is read back.
 */
#include "tools/harness/Pty.h"
#include "tools/harness/Pump.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace {

// A terminal that goes while this process still has it open as a port
// leaves the port's lock naming a live process: the next terminal of that
// number, in any program, would be refused. Only our own lock goes.
void Remove_Own_Lock(const std::string& slave)
{
    if (slave.rfind("/dev/", 0) != 0)
        return;
    // "/dev/pts/7" becomes "pts_7", so the lock looked for is "LCK..pts_7".
    std::string flat = slave.substr(5);
    for (char& c : flat)
        if (c == '/')
            c = '_';
    for (const char* dir : { "/run/lock/", "/var/lock/" }) {
        const std::string path = dir + ("LCK.." + flat);
        FILE* f = std::fopen(path.c_str(), "re");
        if (!f)
            continue;
        char line[64] = {};
        const bool read = std::fgets(line, sizeof line, f) != nullptr;
        std::fclose(f);
        // Text without a number reads as 0, which is never this process's id, so such a file
        // stays.
        if (read && std::strtol(line, nullptr, 10) == long(::getpid()))
            ::unlink(path.c_str());
    }
}

} // namespace

Pty::Pty()
{
    char name[256] = {};
    if (openpty(&master_, &slave_keep_, name, nullptr, nullptr) != 0)
        throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
    slave_path_ = name;
    termios tio {};
    tcgetattr(slave_keep_, &tio);
    // Without raw mode the terminal would echo and translate bytes, which binary frames would not
    // survive.
    cfmakeraw(&tio);
    tcsetattr(slave_keep_, TCSANOW, &tio);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

Pty::~Pty()
{
    Remove_Own_Lock(slave_path_);
    Close_Master();
    if (slave_keep_ >= 0)
        ::close(slave_keep_);
}

void Pty::Write(const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(master_, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            // The line is full or a signal came: the loop runs for a moment, then the rest is sent
            // from `done`.
            if (errno == EAGAIN || errno == EINTR) {
                Pump_For(1);
                continue;
            }
            throw std::runtime_error(std::string("pty write: ") + std::strerror(errno));
        }
        done += n;
    }
}

QByteArray Pty::Read_Available()
{
    QByteArray out;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(master_, buf, sizeof buf);
        // Nothing waiting, end of file and an error all end the read alike; what came before is
        // returned.
        if (n <= 0)
            break;
        out.append(buf, n);
    }
    return out;
}

QByteArray Pty::Read_Exactly(int n, int timeout_ms)
{
    // May hold more than `n` bytes, as each pass takes all there is, or fewer after the timeout.
    QByteArray out;
    Pump_Until([&] {
        out += Read_Available();
        return out.size() >= n;
    }, timeout_ms);
    return out;
}

void Pty::Close_Master()
{
    if (master_ >= 0) {
        ::close(master_);
        // Makes a second call, such as the destructor's, do nothing.
        master_ = -1;
    }
}

int Pty::Slave_Baud() const
{
    termios tio {};
    if (tcgetattr(slave_keep_, &tio) != 0)
        return -1;
    // 0 means a speed outside this list, -1 that the settings could not be read.
    switch (cfgetospeed(&tio)) {
    case B300: return 300;
    case B600: return 600;
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    default: return 0;
    }
}
