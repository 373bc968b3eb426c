#include "convlib/Tindral.h"

#include <stdint.h>

_Static_assert(sizeof(float) == sizeof(uint32_t), "a Single is four bytes");

/* The union carries the bit pattern into a float without a call; the shifts
   fix byte 0 as bits 0-7 whatever the alignment of the buffer. */
typedef union {
    uint32_t bits;
    float value;
} Image;

float TINDRAL_CALL InttoFloat(const unsigned char* bytes)
{
    Image image;
    image.bits = (uint32_t)bytes[0]
        | ((uint32_t)bytes[1] << 8)
        | ((uint32_t)bytes[2] << 16)
        | ((uint32_t)bytes[3] << 24);
    return image.value;
}

void TINDRAL_CALL FloattoInt(float value, unsigned char* bytes)
{
    Image image;
    image.value = value;
    bytes[0] = (unsigned char)(image.bits & 0xFFu);
    bytes[1] = (unsigned char)((image.bits >> 8) & 0xFFu);
    bytes[2] = (unsigned char)((image.bits >> 16) & 0xFFu);
    bytes[3] = (unsigned char)(image.bits >> 24);
}
