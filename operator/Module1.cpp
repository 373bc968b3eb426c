/*
 * Passes the CRC on to the platform library; a negative count becomes zero instead of a huge
 * size_t.
 */
#include "operator/Module1.h"

#include "platform/text/Crc16.h"

std::array<uint8_t, 2> Crc_16(const uint8_t* buf, int16_t count)
{
    return platform::text::Crc_16_Registers(buf, count > 0 ? size_t(count) : 0);
}
