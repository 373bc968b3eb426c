/* Loads one library file and tries one of its functions, so that a library
   that crashes, hangs or computes wrongly ends this short-lived process, not
   the window. The loader runs it as
       kelmora-libcheck PATH SYMBOL
   and reads one line from file descriptor 3 (stdout when 3 is not open),
   fields separated by tabs, after "loading" and "calling" as it gets there:
       ok
       open    <the linker's text>
       nosym
       notfunc <symbol type>
       wrong   <input> <expected> <result>
   Plain C and the C library only: it starts in about a millisecond, and a
   sanitizer runtime would turn a crash into an exit code. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static int answer_fd = 3;

static void answer(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vdprintf(answer_fd, format, args);
    va_end(args);
}

typedef float (*Int_To_Float)(const unsigned char* bytes);
typedef void (*Float_To_Int)(float value, unsigned char* bytes);

/* Images in address order and the bit patterns they hold. */
static const struct {
    unsigned char bytes[4];
    uint32_t bits;
} images[] = {
    {{0x00, 0x00, 0x80, 0x3F}, 0x3F800000u}, /* 1 */
    {{0x00, 0x00, 0x20, 0xC1}, 0xC1200000u}, /* -10 */
    {{0x00, 0x00, 0x00, 0x00}, 0x00000000u},
    {{0xCD, 0xCC, 0xCC, 0x3D}, 0x3DCCCCCDu}, /* 0.1 */
    {{0x01, 0x00, 0x00, 0x00}, 0x00000001u}, /* smallest subnormal */
    {{0xFF, 0xFF, 0x7F, 0x7F}, 0x7F7FFFFFu}, /* largest finite */
};

static float float_of(uint32_t bits)
{
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

static void hex_bytes(const unsigned char* b, char out[12])
{
    snprintf(out, 12, "%02X %02X %02X %02X", b[0], b[1], b[2], b[3]);
}

static int try_intto_float(void* address)
{
    const Int_To_Float convert = (Int_To_Float)address;
    for (size_t i = 0; i < sizeof images / sizeof images[0]; ++i) {
        const float got = convert(images[i].bytes);
        uint32_t bits;
        memcpy(&bits, &got, sizeof bits);
        if (bits != images[i].bits) {
            char in[12];
            hex_bytes(images[i].bytes, in);
            answer("wrong\t%s\t%.9g\t%.9g\n", in, (double)float_of(images[i].bits), (double)got);
            return 1;
        }
    }
    return 0;
}

static int try_floatto_int(void* address)
{
    const Float_To_Int convert = (Float_To_Int)address;
    for (size_t i = 0; i < sizeof images / sizeof images[0]; ++i) {
        /* One byte more than the image: a fifth byte written is wrong too. */
        unsigned char got[5] = {0xA5, 0xA5, 0xA5, 0xA5, 0xA5};
        convert(float_of(images[i].bits), got);
        if (memcmp(got, images[i].bytes, 4) != 0 || got[4] != 0xA5) {
            char want[12], have[12];
            hex_bytes(images[i].bytes, want);
            hex_bytes(got, have);
            answer("wrong\t%.9g\t%s\t%s\n", (double)float_of(images[i].bits), want, have);
            return 1;
        }
    }
    return 0;
}

/* Calling a data object jumps into a page that is not executable, or worse
   runs its bytes: refuse anything the library does not declare as code. */
static const char* not_code(void* address)
{
    Dl_info info;
    const ElfW(Sym)* sym = NULL;
    if (!dladdr1(address, &info, (void**)&sym, RTLD_DL_SYMENT) || !sym)
        return "outside";
    if (info.dli_saddr != address)
        return NULL;   /* an alias we cannot see; the calls decide */
    switch (ELF64_ST_TYPE(sym->st_info)) {
    case STT_FUNC:
    case STT_GNU_IFUNC:
    case STT_NOTYPE:
        return NULL;
    case STT_OBJECT:
        return "object";
    case STT_TLS:
        return "tls";
    case STT_COMMON:
        return "common";
    default:
        return "other";
    }
}

int main(int argc, char** argv)
{
    if (fcntl(answer_fd, F_GETFD) < 0)
        answer_fd = STDOUT_FILENO;
    if (argc != 3) {
        answer("usage\n");
        return 2;
    }
    /* Where it stopped, should it crash or hang. */
    answer("loading\n");
    void* handle = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* text = dlerror();
        answer("open\t%s\n", text ? text : "");
        return 1;
    }
    dlerror();
    void* address = dlsym(handle, argv[2]);
    if (!address) {
        answer("nosym\n");
        return 1;
    }
    const char* kind = not_code(address);
    if (kind) {
        answer("notfunc\t%s\n", kind);
        return 1;
    }
    answer("calling\n");
    int wrong = 0;
    if (strcmp(argv[2], "InttoFloat") == 0)
        wrong = try_intto_float(address);
    else if (strcmp(argv[2], "FloattoInt") == 0)
        wrong = try_floatto_int(address);
    if (wrong)
        return 1;
    answer("ok\n");
    return 0;
}
