/*
 * Turns settings text into typed values, then puts them on a port; text that fails to parse leaves
 * the caller's struct untouched.
 */
#include "platform/comm/Line_Settings.h"

#include <QStringList>

namespace platform::comm {

bool Parse_Settings(const QString& text, Line_Settings* out)
{
    const QStringList parts = text.split(QLatin1Char(','));
    // Empty parts count: "9600,,8,1" has four and fails at the parity instead.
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
    // The enum's values equal the bit counts, so the range check above makes this cast valid: "7"
    // gives Data7.
    s.data_bits = QSerialPort::DataBits(bits);
    const QString stop = parts[3].trimmed();
    if (stop == QLatin1String("1")) s.stop_bits = QSerialPort::OneStop;
    else if (stop == QLatin1String("1.5")) s.stop_bits = QSerialPort::OneAndHalfStop;
    else if (stop == QLatin1String("2")) s.stop_bits = QSerialPort::TwoStop;
    else return false;
    *out = s;
    return true;
}

bool Apply_Line_Settings(QSerialPort& port, const Line_Settings& line)
{
    // Stops at the first refusal, and settings already made before it stay on the port.
    return port.setBaudRate(line.baud) && port.setParity(line.parity) && port.setDataBits(line.data_bits)
        && port.setStopBits(line.stop_bits) && port.setFlowControl(QSerialPort::NoFlowControl);
}

} // namespace platform::comm
