#pragma once
// The serial communications control: the members the window code uses,
// on top of QSerialPort. Failures come back as values; the caller decides
// whether to tell the operator.

#include "platform/comm/Line_Settings.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>

namespace platform::comm {

// Bytes the control holds for Input(): those arriving while it is full are
// dropped, counted and reported by comEventRxOver.
constexpr qint64 comInBufferSize = 4096;

// Event codes raised through OnComm.
constexpr int16_t comEvReceive = 2;
constexpr int16_t comEventRxOver = 1008;

// Error numbers, as the control reports them.
enum Comm_Error_Code : int {
    comNoError = 0,
    comInvalidPropertyValue = 380,
    comInvalidPortNumber = 8002,
    comPortAlreadyOpen = 8005,
    comPortInUse = 8010,
    comNoPermission = 8011,
    comCantSetState = 8015,
    comPortNotOpen = 8018,
    comOpenFailed = 8020,
    // Beyond the control's own numbers: an open line that failed later.
    comWriteFailed = 8021,
    comLineLost = 8022,
};

struct [[nodiscard]] Comm_Result {
    Comm_Error_Code code = comNoError;
    QString device;     // the device path concerned, where there is one
    QString reason;     // for the operator
    explicit operator bool() const { return code == comNoError; }
    static Comm_Result Ok() { return {}; }
};

class MSComm : public QObject {
    Q_OBJECT
public:
    explicit MSComm(QObject* parent = nullptr);
    ~MSComm() override;

    Comm_Result Set_CommPort(int16_t port);
    int16_t CommPort() const { return comm_port_; }
    Comm_Result Set_Settings(const QString& settings);
    QString Settings() const { return settings_; }
    // The settings text as the line runs it: rate, parity, data and stop bits.
    const Line_Settings& Line() const { return line_; }
    Comm_Result Set_PortOpen(bool open);
    // Closing always succeeds; Set_PortOpen(false) is the same.
    void Close();
    bool PortOpen() const;
    // With the port's reconnect option, a lost line is waited for instead of
    // told: the port is closed meanwhile, and opened again with the same
    // settings once a device is there under the same name. Close() ends it.
    bool Waiting_For_Device() const { return waiting_; }
    Comm_Result Set_InputLen(int16_t len);
    Comm_Result Set_InputMode(int32_t mode);
    Comm_Result Set_RTSEnable(bool enable);
    Comm_Result Set_SThreshold(int16_t n);
    Comm_Result Set_RThreshold(int16_t n);
    Comm_Result Set_Output(const QByteArray& bytes);
    QByteArray Input();
    int16_t CommEvent() const { return comm_event_; }
    qint64 InBufferCount() const;
    qint64 InBufferSize() const { return comInBufferSize; }
    // Bytes dropped because the input buffer was full, since the control was made.
    quint64 Dropped_Count() const { return dropped_; }
    // Bytes received but not yet read by the program: those the port holds
    // and those still in the driver.
    qint64 Waiting_Count() const;
    // While Output_Written is raised: what Waiting_Count was just before that
    // frame was handed to the driver, whenever the driver took it.
    qint64 Waiting_Before_Write() const { return waiting_before_write_; }

    // With the port's echo option: bytes taken out because they repeated
    // the requests written, since the control was made.
    quint64 Echo_Count() const { return echo_removed_; }
    bool Echo_Suppressed() const { return echo_; }

    // The device the current port number maps to, as the operator reads it.
    QString Device_Path() const;

    // Raised on the event thread through the event queue, never from inside
    // the port's own notification; held back while a modal box is open.
    std::function<void()> OnComm;
    // The open port was lost (device gone, other end closed); the port is
    // already closed when this runs. Raised once per loss.
    std::function<void(const Comm_Result&)> OnFault;

signals:
    // Each real open and close of the device, for watchers such as tests.
    void Open_Changed(bool open);
    // The open port was lost, as it happens (OnFault may wait for a box):
    // raised just before the Open_Changed(false) of the loss.
    void Line_Lost(const Comm_Result& why);
    // Waiting for the lost device began (true) or ended, by a new open or a close.
    void Waiting_Changed(bool waiting);
    // For observers, as it happens: the bytes each Input hands out, and each
    // frame Set_Output wrote, once the driver has taken all of it.
    void Input_Taken(const QByteArray& bytes);
    void Output_Written(const QByteArray& frame);
    // An echo of a written frame came back whole and was taken out before
    // Input could hand it out.
    void Echo_Taken(const QByteArray& echo);

private:
    // Tests raise events as the line would, through a seam of their own.
    friend struct MSComm_Test_Seam;
    // Queues an event with the given code, as the line would.
    void Raise(int16_t code);

    void On_Ready_Read();
    void Take_Waiting_Bytes();
    void Clear_Input();
    // Adds bytes read from the line to the input buffer, as far as it has room.
    void Store(const char* bytes, qint64 n);
    // The bytes of `read` that are not the echo of a written frame.
    QByteArray Without_Echo(const QByteArray& read);
    void On_Error(QSerialPort::SerialPortError error);
    void On_Bytes_Written();
    // Writes what the driver takes now, without waiting; returns how much.
    qsizetype Write_Direct(const QByteArray& bytes);
    void Schedule_Data_Event();
    void Deliver_Data_Event();
    void Deliver(int16_t code);
    void Check_Overrun();
    Comm_Result Open();
    void Try_Reopen();
    void Stop_Waiting();
    bool Data_Due() const;

    QSerialPort port_;
    QString open_device_;         // as the operator reads it
    QByteArray open_path_;        // as the system knows it
    int16_t comm_port_ = 1;
    QString settings_ = QStringLiteral("9600,n,8,1");
    Line_Settings line_;
    int16_t input_len_ = 0;
    bool rts_enable_ = false;
    // The open line has no modem control lines (a pseudo-terminal): asking
    // again would only fail again, through an error signal and a line check.
    bool no_modem_lines_ = false;
    int16_t r_threshold_ = 1;
    int16_t comm_event_ = 0;
    QByteArray in_buf_;           // at most comInBufferSize bytes waiting for Input()
    quint64 dropped_ = 0;
    bool overflowing_ = false;    // dropping since the last Input(): told once
    bool data_event_queued_ = false;
    int delivering_depth_ = 0;
    std::optional<quint64> overruns_seen_;   // empty: the line keeps no counters
    QList<QByteArray> unwritten_;            // frames the driver has not taken whole yet
    QList<qint64> unwritten_waiting_;        // Waiting_Count before each of them
    qint64 waiting_before_write_ = 0;
    // Echo suppression: frames written whose echo has not come back yet,
    // and the bytes that so far match the first of them.
    bool echo_ = false;
    bool reconnect_ = false;
    bool waiting_ = false;
    QTimer reopen_;
    QList<QByteArray> echo_expected_;
    QByteArray echo_held_;
    quint64 echo_removed_ = 0;
};

} // namespace platform::comm
