/* Loads Tindral.dll by name through Windows' own loader, binds both functions
   by name and by ordinal, and runs the conversion table of the Linux tests.
   Prints one line per failure; exit status 0 only when everything held. */
#include "tests/convlib/Image_Cases.h"
#include "convlib/Tindral.h"

#include <windows.h>

#include <stdio.h>
#include <string.h>

/* Raised by Fail; main derives the exit status from it. */
static int failures = 0;

static void Fail(const char* what, const char* detail)
{
    ++failures;
    printf("FAIL %s: %s\n", what, detail);
}

static uint32_t Bits_Of(float value)
{
    /* Copied byte by byte, as reading the float through a uint32_t pointer would break the
       aliasing rules. */
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

static float Float_Of(uint32_t bits)
{
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

static int Is_Nan(uint32_t bits)
{
    /* Exponent all ones and a non-zero mantissa, sign ignored: 0x7FC00000 is a NaN, 0x7F800000 is
       infinity and is not. */
    return (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x007FFFFFu) != 0;
}

/* GetProcAddress's FARPROC goes through the generic function pointer type,
   which may be cast to any other. */
typedef void (*Any_Function)(void);

/* Both functions as found by one kind of lookup. Either pointer may be null, so main checks them
   before the tests call through them; `how` labels the failure messages. */
typedef struct {
    const char* how;
    Tindral_InttoFloat intto_float;
    Tindral_FloattoInt floatto_int;
} Binding;

/* Reads from an odd address: the functions must not rely on alignment. */
static uint32_t To_Bits(const Binding* b, const unsigned char image[4])
{
    unsigned char buffer[8] = {0};
    memcpy(buffer + 3, image, 4);
    return Bits_Of(b->intto_float(buffer + 3));
}

/* Writes at an odd address between guard bytes, which must stay untouched. */
static int To_Bytes(const Binding* b, uint32_t bits, unsigned char image[4])
{
    /* Byte 0 and bytes 5 to 7 are guards, bytes 1 to 4 take the result. */
    unsigned char buffer[8];
    memset(buffer, 0xA5, sizeof buffer);
    b->floatto_int(Float_Of(bits), buffer + 1);
    /* Copied out before the guards are checked, so that the caller can compare the image even when
       0 is returned. */
    memcpy(image, buffer + 1, 4);
    if (buffer[0] != 0xA5)
        return 0;
    for (size_t i = 5; i < sizeof buffer; ++i)
        if (buffer[i] != 0xA5)
            return 0;
    return 1;
}

/* Least significant byte first, by shifts and so independent of the host's byte order: 0x3F800000
   gives 00 00 80 3F. */
static void Image_Of(uint32_t bits, unsigned char image[4])
{
    for (int i = 0; i < 4; ++i)
        image[i] = (unsigned char)(bits >> (8 * i));
}

/* Checks each case in both directions and carries on after a failure, so one case can report up to
   three: the pattern read, the guard bytes and the bytes written. */
static void Run_Table(const Binding* b)
{
    char what[128];
    for (size_t i = 0; i < sizeof image_cases / sizeof image_cases[0]; ++i) {
        const Image_Case* c = &image_cases[i];
        snprintf(what, sizeof what, "%s, %02X %02X %02X %02X <-> %s", b->how,
                 c->bytes[0], c->bytes[1], c->bytes[2], c->bytes[3], c->what);
        unsigned char image[4];
        const uint32_t bits = To_Bits(b, c->bytes);
        if (bits != c->bits) {
            char detail[64];
            snprintf(detail, sizeof detail, "InttoFloat gave pattern %08lX", (unsigned long)bits);
            Fail(what, detail);
        }
        if (!To_Bytes(b, c->bits, image))
            Fail(what, "FloattoInt wrote outside its four bytes");
        if (memcmp(image, c->bytes, 4) != 0) {
            char detail[64];
            snprintf(detail, sizeof detail, "FloattoInt wrote %02X %02X %02X %02X",
                     image[0], image[1], image[2], image[3]);
            Fail(what, detail);
        }
    }
}

static int Round_Trip(const Binding* b, uint32_t bits)
{
    /* Counts as passed: a NaN's exact pattern need not survive being handed over as a float, as
       x87 loads turn a signalling NaN into a quiet one. */
    if (Is_Nan(bits))
        return 1;
    unsigned char image[4], expected[4];
    Image_Of(bits, expected);
    /* The order matters: the image is read back once it is known to match the expected bytes. Any
       of the three mismatches gives the same message. */
    if (!To_Bytes(b, bits, image) || memcmp(image, expected, 4) != 0 || To_Bits(b, image) != bits) {
        char what[64];
        snprintf(what, sizeof what, "%s, round trip of pattern %08lX", b->how, (unsigned long)bits);
        Fail(what, "value not kept");
        return 0;
    }
    return 1;
}

static void Run_Round_Trips(const Binding* b)
{
    /* The nine bits of sign and exponent together, so all 0x200 combinations meet each sweep
       mantissa; 0x07F with mantissa 0 is 0x3F800000, or 1.0. The first failure ends the run, which
       keeps a broken function from printing thousands of lines. */
    for (uint32_t sign_exponent = 0; sign_exponent < 0x200; ++sign_exponent)
        for (size_t m = 0; m < sizeof sweep_mantissas / sizeof sweep_mantissas[0]; ++m)
            if (!Round_Trip(b, sign_exponent << 23 | sweep_mantissas[m]))
                return;
    /* The counter is 64 bits wide because a 32-bit one could not exceed 0xFFFFFFFF, and the loop
       would not end. */
    for (uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += SWEEP_STRIDE)
        if (!Round_Trip(b, (uint32_t)bits))
            return;
}

/* The directory part of a module's file name, with its final backslash. */
static void Directory_Of(HMODULE module, char* out, DWORD size)
{
    out[0] = '\0';
    const DWORD n = GetModuleFileNameA(module, out, size);
    /* 0 means failure, and a result equal to the size means a truncated path; both leave an empty
       string. */
    if (n == 0 || n >= size) {
        out[0] = '\0';
        return;
    }
    char* slash = strrchr(out, '\\');
    if (slash)
        slash[1] = '\0';
}

int main(void)
{
    /* Unbuffered, so that lines already printed are not lost if a call into the DLL crashes. */
    setvbuf(stdout, NULL, _IONBF, 0);
    HMODULE library = LoadLibraryA("Tindral.dll");
    if (!library) {
        printf("FAIL LoadLibraryA(\"Tindral.dll\"): error %lu\n", (unsigned long)GetLastError());
        return 1;
    }

    /* The search must have found the DLL beside this program, not elsewhere. */
    char own_dir[MAX_PATH], library_dir[MAX_PATH], library_file[MAX_PATH];
    /* A NULL module stands for this program's own executable. */
    Directory_Of(NULL, own_dir, MAX_PATH);
    Directory_Of(library, library_dir, MAX_PATH);
    GetModuleFileNameA(library, library_file, MAX_PATH);
    printf("loaded %s\n", library_file);
    /* Two failed lookups would compare as equal empty strings, hence the separate test. Case is
       ignored, as in Windows paths. */
    if (own_dir[0] == '\0' || lstrcmpiA(own_dir, library_dir) != 0)
        Fail("Tindral.dll's directory", library_dir);

    const Binding by_name = {
        "by name",
        (Tindral_InttoFloat)(Any_Function)GetProcAddress(library, "InttoFloat"),
        (Tindral_FloattoInt)(Any_Function)GetProcAddress(library, "FloattoInt"),
    };
    /* MAKEINTRESOURCEA passes the number in place of a name pointer, which GetProcAddress takes as
       an ordinal. */
    const Binding by_ordinal = {
        "by ordinal",
        (Tindral_InttoFloat)(Any_Function)GetProcAddress(library, MAKEINTRESOURCEA(1)),
        (Tindral_FloattoInt)(Any_Function)GetProcAddress(library, MAKEINTRESOURCEA(2)),
    };
    if (!by_name.intto_float || !by_name.floatto_int)
        Fail("GetProcAddress by name", "InttoFloat or FloattoInt missing");
    if (!by_ordinal.intto_float || !by_ordinal.floatto_int)
        Fail("GetProcAddress by ordinal", "ordinal 1 or 2 missing");
    /* If both lookups failed, the null pointers compare equal and the missing function is reported
       just by the checks above. */
    if (by_name.intto_float != by_ordinal.intto_float)
        Fail("InttoFloat", "ordinal 1 is another function");
    if (by_name.floatto_int != by_ordinal.floatto_int)
        Fail("FloattoInt", "ordinal 2 is another function");
    /* Decorated or further exports would mean a wrong export table. */
    const char* strays[] = {"_InttoFloat@4", "InttoFloat@4", "_FloattoInt@8", "FloattoInt@8"};
    for (size_t i = 0; i < sizeof strays / sizeof strays[0]; ++i)
        if (GetProcAddress(library, strays[i]))
            Fail("stray export", strays[i]);
    if (GetProcAddress(library, MAKEINTRESOURCEA(3)))
        Fail("stray export", "ordinal 3");

    const Binding* bindings[] = {&by_name, &by_ordinal};
    for (size_t i = 0; i < 2; ++i) {
        /* An incomplete binding has already been counted as a failure; calling through its null
           pointer would end the program before the other binding is tested. */
        if (!bindings[i]->intto_float || !bindings[i]->floatto_int)
            continue;
        Run_Table(bindings[i]);
        Run_Round_Trips(bindings[i]);
    }

    /* Comes after the last call, since the pointers in both bindings may dangle once the DLL is
       unloaded. */
    if (!FreeLibrary(library))
        Fail("FreeLibrary", "failed");
    printf("%s: %d failure(s)\n", failures ? "FAILED" : "passed", failures);
    return failures ? 1 : 0;
}
