#include "platform/comm/MSComm.h"
#include "platform/comm/DeviceMap.h"
#include "platform/comm/Open_Check.h"
#include "platform/comm/Reasons.h"
#include "platform/text/Errno_Reason.h"
#include "platform/toolkit/Toolkit.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <optional>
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
bool Line_Still_There(int fd, const QByteArray& device)
{
    pollfd p { fd, POLLIN | POLLOUT, 0 };
    if (fd < 0 || ::poll(&p, 1, 0) < 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
        return false;
    struct stat st {};
    return ::stat(device.constData(), &st) == 0;
}

// Why an open line was lost, from what the device is now rather than from
// the last error text, which depends on which call happened to fail first.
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

QString MSComm::Device_Path() const { return text::Readable_Path(Device_Name_For_Port(comm_port_)); }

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
    const QByteArray given = Device_Name_For_Port(comm_port_);
    if (given.isEmpty())
        return { comInvalidPortNumber, {}, R::Bad_Port };
    const QString shown = text::Readable_Path(given);
    QByteArray real;
    Comm_Result checked = Check_Before_Open(given, &real);
    if (!checked)
        return checked;
    // The device's own path: the library's lock then bears its real name.
    port_.setPortName(QFile::decodeName(real));
    const bool set = port_.setBaudRate(line_.baud) && port_.setParity(line_.parity)
        && port_.setDataBits(line_.data_bits) && port_.setStopBits(line_.stop_bits)
        && port_.setFlowControl(QSerialPort::NoFlowControl);
    if (!set) {
        port_.clearError();
        return { comCantSetState, shown, R::Cant_Set };
    }
    if (!port_.open(QIODevice::ReadWrite)) {
        Comm_Result r = Diagnose_Open_Failure(given, real, port_.error());
        port_.clearError();
        return r;
    }
    open_device_ = shown;
    open_path_ = given;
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
    if (port_.isOpen() && (no_modem_lines_ || !port_.setRequestToSend(enable))) {
        port_.clearError();
        return { comCantSetState, Device_Path(), R::Cant_Set_Rts };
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
    if (Line_Still_There(int(port_.handle()), open_path_)) {
        // A full output buffer (the other end not reading) fails a write
        // with EAGAIN; the bytes stay queued and the line is fine.
        port_.clearError();
        return;
    }
    Comm_Result r { comLineLost, open_device_, Loss_Reason(int(port_.handle()), open_path_, error) };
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
