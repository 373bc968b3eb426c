#pragma once
// CRC-16/MODBUS computed the plain way, independent of the program's own
// routine, so tests can tell a wrong frame from a right one.

#include <QByteArray>
#include <cstdint>
#include <string_view>

constexpr uint16_t Reference_Crc(std::string_view bytes)
{
    uint16_t crc = 0xFFFF;
    for (char ch : bytes) {
        crc ^= uint8_t(ch);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}
static_assert(Reference_Crc("123456789") == 0x4B37);

inline uint16_t Reference_Crc(const QByteArray& bytes)
{
    return Reference_Crc(std::string_view(bytes.constData(), size_t(bytes.size())));
}

// The frame followed by its CRC, low byte first.
inline QByteArray With_Crc(const QByteArray& frame)
{
    const uint16_t crc = Reference_Crc(frame);
    return frame + char(crc & 0xFF) + char(crc >> 8);
}
