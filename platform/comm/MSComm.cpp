#include "platform/comm/MSComm.h"
#include "platform/comm/DeviceMap.h"
#include "platform/comm/Line_Checks.h"
#include "platform/comm/Open_Check.h"
#include "platform/comm/Port_Options.h"
#include "platform/comm/Reasons.h"
#include "platform/text/Errno_Reason.h"
#include "platform/gates/Gates.h"

#include <QFile>

#include <algorithm>
#include <optional>
#include <utility>
#include <cerrno>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform::comm {

namespace {

// How often a lost line's device is looked for: a device back is open
// again well within a second.
constexpr int Reopen_Ms = 200;

// Events deeper than this wait until the handlers above them return: a
// steady stream must not nest handlers without bound.
constexpr int Max_Nesting = 4;

namespace R = reasons;

} // namespace

MSComm::MSComm(QObject* parent)
    : QObject(parent)
{
    Parse_Settings(settings_, &line_);
    connect(&port_, &QSerialPort::readyRead, this, &MSComm::On_Ready_Read);
    connect(&port_, &QSerialPort::errorOccurred, this, &MSComm::On_Error);
    connect(&port_, &QSerialPort::bytesWritten, this, &MSComm::On_Bytes_Written);
    reopen_.setInterval(Reopen_Ms);
    connect(&reopen_, &QTimer::timeout, this, [this] { Try_Reopen(); });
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
    if (port_.isOpen() && !Apply_Line_Settings(port_, line_)) {
        port_.clearError();
        return { comCantSetState, Device_Path(), R::Cant_Set };
    }
    return Comm_Result::Ok();
}

bool MSComm::PortOpen() const { return port_.isOpen(); }

void MSComm::Close()
{
    Stop_Waiting();
    if (!port_.isOpen())
        return;
    unwritten_.clear();
    unwritten_waiting_.clear();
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
    Comm_Result r = Open();
    if (r)
        Stop_Waiting();
    return r;
}

void MSComm::Try_Reopen()
{
    // Quietly, until it opens: a device coming back may not be ready at once.
    if (port_.isOpen() || !Open())
        return;
    Stop_Waiting();
}

void MSComm::Stop_Waiting()
{
    if (!waiting_)
        return;
    waiting_ = false;
    reopen_.stop();
    emit Waiting_Changed(false);
}

Comm_Result MSComm::Open()
{
    const Device_Choice choice = Choose_Device(comm_port_);
    if (!choice.fault.isEmpty())
        return { comOpenFailed, QStringLiteral("COM%1").arg(comm_port_), choice.fault };
    const QByteArray given = choice.name;
    if (given.isEmpty())
        return { comInvalidPortNumber, {}, R::Bad_Port };
    const Port_Options options = Options_For_Port(comm_port_);
    if (!options.fault.isEmpty())
        return { comOpenFailed, QStringLiteral("COM%1").arg(comm_port_), options.fault };
    const QString shown = text::Readable_Path(given);
    QByteArray real;
    Comm_Result checked = Check_Before_Open(given, &real);
    if (!checked)
        return checked;
    // The device's own path: the library's lock then bears its real name.
    port_.setPortName(QFile::decodeName(real));
    if (!Apply_Line_Settings(port_, line_)) {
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
    echo_ = options.echo;
    reconnect_ = options.reconnect;
    Clear_Input();
    line::Ask_Low_Latency(int(port_.handle()));
    overruns_seen_ = line::Overrun_Count(int(port_.handle()));
    no_modem_lines_ = !line::Has_Modem_Lines(int(port_.handle()));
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
    const qint64 waiting = Waiting_Count();
    // Echoes come back in the order the frames went out, one after another
    // while polling fast.
    if (echo_ && !bytes.isEmpty())
        echo_expected_.append(bytes);
    const bool queue_empty = port_.bytesToWrite() == 0 && unwritten_.isEmpty();
    const qsizetype direct = queue_empty ? Write_Direct(bytes) : 0;
    if (direct == bytes.size()) {
        waiting_before_write_ = waiting;
        emit Output_Written(bytes);
        return Comm_Result::Ok();
    }
    // The rest waits behind what the driver has not taken yet, in order;
    // the port's own path also tells a write error as a lost line would.
    const QByteArray rest = direct > 0 ? bytes.mid(direct) : bytes;
    if (port_.write(rest) != rest.size()) {
        if (echo_ && !bytes.isEmpty() && !echo_expected_.isEmpty())
            echo_expected_.removeLast();
        port_.clearError();
        return { comWriteFailed, Device_Path(), R::Write_Failed };
    }
    // Hand the frame to the driver now rather than at the next loop pass.
    port_.flush();
    // A port lost while writing wrote nothing to speak of; OnFault tells.
    if (!port_.isOpen())
        return Comm_Result::Ok();
    if (port_.bytesToWrite() == 0 && unwritten_.isEmpty()) {
        waiting_before_write_ = waiting;
        emit Output_Written(bytes);
    } else {
        unwritten_.append(bytes);
        unwritten_waiting_.append(waiting);
    }
    return Comm_Result::Ok();
}

qsizetype MSComm::Write_Direct(const QByteArray& bytes)
{
    // Through the port's own buffer every request would wake the event loop
    // once more, for a write notification with nothing left to write.
    const int fd = int(port_.handle());
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;   // the driver is full, or the line failed: the port's path takes over
    }
    return done;
}

void MSComm::On_Bytes_Written()
{
    if (port_.bytesToWrite() != 0)
        return;
    const QList<QByteArray> done = std::exchange(unwritten_, {});
    const QList<qint64> waiting = std::exchange(unwritten_waiting_, {});
    for (qsizetype i = 0; i < done.size(); ++i) {
        waiting_before_write_ = waiting.value(i);
        emit Output_Written(done[i]);
    }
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
    // Echoes are taken out before the bound applies: they never take room.
    while (!echo_expected_.isEmpty() && port_.bytesAvailable() > 0) {
        const QByteArray read = port_.read(std::min<qint64>(port_.bytesAvailable(), comInBufferSize));
        if (read.isEmpty())
            break;
        const QByteArray rest = Without_Echo(read);
        Store(rest.constData(), rest.size());
    }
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

void MSComm::Store(const char* bytes, qint64 n)
{
    const qint64 room = std::max<qint64>(0, comInBufferSize - in_buf_.size());
    in_buf_.append(bytes, std::min(room, n));
    if (n > room) {
        dropped_ += quint64(n - room);
        if (!overflowing_) {
            overflowing_ = true;
            Raise(comEventRxOver);
        }
    }
}

QByteArray MSComm::Without_Echo(const QByteArray& read)
{
    qsizetype i = 0;
    while (i < read.size() && !echo_expected_.isEmpty()) {
        const QByteArray& frame = echo_expected_.first();
        if (read[i] != frame[echo_held_.size()]) {
            // Not this frame's echo: the adapter gave none, or lost some. The
            // bytes held so far are the line's, and no later echo is looked for
            // until the next write.
            QByteArray out = std::exchange(echo_held_, {});
            echo_expected_.clear();
            return out + read.mid(i);
        }
        echo_held_.append(read[i++]);
        if (echo_held_.size() == frame.size()) {
            echo_removed_ += quint64(frame.size());
            const QByteArray echo = std::exchange(echo_held_, {});
            echo_expected_.removeFirst();
            emit Echo_Taken(echo);
        }
    }
    return read.mid(i);
}

void MSComm::Clear_Input()
{
    echo_expected_.clear();
    echo_held_.clear();
    in_buf_.clear();
    in_buf_.reserve(comInBufferSize);
    overflowing_ = false;
}

void MSComm::Schedule_Data_Event()
{
    if (data_event_queued_)
        return;
    data_event_queued_ = true;
    gates::Hold_Until_Modal_Ends(this, [this] { Deliver_Data_Event(); });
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
    gates::Hold_Until_Modal_Ends(this, [this, code] { Deliver(code); });
}

void MSComm::Check_Overrun()
{
    // A line that had no counters at open is not asked again at every event.
    if (!overruns_seen_ || !port_.isOpen())
        return;
    const auto now = line::Overrun_Count(int(port_.handle()));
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
    if (line::Line_Still_There(int(port_.handle()), open_path_)) {
        // A full output buffer (the other end not reading) fails a write
        // with EAGAIN; the bytes stay queued and the line is fine.
        port_.clearError();
        return;
    }
    Comm_Result r { comLineLost, open_device_, line::Loss_Reason(int(port_.handle()), open_path_, error) };
    unwritten_.clear();
    unwritten_waiting_.clear();
    port_.close();
    Clear_Input();
    port_.clearError();
    emit Line_Lost(r);
    emit Open_Changed(false);
    if (reconnect_) {
        waiting_ = true;
        reopen_.start();
        emit Waiting_Changed(true);
        return;
    }
    gates::Hold_Until_Modal_Ends(this, [this, r] {
        if (OnFault)
            OnFault(r);
    });
}

} // namespace platform::comm
