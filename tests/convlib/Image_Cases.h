#ifndef IMAGE_CASES_H
#define IMAGE_CASES_H
/* Memory images of floats and the bit patterns they hold: one table for the
   Linux library's tests (C++) and the Windows loader check (C, mingw). */

#include <stdint.h>

typedef struct {
    unsigned char bytes[4]; /* address order: bits 0-7 first */
    uint32_t bits;          /* the float's bit pattern */
    const char* what;
} Image_Case;

static const Image_Case image_cases[] = {
    {{0x00, 0x00, 0x80, 0x3F}, 0x3F800000u, "1.0"},
    {{0x00, 0x00, 0x20, 0xC1}, 0xC1200000u, "-10.0"},
    {{0x00, 0x00, 0x00, 0x00}, 0x00000000u, "0.0"},
    {{0x00, 0x00, 0x00, 0x80}, 0x80000000u, "-0.0"},
    {{0x00, 0x00, 0x80, 0x7F}, 0x7F800000u, "infinity"},
    {{0x00, 0x00, 0xC0, 0x7F}, 0x7FC00000u, "quiet NaN"},
    {{0x00, 0x00, 0x20, 0xC0}, 0xC0200000u, "-2.5"},
    {{0xCD, 0xCC, 0xCC, 0x3D}, 0x3DCCCCCDu, "0.1"},
    {{0x01, 0x00, 0x00, 0x00}, 0x00000001u, "smallest subnormal"},
    {{0xFF, 0xFF, 0x7F, 0x7F}, 0x7F7FFFFFu, "largest finite"},
};

/* Mantissas at the edges, tried with every sign and exponent in the round
   trip, which keeps every value that is not a NaN. */
static const uint32_t sweep_mantissas[] = {0x000000u, 0x000001u, 0x000002u, 0x2AAAABu, 0x3FFFFFu,
                                           0x400000u, 0x555555u, 0x7FFFFEu, 0x7FFFFFu};

/* Beside the edges, every this-many-th pattern of all 2^32. */
#define SWEEP_STRIDE 4099u

#endif
