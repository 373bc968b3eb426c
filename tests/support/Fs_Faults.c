// Preloaded into a program under test (LD_PRELOAD): makes write, fsync,
// fdatasync, rename and close fail as a full or failing disk would, and
// records the order in which they are called.
//
//   KELMORA_FS_FAIL="CALL:ERRNO:AFTER:PATH[;...]"
//       CALL   write, fsync, fdatasync, rename or close
//       ERRNO  ENOSPC, EIO, EDQUOT, EROFS, EPERM, EACCES, EXDEV or a number
//       AFTER  N: the first N matching calls succeed, every later one fails;
//              Nb (write only): N bytes go in, as on a disk with N bytes
//              free (a short write, then the error)
//       PATH   the call's file (rename: either name) must contain this
//   KELMORA_FS_TRACE=FILE, KELMORA_FS_TRACE_PATH=PART
//       appends "CALL PATH" (rename: "rename FROM TO") to FILE for each call
//       on a file whose path contains PART; a failed call adds " = ERRNO".
//
// A descriptor's path is read from /proc/self/fd at the call. A failed
// close still closes the descriptor, as the kernel does. Programs this one
// starts with posix_spawn get the library too (our own programs are started
// with LD_PRELOAD removed from their environment).
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

enum Call { Call_Write, Call_Fsync, Call_Fdatasync, Call_Rename, Call_Close, Call_Count };
static const char* const Call_Names[Call_Count] = { "write", "fsync", "fdatasync", "rename", "close" };

struct Rule {
    enum Call call;
    int error;
    long long after;   // calls, or bytes when in_bytes
    int in_bytes;
    long long seen;    // calls or bytes let through so far
    char path[512];
};

#define Max_Rules 8
static struct Rule rules[Max_Rules];
static int rule_count;
static int trace_fd = -1;
static char trace_part[512];
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_once_t once = PTHREAD_ONCE_INIT;

static ssize_t (*real_write)(int, const void*, size_t);
static int (*real_fsync)(int);
static int (*real_fdatasync)(int);
static int (*real_rename)(const char*, const char*);
static int (*real_close)(int);
static int (*real_posix_spawn)(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                               char* const[], char* const[]);
static char preload[600];

static int Errno_Of(const char* name)
{
    static const struct { const char* name; int value; } known[] = {
        { "ENOSPC", ENOSPC }, { "EIO", EIO }, { "EDQUOT", EDQUOT }, { "EROFS", EROFS },
        { "EPERM", EPERM }, { "EACCES", EACCES }, { "EXDEV", EXDEV }, { "EINTR", EINTR },
    };
    for (size_t i = 0; i < sizeof known / sizeof known[0]; ++i)
        if (!strcmp(name, known[i].name))
            return known[i].value;
    return atoi(name);
}

static const char* Errno_Name(int e)
{
    switch (e) {
    case ENOSPC: return "ENOSPC";
    case EIO: return "EIO";
    case EDQUOT: return "EDQUOT";
    case EROFS: return "EROFS";
    case EPERM: return "EPERM";
    case EACCES: return "EACCES";
    case EXDEV: return "EXDEV";
    default: return "ERROR";
    }
}

static void Parse_Rule(char* text)
{
    if (rule_count == Max_Rules)
        return;
    char* fields[4] = { 0 };
    int n = 0;
    for (char* p = text; n < 4; ++n) {
        fields[n] = p;
        if (n == 3)
            break;
        p = strchr(p, ':');
        if (!p)
            return;
        *p++ = '\0';
    }
    struct Rule* r = &rules[rule_count];
    int found = 0;
    for (int c = 0; c < Call_Count; ++c)
        if (!strcmp(fields[0], Call_Names[c])) {
            r->call = (enum Call)c;
            found = 1;
        }
    if (!found)
        return;
    r->error = Errno_Of(fields[1]);
    char* end = NULL;
    r->after = strtoll(fields[2], &end, 10);
    r->in_bytes = end && *end == 'b';
    snprintf(r->path, sizeof r->path, "%s", fields[3] ? fields[3] : "");
    ++rule_count;
}

static void Init(void)
{
    real_write = (ssize_t (*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    real_fsync = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    real_fdatasync = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
    real_rename = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    real_close = (int (*)(int))dlsym(RTLD_NEXT, "close");
    real_posix_spawn = (int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                                char* const[], char* const[]))dlsym(RTLD_NEXT, "posix_spawn");
    Dl_info self;
    if (dladdr((void*)&Init, &self) && self.dli_fname)
        snprintf(preload, sizeof preload, "LD_PRELOAD=%s", self.dli_fname);
    const char* fail = getenv("KELMORA_FS_FAIL");
    if (fail && *fail) {
        char* copy = strdup(fail);
        char* save = NULL;
        for (char* part = strtok_r(copy, ";", &save); part; part = strtok_r(NULL, ";", &save))
            Parse_Rule(part);
        free(copy);
    }
    const char* trace = getenv("KELMORA_FS_TRACE");
    if (trace && *trace) {
        const int fd = (int)syscall(SYS_openat, AT_FDCWD, trace, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        // Far above the descriptors a program expects to be its own.
        trace_fd = fd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 900) : -1;
        if (fd >= 0)
            real_close(fd);
        const char* part = getenv("KELMORA_FS_TRACE_PATH");
        snprintf(trace_part, sizeof trace_part, "%s", part ? part : "");
    }
}

static int Active(void)
{
    pthread_once(&once, Init);
    return rule_count > 0 || trace_fd >= 0;
}

static void Path_Of(int fd, char* out, size_t size)
{
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, out, size - 1);
    out[n > 0 ? n : 0] = '\0';
}

static int Matches(const char* part, const char* a, const char* b)
{
    return !*part || (a && strstr(a, part)) || (b && strstr(b, part));
}

// The rule's verdict for a call: 0 to let it through, else the errno; for a
// write, *allowed is how many of its bytes may still go in.
static int Verdict(enum Call call, const char* a, const char* b, size_t bytes, size_t* allowed)
{
    int error = 0;
    pthread_mutex_lock(&lock);
    for (int i = 0; i < rule_count && !error; ++i) {
        struct Rule* r = &rules[i];
        if (r->call != call || !Matches(r->path, a, b))
            continue;
        if (r->in_bytes) {
            const long long room = r->after - r->seen;
            if (room <= 0) {
                error = r->error;
            } else if ((long long)bytes > room) {
                *allowed = (size_t)room;
                r->seen = r->after;
            } else {
                r->seen += (long long)bytes;
            }
        } else if (r->seen < r->after) {
            ++r->seen;
        } else {
            error = r->error;
        }
    }
    pthread_mutex_unlock(&lock);
    return error;
}

static void Trace(enum Call call, const char* a, const char* b, int error)
{
    if (trace_fd < 0 || !Matches(trace_part, a, b))
        return;
    char line[1200];
    int n = snprintf(line, sizeof line, "%s %s%s%s%s%s\n", Call_Names[call], a ? a : "", b ? " " : "", b ? b : "",
                     error ? " = " : "", error ? Errno_Name(error) : "");
    if (n > (int)sizeof line - 1)
        n = (int)sizeof line - 1;
    pthread_mutex_lock(&lock);
    if (real_write(trace_fd, line, (size_t)n) < 0) {
        // Nowhere to say it: the program's own result stands.
    }
    pthread_mutex_unlock(&lock);
}

ssize_t write(int fd, const void* data, size_t size)
{
    if (!Active() || fd == trace_fd)
        return real_write(fd, data, size);
    char path[512];
    Path_Of(fd, path, sizeof path);
    size_t allowed = size;
    const int error = Verdict(Call_Write, path, NULL, size, &allowed);
    Trace(Call_Write, path, NULL, error);
    if (error) {
        errno = error;
        return -1;
    }
    return real_write(fd, data, allowed);
}

static int Sync_Call(enum Call call, int fd)
{
    int (*real)(int) = call == Call_Fsync ? real_fsync : real_fdatasync;
    char path[512];
    Path_Of(fd, path, sizeof path);
    size_t unused = 0;
    const int error = Verdict(call, path, NULL, 0, &unused);
    Trace(call, path, NULL, error);
    if (error) {
        errno = error;
        return -1;
    }
    return real(fd);
}

int fsync(int fd)
{
    if (!Active())
        return real_fsync(fd);
    return Sync_Call(Call_Fsync, fd);
}

int fdatasync(int fd)
{
    if (!Active())
        return real_fdatasync(fd);
    return Sync_Call(Call_Fdatasync, fd);
}

int rename(const char* from, const char* to)
{
    if (!Active())
        return real_rename(from, to);
    size_t unused = 0;
    const int error = Verdict(Call_Rename, from, to, 0, &unused);
    Trace(Call_Rename, from, to, error);
    if (error) {
        errno = error;
        return -1;
    }
    return real_rename(from, to);
}

int close(int fd)
{
    if (!Active())
        return real_close(fd);
    if (fd == trace_fd) {
        // The program closes what it did not open (a child before exec).
        trace_fd = -1;
        return real_close(fd);
    }
    char path[512];
    Path_Of(fd, path, sizeof path);
    size_t unused = 0;
    const int error = Verdict(Call_Close, path, NULL, 0, &unused);
    Trace(Call_Close, path, NULL, error);
    const int r = real_close(fd);
    if (error) {
        errno = error;
        return -1;
    }
    return r;
}

int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                const posix_spawnattr_t* attr, char* const argv[], char* const envp[])
{
    if (!Active() || !preload[0])
        return real_posix_spawn(pid, path, actions, attr, argv, envp);
    size_t n = 0;
    while (envp[n])
        ++n;
    char** with = calloc(n + 2, sizeof *with);
    if (!with)
        return ENOMEM;
    size_t k = 0;
    for (size_t i = 0; i < n; ++i)
        if (strncmp(envp[i], "LD_PRELOAD=", 11) != 0)
            with[k++] = envp[i];
    with[k++] = preload;
    with[k] = NULL;
    const int r = real_posix_spawn(pid, path, actions, attr, argv, with);
    free(with);
    return r;
}
