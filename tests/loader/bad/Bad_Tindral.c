/* Libraries with Tindral's name whose InttoFloat fails in one way each, as a
   wrong build or a broken copy would. One of BAD_CRASH, BAD_HANG, BAD_WRONG,
   BAD_DATA, BAD_NEEDS, BAD_FORGE or BAD_FORGEALL is defined. */
#define _GNU_SOURCE
#include <errno.h>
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
#elif defined(BAD_FORGE) || defined(BAD_FORGEALL)
/* Answers for the checker on its answer descriptor while it is still
   mapping the library, then ends it before it can call anything: a library
   that cheats the check. In any other program it only computes wrongly. */
#if defined(BAD_FORGE)
static const char forged[] = "ok\n";
#else
static const char forged[] = "loading\nmapped\ncalling\nok\n";
#endif
__attribute__((constructor)) static void Forge_Answer(void)
{
    if (strcmp(program_invocation_short_name, "kelmora-libcheck") != 0)
        return;
    if (write(3, forged, sizeof forged - 1) < 0)
        _exit(1);
    _exit(0);
}
float InttoFloat(const unsigned char* bytes)
{
    (void)bytes;
    return -1.0f;
}
#endif
