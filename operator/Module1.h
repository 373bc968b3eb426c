#pragma once
#include <array>
#include <cstdint>

// CRC-16/MODBUS of the first `count` bytes of `buf`, bit by bit.
// Element 0 is the high register, element 1 the low register; the frame
// carries them low byte first.
std::array<uint8_t, 2> Crc_16(const uint8_t* buf, int16_t count);
