#pragma once
// What a serial line does between two ends that disagree: a unit hears a
// request only at its own parity, data and stop bits; at another baud rate
// its reply reaches the master as the bits sampled at the master's rate.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

struct termios;

struct Line_Framing {
    int32_t baud = 9600;
    char parity = 'n';    // 'n', 'e', 'o'; 'm' and 's' only as read from a line
    int data_bits = 8;
    int stop_bits = 1;
    bool operator==(const Line_Framing&) const = default;
};

// "19200,e,1" (baud, parity, stop bits) or "19200,e,8,1"; the baud rate one
// of the ten a serial port here offers.
std::optional<Line_Framing> Parse_Line_Framing(const QString& text);
std::optional<char> Parse_Parity(const QString& text);   // n/e/o or none/even/odd
QString Framing_Text(const Line_Framing& framing);                 // "19200,e,8,1"

// The line as a terminal's settings give it; a rate outside the table reads
// as baud 0, which matches no unit. A pty cannot show even parity (Linux
// clears PARENB and forces eight data bits on it, keeping PARODD and
// CSTOPB), so there even parity reads as none, and odd as odd.
Line_Framing Framing_Of(const termios& tio);

enum class Hearing {
    Clear,     // same settings: the request and the reply pass unchanged
    Noise,     // the frame fits but not the rate: the reply comes garbled
    Nothing,   // another parity, data or stop bits: the request is lost
};
// A unit at even parity hears a line that reads as none: on a pty the two
// look alike.
Hearing Hear(const Line_Framing& unit, const Line_Framing& line);

// `bytes` sent at `sent` and read by a UART at `read`: each start edge is
// found in the sender's bit stream and sampled at the reader's bit times.
// What comes out never passes as a frame with a good CRC.
QByteArray Resample(const QByteArray& bytes, const Line_Framing& sent, const Line_Framing& read);
