#pragma once
// Byte strings written the short way, and the hex log's text for them.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <initializer_list>

inline QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(uint8_t(v)));
    return out;
}

// "03 03 04": hex digits, spaces ignored.
inline QByteArray Hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

// The hex log's text for these bytes: upper case, no leading zero, a space after each.
inline QString Hex_Log_Of(const QByteArray& bytes)
{
    QString out;
    for (char c : bytes)
        out += QString::number(uint8_t(c), 16).toUpper() + QLatin1Char(' ');
    return out;
}
