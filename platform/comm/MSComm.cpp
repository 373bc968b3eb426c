#include "comm/MSComm.h"
#include "comm/DeviceMap.h"
#include "comm/Reasons.h"
#include "toolkit/Toolkit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <cstring>
#include <csignal>
#include <utility>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace platform::comm {

namespace {

// Events deeper than this wait until the handlers above them return: a
// steady stream must not nest handlers without bound.
constexpr int Max_Nesting = 4;

namespace R = reasons;

// The system's own text, for causes we have no sentence of our own for.
QString Errno_Text(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// The places serial lock files are kept, as the port library tries them.
const QStringList Lock_Dirs = {
    QStringLiteral("/var/lock"), QStringLiteral("/etc/locks"), QStringLiteral("/var/spool/locks"),
    QStringLiteral("/var/spool/uucp"), QStringLiteral("/tmp"), QStringLiteral("/var/tmp"),
    QStringLiteral("/var/lock/lockdev"), QStringLiteral("/run/lock"),
};

// Whether this process may delete `file` from its directory.
bool May_Remove(const QString& file)
{
    const QByteArray dir = QFile::encodeName(QFileInfo(file).absolutePath());
    struct stat ds {}, fs {};
    if (::access(dir.constData(), W_OK | X_OK) != 0 || ::stat(dir.constData(), &ds) != 0)
        return false;
    if (!(ds.st_mode & S_ISVTX) || ::geteuid() == 0)
        return true;
    return ::stat(QFile::encodeName(file).constData(), &fs) == 0
        && (fs.st_uid == ::geteuid() || ds.st_uid == ::geteuid());
}

// Finds the lock file of `device` and the process that holds it.
bool Find_Lock_Holder(const QString& device, QString* file, qint64* pid, QString* name, bool* stale)
{
    // The lock is named after the device path below /dev, '/' made '_'.
    QString flat = device.startsWith(QLatin1String("/dev/")) ? device.mid(5) : device;
    flat.replace(QLatin1Char('/'), QLatin1Char('_'));
    const QStringList names = { QStringLiteral("LCK..") + flat,
                                QStringLiteral("LCK..") + QFileInfo(device).fileName() };
    for (const QString& dir : Lock_Dirs) {
        for (const QString& n : names) {
            QFile f(dir + QLatin1Char('/') + n);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QByteArray first = f.readLine().trimmed();
            *file = f.fileName();
            *pid = first.toLongLong();
            // A lock left by a process that is gone is no holder: the port
            // library takes such a lock over, unless it may not delete it
            // (another user's lock in the sticky lock directory).
            *stale = *pid > 0 && ::kill(pid_t(*pid), 0) != 0 && errno == ESRCH;
            if (*stale && May_Remove(*file))
                continue;
            QFile comm(QStringLiteral("/proc/%1/comm").arg(*pid));
            *name = comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll().trimmed()) : QString();
            return true;
        }
    }
    return false;
}

// Nothing for a line without counters, such as a pseudo-terminal.
std::optional<quint64> Overrun_Count(int fd)
{
    serial_icounter_struct ic {};
    if (fd < 0 || ioctl(fd, TIOCGICOUNT, &ic) != 0)
        return std::nullopt;
    return quint64(ic.overrun) + quint64(ic.buf_overrun);
}

// A pseudo-terminal refuses every modem-line request as not a tty's.
bool Has_Modem_Lines(int fd)
{
    int lines = 0;
    return !(fd >= 0 && ioctl(fd, TIOCMGET, &lines) != 0 && errno == ENOTTY);
}

// USB adapters otherwise hold reply bytes back for their latency timer.
void Ask_Low_Latency(int fd)
{
    serial_struct ss {};
    if (ioctl(fd, TIOCGSERIAL, &ss) != 0)
        return;
    if (ss.flags & ASYNC_LOW_LATENCY)
        return;
    ss.flags |= ASYNC_LOW_LATENCY;
    (void)ioctl(fd, TIOCSSERIAL, &ss);
}

// A hung-up or vanished line says so through poll() and its device node;
// anything else that fails a read or write passes.
bool Line_Still_There(int fd, const QString& device)
{
    pollfd p { fd, POLLIN | POLLOUT, 0 };
    if (fd < 0 || ::poll(&p, 1, 0) < 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
        return false;
    struct stat st {};
    return ::stat(QFile::encodeName(device).constData(), &st) == 0;
}

// Why an open line was lost, from what the device is now rather than from
// the last error text, which depends on which call happened to fail first.
QString Loss_Reason(int fd, const QString& device, QSerialPort::SerialPortError error)
{
    // The descriptor still says what the device was after its node is gone.
    struct stat st {};
    // Unix98 pseudo-terminal slaves: majors 136 to 143.
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136
        && major(st.st_rdev) <= 143)
        return R::Lost_Pty;
    if (::stat(QFile::encodeName(device).constData(), &st) != 0)
        return R::Lost_Removed;
    switch (error) {
    case QSerialPort::ReadError: return R::Lost_Read;
    case QSerialPort::WriteError: return R::Lost_Write;
    default: return R::Lost_Io;
    }
}

} // namespace

bool Parse_Settings(const QString& text, Line_Settings* out)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4)
        return false;
    Line_Settings s;
    bool ok = false;
    s.baud = parts[0].trimmed().toInt(&ok);
    if (!ok || s.baud <= 0)
        return false;
    const QString parity = parts[1].trimmed().toLower();
    if (parity == QLatin1String("n")) s.parity = QSerialPort::NoParity;
    else if (parity == QLatin1String("e")) s.parity = QSerialPort::EvenParity;
    else if (parity == QLatin1String("o")) s.parity = QSerialPort::OddParity;
    else if (parity == QLatin1String("m")) s.parity = QSerialPort::MarkParity;
    else if (parity == QLatin1String("s")) s.parity = QSerialPort::SpaceParity;
    else return false;
    const int bits = parts[2].trimmed().toInt(&ok);
    if (!ok || bits < 5 || bits > 8)
        return false;
    s.data_bits = QSerialPort::DataBits(bits);
    const QString stop = parts[3].trimmed();
    if (stop == QLatin1String("1")) s.stop_bits = QSerialPort::OneStop;
    else if (stop == QLatin1String("1.5")) s.stop_bits = QSerialPort::OneAndHalfStop;
    else if (stop == QLatin1String("2")) s.stop_bits = QSerialPort::TwoStop;
    else return false;
    *out = s;
    return true;
}

MSComm::MSComm(QObject* parent)
    : QObject(parent)
{
    Parse_Settings(settings_, &line_);
    connect(&port_, &QSerialPort::readyRead, this, &MSComm::On_Ready_Read);
    connect(&port_, &QSerialPort::errorOccurred, this, &MSComm::On_Error);
    connect(&port_, &QSerialPort::bytesWritten, this, &MSComm::On_Bytes_Written);
}

MSComm::~MSComm()
{
    OnComm = nullptr;
    OnFault = nullptr;
    if (port_.isOpen())
        port_.close();
}

QString MSComm::Device_Path() const { return Device_For_Port(comm_port_); }

Comm_Result MSComm::Set_CommPort(int16_t port)
{
    if (port_.isOpen())
        return { comPortAlreadyOpen, Device_Path(), R::Already_Open };
    if (port < 1 || port > 16)
        return { comInvalidPortNumber, {}, R::Bad_Port };
    comm_port_ = port;
    return Comm_Result::Ok();
}

Comm_Result MSComm::Set_Settings(const QString& settings)
{
    Line_Settings parsed;
    if (!Parse_Settings(settings, &parsed))
        return { comInvalidPropertyValue, {}, R::Bad_Settings };
    settings_ = settings;
    line_ = parsed;
    if (port_.isOpen()) {
        bool ok = port_.setBaudRate(line_.baud) && port_.setParity(line_.parity)
            && port_.setDataBits(line_.data_bits) && port_.setStopBits(line_.stop_bits);
        if (!ok) {
            port_.clearError();
            return { comCantSetState, Device_Path(), R::Cant_Set };
        }
    }
    return Comm_Result::Ok();
}

bool MSComm::PortOpen() const { return port_.isOpen(); }

void MSComm::Close()
{
    if (!port_.isOpen())
        return;
    unwritten_.clear();
    port_.close();
    Clear_Input();
    emit Open_Changed(false);
}

Comm_Result MSComm::Set_PortOpen(bool open)
{
    if (!open) {
        Close();
        return Comm_Result::Ok();
    }
    if (port_.isOpen())
        return { comPortAlreadyOpen, Device_Path(), R::Already_Open };
    return Open();
}

Comm_Result MSComm::Open()
{
    const QString device = Device_Path();
    if (device.isEmpty())
        return { comInvalidPortNumber, {}, R::Bad_Port };
    port_.setPortName(device);
    const bool set = port_.setBaudRate(line_.baud) && port_.setParity(line_.parity)
        && port_.setDataBits(line_.data_bits) && port_.setStopBits(line_.stop_bits)
        && port_.setFlowControl(QSerialPort::NoFlowControl);
    if (!set) {
        port_.clearError();
        return { comCantSetState, device, R::Cant_Set };
    }
    if (!port_.open(QIODevice::ReadWrite)) {
        Comm_Result r = Diagnose_Open_Failure(device);
        port_.clearError();
        return r;
    }
    open_device_ = device;
    Clear_Input();
    Ask_Low_Latency(int(port_.handle()));
    overruns_seen_ = Overrun_Count(int(port_.handle()));
    no_modem_lines_ = !Has_Modem_Lines(int(port_.handle()));
    if (rts_enable_ && !no_modem_lines_ && !port_.setRequestToSend(true))
        port_.clearError();   // a line without RTS (a pty) still carries data
    emit Open_Changed(true);
    if (Data_Due())
        Schedule_Data_Event();
    return Comm_Result::Ok();
}

Comm_Result MSComm::Diagnose_Open_Failure(const QString& device)
{
    const QByteArray path = QFile::encodeName(device);
    struct stat st {};
    if (::stat(path.constData(), &st) != 0) {
        const int err = errno;
        if (err == ENOENT)
            return { comInvalidPortNumber, device, R::Missing };
        if (err == ENOTDIR)
            return { comInvalidPortNumber, device, R::Path_Not_Dir };
        // stat needs only search rights on the directories above the device.
        if (err == EACCES)
            return { comNoPermission, device, R::Dir_Permission };
        return { comOpenFailed, device, R::Failed_Errno.arg(err).arg(Errno_Text(err)) };
    }
    if (!S_ISCHR(st.st_mode))
        return { comInvalidPortNumber, device, R::Not_Device };
    if (::access(path.constData(), R_OK | W_OK) != 0 && errno == EACCES)
        return { comNoPermission, device, R::Permission };

    // The port library reports both a lock file it cannot take and an
    // exclusive open by another process as a permission error. The lock
    // comes first: for anyone but root its holder's exclusive open also
    // refuses ours, and the lock names who holds the device.
    QString lock_file, name;
    qint64 pid = 0;
    bool stale = false;
    if (Find_Lock_Holder(device, &lock_file, &pid, &name, &stale)) {
        if (stale)
            return { comPortInUse, device, R::Locked_Stale.arg(lock_file).arg(pid) };
        if (pid > 0 && !name.isEmpty())
            return { comPortInUse, device, R::Locked_By.arg(pid).arg(name) };
        if (pid > 0)
            return { comPortInUse, device, R::Locked_By_Pid.arg(pid) };
        return { comPortInUse, device, R::Locked.arg(lock_file) };
    }
    int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        switch (err) {
        case EBUSY: return { comPortInUse, device, R::Exclusive };
        case EACCES:
        case EPERM: return { comNoPermission, device, R::Permission };
        case ENXIO:
        case ENODEV:
        case ENOENT: return { comInvalidPortNumber, device, R::Gone };
        case EIO: return { comOpenFailed, device, R::No_Response };
        default: return { comOpenFailed, device, R::Failed_Errno.arg(err).arg(Errno_Text(err)) };
        }
    }
    termios tio {};
    const bool is_tty = ::tcgetattr(fd, &tio) == 0;
    const int tty_err = errno;
    ::close(fd);
    if (!is_tty) {
        if (tty_err == ENOTTY || tty_err == EINVAL)
            return { comInvalidPortNumber, device, R::Not_Serial };
        if (tty_err == EIO)
            return { comOpenFailed, device, R::No_Response };
        return { comOpenFailed, device, R::Failed_Errno.arg(tty_err).arg(Errno_Text(tty_err)) };
    }
    return { comOpenFailed, device, R::Failed_System.arg(port_.errorString()) };
}

Comm_Result MSComm::Set_InputLen(int16_t len)
{
    if (len < 0)
        return { comInvalidPropertyValue, {}, R::Bad_Settings };
    input_len_ = len;
    return Comm_Result::Ok();
}

Comm_Result MSComm::Set_InputMode(int32_t mode)
{
    if (mode != 0 && mode != 1)
        return { comInvalidPropertyValue, {}, R::Bad_Settings };
    // Input hands out bytes in either mode: the mode is checked, not kept.
    return Comm_Result::Ok();
}

Comm_Result MSComm::Set_RTSEnable(bool enable)
{
    rts_enable_ = enable;
    if (!port_.isOpen())
        return Comm_Result::Ok();
    // Asked at every send. A line without modem lines (a pty) is refused
    // here, without asking Qt, so there is no error of Qt's to clear (which
    // would signal); the open device is the one the mapping gave at open.
    if (no_modem_lines_)
        return { comCantSetState, open_device_, R::Cant_Set_Rts };
    if (!port_.setRequestToSend(enable)) {
        port_.clearError();
        return { comCantSetState, open_device_, R::Cant_Set_Rts };
    }
    return Comm_Result::Ok();
}

Comm_Result MSComm::Set_SThreshold(int16_t n)
{
    if (n < 0)
        return { comInvalidPropertyValue, {}, R::Bad_Settings };
    // Nothing raises a send event, so the threshold has nothing to gate.
    return Comm_Result::Ok();
}

Comm_Result MSComm::Set_RThreshold(int16_t n)
{
    if (n < 0)
        return { comInvalidPropertyValue, {}, R::Bad_Settings };
    r_threshold_ = n;
    if (Data_Due())
        Schedule_Data_Event();
    return Comm_Result::Ok();
}

Comm_Result MSComm::Set_Output(const QByteArray& bytes)
{
    if (!port_.isOpen())
        return { comPortNotOpen, Device_Path(), R::Not_Open };
    if (port_.write(bytes) != bytes.size()) {
        port_.clearError();
        return { comWriteFailed, Device_Path(), R::Write_Failed };
    }
    // Hand the frame to the driver now rather than at the next loop pass.
    port_.flush();
    // A port lost while writing wrote nothing to speak of; OnFault tells.
    if (!port_.isOpen())
        return Comm_Result::Ok();
    if (port_.bytesToWrite() == 0 && unwritten_.isEmpty())
        emit Output_Written(bytes);
    else
        unwritten_.append(bytes);
    return Comm_Result::Ok();
}

void MSComm::On_Bytes_Written()
{
    if (port_.bytesToWrite() != 0)
        return;
    const QList<QByteArray> done = std::exchange(unwritten_, {});
    for (const QByteArray& frame : done)
        emit Output_Written(frame);
}

QByteArray MSComm::Input()
{
    if (!port_.isOpen())
        return {};
    // What reached the port since its last notification counts as waiting.
    Take_Waiting_Bytes();
    QByteArray out;
    if (input_len_ == 0 || input_len_ >= in_buf_.size()) {
        out.swap(in_buf_);
        in_buf_.reserve(comInBufferSize);
    } else {
        out = in_buf_.left(input_len_);
        in_buf_.remove(0, input_len_);
    }
    if (!out.isEmpty()) {
        overflowing_ = false;
        emit Input_Taken(out);
    }
    return out;
}

qint64 MSComm::InBufferCount() const { return port_.isOpen() ? in_buf_.size() : 0; }

qint64 MSComm::Waiting_Count() const
{
    if (!port_.isOpen())
        return 0;
    int queued = 0;
    if (ioctl(int(port_.handle()), FIONREAD, &queued) != 0)
        queued = 0;
    return in_buf_.size() + port_.bytesAvailable() + queued;
}

bool MSComm::Data_Due() const
{
    return port_.isOpen() && r_threshold_ > 0 && in_buf_.size() >= r_threshold_;
}

void MSComm::On_Ready_Read()
{
    Take_Waiting_Bytes();
    Schedule_Data_Event();
}

// Moves what the port has read into the bounded input buffer at once, so the
// port's own buffer never holds more than one read, held events or not.
void MSComm::Take_Waiting_Bytes()
{
    for (qint64 waiting = port_.bytesAvailable(); waiting > 0; waiting = port_.bytesAvailable()) {
        const qint64 room = comInBufferSize - in_buf_.size();
        if (room > 0) {
            in_buf_.append(port_.read(std::min(room, waiting)));
            continue;
        }
        char scratch[4096];
        const qint64 n = port_.read(scratch, std::min<qint64>(waiting, qint64(sizeof scratch)));
        if (n <= 0)
            break;
        dropped_ += quint64(n);
        if (!overflowing_) {
            overflowing_ = true;
            Raise(comEventRxOver);
        }
    }
}

void MSComm::Clear_Input()
{
    in_buf_.clear();
    in_buf_.reserve(comInBufferSize);
    overflowing_ = false;
}

void MSComm::Schedule_Data_Event()
{
    if (data_event_queued_)
        return;
    data_event_queued_ = true;
    toolkit::Hold_Until_Modal_Ends(this, [this] { Deliver_Data_Event(); });
}

void MSComm::Deliver_Data_Event()
{
    data_event_queued_ = false;
    if (!Data_Due())
        return;
    // Too deep: the handler above re-checks for waiting bytes when it returns.
    if (delivering_depth_ >= Max_Nesting)
        return;
    Deliver(comEvReceive);
}

void MSComm::Deliver(int16_t code)
{
    ++delivering_depth_;
    const int16_t outer = comm_event_;
    comm_event_ = code;
    if (OnComm)
        OnComm();
    comm_event_ = outer;
    --delivering_depth_;
    Check_Overrun();
    if (Data_Due())
        Schedule_Data_Event();
}

void MSComm::Raise(int16_t code)
{
    if (code == comEvReceive) {
        Schedule_Data_Event();
        return;
    }
    toolkit::Hold_Until_Modal_Ends(this, [this, code] { Deliver(code); });
}

void MSComm::Check_Overrun()
{
    // A line that had no counters at open is not asked again at every event.
    if (!overruns_seen_ || !port_.isOpen())
        return;
    const auto now = Overrun_Count(int(port_.handle()));
    if (now && *now > *overruns_seen_) {
        overruns_seen_ = now;
        Raise(comEventRxOver);
    }
}

void MSComm::On_Error(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::ResourceError:
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
        break;
    default:
        // Refused line controls and the like are not a lost port.
        return;
    }
    if (!port_.isOpen())
        return;
    if (Line_Still_There(int(port_.handle()), open_device_)) {
        // A full output buffer (the other end not reading) fails a write
        // with EAGAIN; the bytes stay queued and the line is fine.
        port_.clearError();
        return;
    }
    Comm_Result r { comLineLost, open_device_, Loss_Reason(int(port_.handle()), open_device_, error) };
    unwritten_.clear();
    port_.close();
    Clear_Input();
    port_.clearError();
    emit Open_Changed(false);
    toolkit::Hold_Until_Modal_Ends(this, [this, r] {
        if (OnFault)
            OnFault(r);
    });
}

} // namespace platform::comm
