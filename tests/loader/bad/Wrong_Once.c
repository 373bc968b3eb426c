/* Tindral's InttoFloat, right on every input but the one that
   KELMORA_WRONG_INPUT names as four hex bytes ("CD CC CC 3D"): a library
   the check must refuse whichever of its values that is. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

float InttoFloat(const unsigned char* bytes);

float InttoFloat(const unsigned char* bytes)
{
    uint32_t bits = (uint32_t)bytes[0] | ((uint32_t)bytes[1] << 8) | ((uint32_t)bytes[2] << 16)
        | ((uint32_t)bytes[3] << 24);
    char text[12];
    snprintf(text, sizeof text, "%02X %02X %02X %02X", bytes[0], bytes[1], bytes[2], bytes[3]);
    const char* wrong = getenv("KELMORA_WRONG_INPUT");
    if (wrong && strcmp(wrong, text) == 0)
        bits ^= 1u;
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}
