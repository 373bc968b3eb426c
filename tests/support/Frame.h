#pragma once
// The request frame as a Modbus master would build it, computed here
// independently of the program's own CRC routine.

#include "tests/support/Reference_Crc.h"

#include <QByteArray>
#include <array>
#include <cstdint>
#include <string_view>


// Six request bytes followed by the CRC, low byte first.
inline QByteArray Request_Frame(const std::array<uint8_t, 6>& head)
{
    QByteArray f(reinterpret_cast<const char*>(head.data()), 6);
    return With_Crc(f);
}

inline const QByteArray Default_Frame = QByteArray::fromHex("030300100002C42C");
