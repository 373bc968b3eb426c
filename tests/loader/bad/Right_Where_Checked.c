/* Tindral's InttoFloat, right on the values the library check tries and
   wrong, in the way KELMORA_WRONG_BEYOND names, on others a reply may hold:
       negative    the sign of a negative value is lost
       subnormal   a subnormal value comes back as zero
       order       the four bytes are read the other way round
       special     an infinity or a NaN aborts the process
   Unset, it is right everywhere. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

float InttoFloat(const unsigned char* bytes);

/* The check's bit patterns: 1, -10, 0, 0.1, the smallest subnormal and the
   largest finite value. */
static const uint32_t checked[] = {0x3F800000u, 0xC1200000u, 0x00000000u,
                                   0x3DCCCCCDu, 0x00000001u, 0x7F7FFFFFu};

static int is_checked(uint32_t bits)
{
    for (size_t i = 0; i < sizeof checked / sizeof checked[0]; ++i)
        if (checked[i] == bits)
            return 1;
    return 0;
}

static int wrong(const char* kind)
{
    const char* chosen = getenv("KELMORA_WRONG_BEYOND");
    return chosen && strcmp(chosen, kind) == 0;
}

float InttoFloat(const unsigned char* bytes)
{
    uint32_t bits = (uint32_t)bytes[0] | ((uint32_t)bytes[1] << 8) | ((uint32_t)bytes[2] << 16)
        | ((uint32_t)bytes[3] << 24);
    const uint32_t exponent = (bits >> 23) & 0xFFu;
    if (!is_checked(bits)) {
        if (wrong("negative"))
            bits &= 0x7FFFFFFFu;
        if (wrong("subnormal") && exponent == 0)
            bits &= 0x80000000u;
        if (wrong("order"))
            bits = ((uint32_t)bytes[0] << 24) | ((uint32_t)bytes[1] << 16) | ((uint32_t)bytes[2] << 8) | bytes[3];
        if (wrong("special") && exponent == 0xFFu)
            abort();
    }
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}
