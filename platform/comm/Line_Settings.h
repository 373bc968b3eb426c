#pragma once
// A serial line setting as the control's settings text gives it,
// "9600,n,8,1", and putting it on a port.

#include <QSerialPort>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace platform::comm {

struct Line_Settings {
    int32_t baud = 9600;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::DataBits data_bits = QSerialPort::Data8;
    QSerialPort::StopBits stop_bits = QSerialPort::OneStop;
    bool operator==(const Line_Settings&) const = default;
};
bool Parse_Settings(const QString& text, Line_Settings* out);

// The settings text of a line: "9600,e,8,1".
QString Settings_Text(const Line_Settings& line);

// What a port's own line adds around the baud rate: its parity and stop
// bits, with eight data bits always. The default is n,8,1.
struct Framing {
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::StopBits stop_bits = QSerialPort::OneStop;
    bool operator==(const Framing&) const = default;
};
Framing Framing_Of(const Line_Settings& line);
// `line` with eight data bits and the framing's parity and stop bits.
Line_Settings With_Framing(Line_Settings line, const Framing& framing);
// The settings text for a baud rate on a framing: "19200,e,8,2".
QString Settings_Text(int32_t baud, const Framing& framing);

// Bits one character takes on the line: start, data, parity, stop.
int Frame_Bits(const Line_Settings& line);

// The words of the settings file and the command line: "none", "even",
// "odd"; "1", "2". Anything else is refused.
QString Parity_Name(QSerialPort::Parity parity);
std::optional<QSerialPort::Parity> Parse_Parity_Name(QStringView name);
QString Stop_Bits_Name(QSerialPort::StopBits stop_bits);
std::optional<QSerialPort::StopBits> Parse_Stop_Bits_Name(QStringView name);

// Sets the rate, parity, data and stop bits, without flow control, on a
// port that is open or about to be; false if the port refused any of them.
bool Apply_Line_Settings(QSerialPort& port, const Line_Settings& line);

} // namespace platform::comm
