#pragma once
// CRC-16/MODBUS, shared by the request the window sends and the check of
// the replies it reads.

#include <array>
#include <cstddef>
#include <cstdint>

namespace platform::text {

// Over `count` bytes of `buf`, bit by bit through a high and a low register:
// element 0 is the high register, element 1 the low one. A frame carries
// them low byte first.
std::array<uint8_t, 2> Crc_16_Registers(const uint8_t* buf, size_t count);

} // namespace platform::text
