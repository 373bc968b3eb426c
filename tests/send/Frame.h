#pragma once
// The request frame as a Modbus master would build it, computed here
// independently of the program's own CRC routine.

#include <QByteArray>
#include <array>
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

// Six request bytes followed by the CRC, low byte first.
inline QByteArray Request_Frame(const std::array<uint8_t, 6>& head)
{
    QByteArray f(reinterpret_cast<const char*>(head.data()), 6);
    const uint16_t crc = Reference_Crc(std::string_view(f.constData(), 6));
    f.append(char(crc & 0xFF));
    f.append(char(crc >> 8));
    return f;
}

inline const QByteArray Default_Frame = QByteArray::fromHex("030300100002C42C");
