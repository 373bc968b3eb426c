/* Libraries with Tindral's name whose InttoFloat fails in one way each, as a
   wrong build or a broken copy would. One of BAD_CRASH, BAD_HANG, BAD_WRONG,
   BAD_DATA or BAD_NEEDS is defined. */
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#if defined(BAD_DATA)
/* The name exported as bytes in a read-only data section. */
const unsigned char InttoFloat[16] = {0};
#else
float InttoFloat(const unsigned char* bytes);
#endif

#if defined(BAD_CRASH)
int* volatile nowhere;   /* null, but the compiler cannot know it */
float InttoFloat(const unsigned char* bytes)
{
    *nowhere = bytes[0];
    return 0.0f;
}
#elif defined(BAD_HANG)
float InttoFloat(const unsigned char* bytes)
{
    (void)bytes;
    for (;;)
        pause();
}
#elif defined(BAD_WRONG)
/* One unit in the last place off. */
float InttoFloat(const unsigned char* bytes)
{
    uint32_t bits = (uint32_t)bytes[0] | ((uint32_t)bytes[1] << 8) | ((uint32_t)bytes[2] << 16)
        | ((uint32_t)bytes[3] << 24);
    bits += 1;
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}
#elif defined(BAD_NEEDS)
/* Right, but needs a library that is not installed beside it. */
void Tindral_Test_Dependency(void);
float InttoFloat(const unsigned char* bytes)
{
    Tindral_Test_Dependency();
    uint32_t bits = (uint32_t)bytes[0] | ((uint32_t)bytes[1] << 8) | ((uint32_t)bytes[2] << 16)
        | ((uint32_t)bytes[3] << 24);
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}
#endif
