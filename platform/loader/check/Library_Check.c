/* Loads one library file and calls one of its functions on values the
   loader sends, so that a library that crashes, hangs or computes wrongly
   ends this short-lived process, not the window. The loader runs it as
       kelmora-libcheck PATH SYMBOL
   with PATH the descriptor it opened (/proc/self/fd/N), and talks with it
   on file descriptor 3, a socket (stdin and stdout when 3 is not open).
   Lines, fields separated by tabs:
       loading                        about to map the library
       open     <the linker's text>   mapping failed
       mapped                         the library's constructors have run
   Only then does the loader send its question, one line:
       <nonce> <input>...             each input 8 hex digits
   and the answer follows:
       nosym | notfunc <symbol type>
       calling
       value    <result>              one per input, in hex
       done     <nonce>
   The question comes after the constructors ran, so a library cannot answer
   for this program while it is being mapped. This program judges nothing:
   the loader compares the values with its own.
   Plain C and the C library only: it starts in about a millisecond, and a
   sanitizer runtime would turn a crash into an exit code. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int answer_fd = 3;
static int question_fd = 3;

static void answer(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vdprintf(answer_fd, format, args);
    va_end(args);
}

typedef float (*Int_To_Float)(const unsigned char* bytes);
typedef void (*Float_To_Int)(float value, unsigned char* bytes);

enum { Max_Inputs = 16, Nonce_Max = 64, Question_Max = 512 };

struct Question {
    char nonce[Nonce_Max + 1];
    uint32_t inputs[Max_Inputs];
    size_t count;
};

/* One line from the loader; 0 when it did not come whole. */
static int read_question(struct Question* q)
{
    char line[Question_Max + 1];
    size_t n = 0;
    for (;;) {
        char c;
        const ssize_t got = read(question_fd, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || n == Question_Max)
            return 0;
        if (c == '\n')
            break;
        line[n++] = c;
    }
    line[n] = '\0';
    char* save = NULL;
    const char* nonce = strtok_r(line, "\t", &save);
    if (!nonce || strlen(nonce) > Nonce_Max)
        return 0;
    strcpy(q->nonce, nonce);
    q->count = 0;
    for (const char* f = strtok_r(NULL, "\t", &save); f; f = strtok_r(NULL, "\t", &save)) {
        char* end = NULL;
        if (q->count == Max_Inputs || strlen(f) != 8)
            return 0;
        q->inputs[q->count++] = (uint32_t)strtoul(f, &end, 16);
        if (*end != '\0')
            return 0;
    }
    return 1;
}

/* The input is the four bytes in address order. */
static void call_intto_float(void* address, const struct Question* q)
{
    const Int_To_Float convert = (Int_To_Float)address;
    for (size_t i = 0; i < q->count; ++i) {
        const unsigned char bytes[4] = {(unsigned char)(q->inputs[i] >> 24), (unsigned char)(q->inputs[i] >> 16),
                                        (unsigned char)(q->inputs[i] >> 8), (unsigned char)q->inputs[i]};
        const float got = convert(bytes);
        uint32_t bits;
        memcpy(&bits, &got, sizeof bits);
        answer("value\t%08X\n", (unsigned)bits);
    }
}

/* The input is the float's bit pattern; the result is the four bytes and
   one more, which a right function leaves as it was. */
static void call_floatto_int(void* address, const struct Question* q)
{
    const Float_To_Int convert = (Float_To_Int)address;
    for (size_t i = 0; i < q->count; ++i) {
        unsigned char got[5] = {0xA5, 0xA5, 0xA5, 0xA5, 0xA5};
        float value;
        memcpy(&value, &q->inputs[i], sizeof value);
        convert(value, got);
        answer("value\t%02X%02X%02X%02X%02X\n", got[0], got[1], got[2], got[3], got[4]);
    }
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
    if (fcntl(answer_fd, F_GETFD) < 0) {
        answer_fd = STDOUT_FILENO;
        question_fd = STDIN_FILENO;
    }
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
    answer("mapped\n");
    struct Question q;
    if (!read_question(&q))
        return 1;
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
    if (strcmp(argv[2], "InttoFloat") == 0)
        call_intto_float(address, &q);
    else if (strcmp(argv[2], "FloattoInt") == 0)
        call_floatto_int(address, &q);
    answer("done\t%s\n", q.nonce);
    return 0;
}
