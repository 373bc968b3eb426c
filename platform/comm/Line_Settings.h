#pragma once
// A serial line setting as the control's settings text gives it,
// "9600,n,8,1", and putting it on a port.

#include <QSerialPort>
#include <QString>

#include <cstdint>

namespace platform::comm {

struct Line_Settings {
    int32_t baud = 9600;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::DataBits data_bits = QSerialPort::Data8;
    QSerialPort::StopBits stop_bits = QSerialPort::OneStop;
};
bool Parse_Settings(const QString& text, Line_Settings* out);

// Sets the rate, parity, data and stop bits, without flow control, on a
// port that is open or about to be; false if the port refused any of them.
bool Apply_Line_Settings(QSerialPort& port, const Line_Settings& line);

} // namespace platform::comm
