/*
 * Models what is heard when a unit and a serial line are set differently. Framings come from a
 * text or from a terminal's settings, and comparing two of them gives clear, noise or nothing. For
 * noise, the bytes are laid out as bits at the sender's rate and sampled again at the reader's.
 * The functions keep no state between calls.
 */
#include "tools/sim/Line_Model.h"

#include "platform/text/Crc16.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <termios.h>
#include <vector>

namespace {

struct Rate {
    speed_t code;
    int32_t baud;
};
constexpr std::array<Rate, 10> Rates { {
    { B300, 300 }, { B600, 600 }, { B1200, 1200 }, { B2400, 2400 }, { B4800, 4800 },
    { B9600, 9600 }, { B19200, 19200 }, { B38400, 38400 }, { B57600, 57600 }, { B115200, 115200 },
} };

bool Known_Baud(int32_t baud)
{
    for (const Rate& r : Rates)
        if (r.baud == baud)
            return true;
    return false;
}

// Even parity makes the count of ones even: 0x07 has three, so 'e' sends 1 and 'o' sends 0. 'm'
// always sends 1, and 's' falls through to 0.
bool Parity_Bit(uint8_t byte, char parity)
{
    const bool odd_ones = std::popcount(byte) % 2 != 0;
    return parity == 'e' ? odd_ones : parity == 'o' ? !odd_ones : parity == 'm';
}

// One character as the sender puts it on the wire, start bit first.
void Append_Bits(std::vector<bool>& bits, uint8_t byte, const Line_Framing& framing)
{
    // Start bit low, data from the lowest bit up, stop bits high: 0x03 as 8,n,1 goes out as 0
    // 11000000 1.
    bits.push_back(false);
    for (int i = 0; i < framing.data_bits; ++i)
        bits.push_back((byte >> i) & 1);
    if (framing.parity != 'n')
        bits.push_back(Parity_Bit(byte, framing.parity));
    for (int i = 0; i < framing.stop_bits; ++i)
        bits.push_back(true);
}

bool Crc_Passes(const QByteArray& frame)
{
    if (frame.size() < 3)
        return false;
    // The CRC covers all but the last two bytes, which must equal its element 1 and then element
    // 0.
    const auto crc = platform::text::Crc_16_Registers(reinterpret_cast<const uint8_t*>(frame.constData()),
                                                     size_t(frame.size() - 2));
    return uint8_t(frame[frame.size() - 2]) == crc[1] && uint8_t(frame[frame.size() - 1]) == crc[0];
}

} // namespace

// Takes only none, even and odd; mark and space, which Framing_Of can report, have no text form
// here.
std::optional<char> Parse_Parity(const QString& text)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("n") || t == QLatin1String("none"))
        return 'n';
    if (t == QLatin1String("e") || t == QLatin1String("even"))
        return 'e';
    if (t == QLatin1String("o") || t == QLatin1String("odd"))
        return 'o';
    return std::nullopt;
}

std::optional<Line_Framing> Parse_Line_Framing(const QString& text)
{
    // Two forms pass: "9600,n,1" and "9600,n,8,1". Data bits other than 8 are refused, so
    // data_bits keeps its default.
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 3 && parts.size() != 4)
        return std::nullopt;
    Line_Framing framing;
    bool ok = false;
    framing.baud = parts[0].trimmed().toInt(&ok);
    if (!ok || !Known_Baud(framing.baud))
        return std::nullopt;
    const auto parity = Parse_Parity(parts[1]);
    if (!parity)
        return std::nullopt;
    framing.parity = *parity;
    if (parts.size() == 4 && parts[2].trimmed() != QLatin1String("8"))
        return std::nullopt;
    // The last part is the stop bits in both forms.
    framing.stop_bits = parts.back().trimmed().toInt(&ok);
    if (!ok || (framing.stop_bits != 1 && framing.stop_bits != 2))
        return std::nullopt;
    return framing;
}

QString Framing_Text(const Line_Framing& framing)
{
    return QStringLiteral("%1,%2,%3,%4").arg(framing.baud).arg(QLatin1Char(framing.parity)).arg(framing.data_bits).arg(framing.stop_bits);
}

Line_Framing Framing_Of(const termios& tio)
{
    Line_Framing framing;
    // Stays 0 when the speed is not in the table; Resample allows for a reader's rate of 0.
    framing.baud = 0;
    const speed_t speed = cfgetospeed(&tio);
    for (const Rate& r : Rates)
        if (r.code == speed)
            framing.baud = r.baud;
    switch (tio.c_cflag & CSIZE) {
    case CS5: framing.data_bits = 5; break;
    case CS6: framing.data_bits = 6; break;
    case CS7: framing.data_bits = 7; break;
    default: framing.data_bits = 8; break;
    }
    // A pty keeps PARODD but clears PARENB: odd parity shows, even does not.
    if (!(tio.c_cflag & PARENB))
        framing.parity = (tio.c_cflag & PARODD) ? 'o' : 'n';
#ifdef CMSPAR
    else if (tio.c_cflag & CMSPAR)
        framing.parity = (tio.c_cflag & PARODD) ? 'm' : 's';
#endif
    else
        framing.parity = (tio.c_cflag & PARODD) ? 'o' : 'e';
    framing.stop_bits = (tio.c_cflag & CSTOPB) ? 2 : 1;
    return framing;
}

Hearing Hear(const Line_Framing& unit, const Line_Framing& line)
{
    // A pty shows no even parity (the kernel clears PARENB on it), so a
    // line that reads as no parity may carry even parity.
    const bool parity_fits = unit.parity == line.parity || (unit.parity == 'e' && line.parity == 'n');
    // Only a difference in baud alone gives noise; any other mismatch is silence, whatever the
    // rates.
    if (!parity_fits || unit.data_bits != line.data_bits || unit.stop_bits != line.stop_bits)
        return Hearing::Nothing;
    return unit.baud == line.baud ? Hearing::Clear : Hearing::Noise;
}

QByteArray Resample(const QByteArray& bytes, const Line_Framing& sent, const Line_Framing& read)
{
    std::vector<bool> bits;
    for (char c : bytes)
        Append_Bits(bits, uint8_t(c), sent);
    // Times in the sender's bit periods; the idle line after the frame is high.
    const double step = read.baud > 0 ? double(sent.baud) / double(read.baud) : 1e9;
    // Before the first bit and past the last one the line reads high, so a frame cut short fills
    // up with ones.
    auto level = [&](double t) {
        const double i = std::floor(t);
        return i < 0 || i >= double(bits.size()) || bits[size_t(i)];
    };
    QByteArray out;
    size_t next = 0;   // first bit index where a start edge may be
    while (next < bits.size()) {
        while (next < bits.size() && bits[next])
            ++next;
        if (next >= bits.size())
            break;
        const double start = double(next);
        uint8_t byte = 0;
        // Data bit i is sampled at its middle, 1.5 reader bits after the start edge for bit 0.
        // With 19200 sent and 9600 read, step is 2, so the samples fall at 3, 5, 7 and so on.
        for (int i = 0; i < read.data_bits; ++i)
            if (level(start + (i + 1.5) * step))
                byte |= uint8_t(1u << i);
        out.append(char(byte));
        // The reader looks for the next start bit after its stop bit's sample.
        const int frame_bits = 1 + read.data_bits + (read.parity != 'n' ? 1 : 0);
        // The middle of the first stop bit; neither it nor the parity bit is checked. At equal
        // rates with 8,n,1 and start 0 this is 9.5, so the search resumes at 10, the next
        // character's start bit.
        const double after = start + (frame_bits + 0.5) * step;
        // At least one bit further on, so the loop ends even when step is tiny.
        next = size_t(std::max(std::ceil(after), start + 1));
    }
    // Resampled bytes must not pass as a sound frame, so a matching CRC is spoiled by flipping the
    // lowest bit of the last byte. This holds for equal framings too: a valid frame comes back
    // with a wrong CRC.
    if (Crc_Passes(out))
        out[out.size() - 1] = char(out[out.size() - 1] ^ 0x01);
    return out;
}
