#include "platform/text/Crc16.h"

namespace platform::text {

std::array<uint8_t, 2> Crc_16_Registers(const uint8_t* buf, size_t count)
{
    uint8_t hi = 0xFF;
    uint8_t lo = 0xFF;
    for (size_t i = 0; i < count; ++i) {
        lo ^= buf[i];
        for (int bit = 0; bit < 8; ++bit) {
            const bool lo_out = lo & 0x01;
            const bool hi_out = hi & 0x01;
            hi = static_cast<uint8_t>(hi >> 1);
            lo = static_cast<uint8_t>(lo >> 1);
            // The bit leaving the high register moves into the top of the low one.
            if (hi_out)
                lo |= 0x80;
            if (lo_out) {
                hi ^= 0xA0;
                lo ^= 0x01;
            }
        }
    }
    return {hi, lo};
}

} // namespace platform::text
