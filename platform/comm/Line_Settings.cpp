/*
 * Turns settings text such as "9600,n,8,1" into a Line_Settings, turns it back into text and puts
 * it on a port. Text enters through Parse_Settings, which checks each part, and leaves through
 * Settings_Text in one fixed spelling. Framing carries parity and stop bits apart from the baud
 * rate and brings eight data bits with it. The functions keep no state between calls.
 */
#include "platform/comm/Line_Settings.h"

#include <QStringList>

namespace platform::comm {

bool Parse_Settings(const QString& text, Line_Settings* out)
{
    const QStringList parts = text.split(QLatin1Char(','));
    // Empty parts count too: "9600,n,8" gives three and "9600,n,8,1," gives five, so both are
    // refused.
    if (parts.size() != 4)
        return false;
    // Filled here and copied to *out only once every part has passed, so a refused text leaves the
    // caller's settings as they were.
    Line_Settings s;
    bool ok = false;
    s.baud = parts[0].trimmed().toInt(&ok);
    // An empty, non-numeric or overflowing rate clears ok. No upper limit is set here; the port
    // may still refuse the rate.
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
    // The enum's values are the bit counts themselves, so the cast holds only because of the range
    // check above.
    s.data_bits = QSerialPort::DataBits(bits);
    const QString stop = parts[3].trimmed();
    if (stop == QLatin1String("1")) s.stop_bits = QSerialPort::OneStop;
    else if (stop == QLatin1String("1.5")) s.stop_bits = QSerialPort::OneAndHalfStop;
    else if (stop == QLatin1String("2")) s.stop_bits = QSerialPort::TwoStop;
    else return false;
    *out = s;
    return true;
}

namespace {

QChar Parity_Letter(QSerialPort::Parity parity)
{
    switch (parity) {
    case QSerialPort::EvenParity: return QLatin1Char('e');
    case QSerialPort::OddParity: return QLatin1Char('o');
    case QSerialPort::MarkParity: return QLatin1Char('m');
    case QSerialPort::SpaceParity: return QLatin1Char('s');
    default: return QLatin1Char('n');
    }
}

QString Stop_Text(QSerialPort::StopBits stop_bits)
{
    switch (stop_bits) {
    case QSerialPort::OneAndHalfStop: return QStringLiteral("1.5");
    case QSerialPort::TwoStop: return QStringLiteral("2");
    default: return QStringLiteral("1");
    }
}

} // namespace

// Spacing and case are not kept: " 9600, N,8,1" parses and comes back as "9600,n,8,1".
QString Settings_Text(const Line_Settings& line)
{
    return QStringLiteral("%1,%2,%3,%4")
        .arg(line.baud)
        .arg(Parity_Letter(line.parity))
        .arg(int(line.data_bits))
        .arg(Stop_Text(line.stop_bits));
}

Framing Framing_Of(const Line_Settings& line) { return { line.parity, line.stop_bits }; }

// Works on its own copy and keeps only the baud rate: 9600,e,7,1 with odd parity and two stop bits
// becomes 9600,o,8,2.
Line_Settings With_Framing(Line_Settings line, const Framing& framing)
{
    line.parity = framing.parity;
    line.stop_bits = framing.stop_bits;
    line.data_bits = QSerialPort::Data8;
    return line;
}

QString Settings_Text(int32_t baud, const Framing& framing)
{
    Line_Settings line;
    line.baud = baud;
    return Settings_Text(With_Framing(line, framing));
}

int Frame_Bits(const Line_Settings& line)
{
    const int parity = line.parity == QSerialPort::NoParity ? 0 : 1;
    // One and a half stop bits are counted as two: the line is idle at least that long.
    const int stop = line.stop_bits == QSerialPort::OneStop ? 1 : 2;
    // The leading 1 is the start bit: 9600,n,8,1 gives 1+8+0+1 = 10, and 9600,e,8,2 gives 1+8+1+2
    // = 12.
    return 1 + int(line.data_bits) + parity + stop;
}

QString Parity_Name(QSerialPort::Parity parity)
{
    switch (parity) {
    case QSerialPort::EvenParity: return QStringLiteral("even");
    case QSerialPort::OddParity: return QStringLiteral("odd");
    default: return QStringLiteral("none");
    }
}

// Takes whole words in any case with spaces around them, so " Even " passes, while the settings
// text's "e" gives nullopt.
std::optional<QSerialPort::Parity> Parse_Parity_Name(QStringView name)
{
    const QStringView n = name.trimmed();
    if (n.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0)
        return QSerialPort::NoParity;
    if (n.compare(QLatin1String("even"), Qt::CaseInsensitive) == 0)
        return QSerialPort::EvenParity;
    if (n.compare(QLatin1String("odd"), Qt::CaseInsensitive) == 0)
        return QSerialPort::OddParity;
    return std::nullopt;
}

QString Stop_Bits_Name(QSerialPort::StopBits stop_bits)
{
    return stop_bits == QSerialPort::TwoStop ? QStringLiteral("2") : QStringLiteral("1");
}

std::optional<QSerialPort::StopBits> Parse_Stop_Bits_Name(QStringView name)
{
    const QStringView n = name.trimmed();
    if (n == QLatin1String("1"))
        return QSerialPort::OneStop;
    if (n == QLatin1String("2"))
        return QSerialPort::TwoStop;
    return std::nullopt;
}

// Stops at the first refusal, so an open port may be left with some of the new values. On a closed
// port, QSerialPort keeps them for the next open.
bool Apply_Line_Settings(QSerialPort& port, const Line_Settings& line)
{
    return port.setBaudRate(line.baud) && port.setParity(line.parity) && port.setDataBits(line.data_bits)
        && port.setStopBits(line.stop_bits) && port.setFlowControl(QSerialPort::NoFlowControl);
}

} // namespace platform::comm
