/* The record's writer: a process of its own, so that rows handed to it are
   written even when the window's process is killed or crashes, and the
   window never waits on the disk. Rows come on a pipe in frames; they are
   gathered for a moment and written together, complete rows only, and the
   file is synced at most once a second. A failed write or sync is told
   through the shared state and ends the writer, the file ending with the
   last complete row.

       kelmora-record   (descriptors 3 to 6, see Record_Channel.h)
*/
#define _GNU_SOURCE
#include "readings/writer/Record_Channel.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static struct Record_State* state;

static int64_t Now_Ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

static void Busy(int64_t since) { __atomic_store_n(&state->busy_since_ms, since, __ATOMIC_RELEASE); }

static _Noreturn void Fail(int err)
{
    /* The window tells the operator; this line is for whoever reads the
       window's terminal or journal. */
    dprintf(STDERR_FILENO, "kelmora-record: %s\n", strerror(err ? err : EIO));
    Busy(0);
    __atomic_store_n(&state->failure, err ? err : EIO, __ATOMIC_RELEASE);
    __atomic_store_n(&state->ended, 1, __ATOMIC_RELEASE);
    _exit(1);
}

/* Bytes read from the pipe and not yet written. */
static char* pending;
static size_t pending_used, pending_size;
static off_t file_size;

static void Keep(const char* data, size_t n)
{
    if (pending_used + n > pending_size) {
        size_t size = pending_size ? pending_size : 65536;
        while (size < pending_used + n)
            size *= 2;
        char* grown = realloc(pending, size);
        if (!grown)
            Fail(ENOMEM);
        pending = grown;
        pending_size = size;
    }
    memcpy(pending + pending_used, data, n);
    pending_used += n;
}

/* Reads what the pipe holds now; 0 at its end. */
static int Drain(void)
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(Record_Rows_Fd, buffer, sizeof buffer);
        if (n > 0) {
            Keep(buffer, (size_t)n);
            continue;
        }
        if (n == 0)
            return 0;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN)
            return 1;
        Fail(errno);
    }
}

/* Frames written together at most; a longer batch takes more writes. */
#define FRAMES_PER_WRITE 1024

/* All of [at, at + size) of the file, or 0. */
static int Read_At(char* out, size_t size, off_t at)
{
    while (size > 0) {
        const ssize_t n = pread(Record_File_Fd, out, size, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 0;
        out += n;
        size -= (size_t)n;
        at += n;
    }
    return 1;
}

/* Rows complete in the file as it is now: its lines, the header not
   counted. For a file cut under the record (a log rotation), whose rows
   the record's own count no longer describes. */
static int64_t Count_Rows(off_t size)
{
    static const char header[] = RECORD_HEADER "\n";
    char buffer[65536];
    int64_t lines = 0;
    int headed = 0;
    for (off_t at = 0; at < size;) {
        const size_t n = size - at < (off_t)sizeof buffer ? (size_t)(size - at) : sizeof buffer;
        if (!Read_At(buffer, n, at))
            break;
        if (at == 0)
            headed = n >= sizeof header - 1 && memcmp(buffer, header, sizeof header - 1) == 0;
        for (size_t i = 0; i < n; ++i)
            lines += buffer[i] == '\n';
        at += (off_t)n;
    }
    return lines - headed;
}

static void Set_Rows(int64_t rows) { __atomic_store_n(&state->rows, rows, __ATOMIC_RELEASE); }
static int64_t Rows(void) { return __atomic_load_n(&state->rows, __ATOMIC_ACQUIRE); }

/* The file's size now; a failure to look ends the writer. */
static off_t Size_Now(void)
{
    struct stat st;
    if (fstat(Record_File_Fd, &st) != 0)
        Fail(errno);
    return st.st_size;
}

/* After a write that failed part way: the file's last `done` bytes are
   ours, `kept` of them complete rows. The torn rest is cut off, but only
   where the file really ends in it, just after the line end of our last
   complete row (or at its start); never past its end. */
static void Cut_Torn_Row(const char* ours, size_t done, size_t kept)
{
    const size_t torn = done - kept;
    if (torn == 0)
        return;
    const off_t size = Size_Now();
    if (size < (off_t)torn)
        return;
    const off_t cut = size - (off_t)torn;
    char* tail = malloc(torn + 1);
    if (!tail)
        return;
    const int before_is_end = cut == 0 || (Read_At(tail, 1, cut - 1) && tail[0] == '\n');
    if (before_is_end && Read_At(tail, torn, cut) && memcmp(tail, ours + kept, torn) == 0) {
        if (ftruncate(Record_File_Fd, cut) != 0) {
            /* The torn row stays; the failure that cut it is still the news. */
        }
    }
    free(tail);
}

/* Writes complete frames' bytes in one write: each row whole, the file
   never ending inside one. Returns whether anything was written. */
static int Write_Frames(void)
{
    static const char header[] = RECORD_HEADER "\n";
    /* The frames' bytes go out without their length words, gathered in
       place, after room for a header. */
    size_t at = 0, out = 0;
    int64_t rows = 0;
    size_t row_ends[FRAMES_PER_WRITE];
    int64_t row_count_at[FRAMES_PER_WRITE];
    size_t marks = 0;
    while (marks < FRAMES_PER_WRITE && pending_used - at >= 4) {
        uint32_t word;
        memcpy(&word, pending + at, 4);
        const size_t length = word & RECORD_FRAME_LENGTH;
        if (pending_used - at - 4 < length)
            break;
        memmove(pending + out, pending + at + 4, length);
        at += 4 + length;
        out += length;
        rows += (word & RECORD_FRAME_ROW) != 0;
        row_ends[marks] = out;
        row_count_at[marks] = rows;
        ++marks;
    }
    if (out == 0) {
        memmove(pending, pending + at, pending_used - at);
        pending_used -= at;
        return 0;
    }
    Busy(Now_Ms());
    /* A file emptied under the record (a log rotation) gets its header
       again; one cut elsewhere has its rows counted again. */
    off_t size = Size_Now();
    if (size < file_size) {
        Set_Rows(size > 0 ? Count_Rows(size) : 0);
        if (size == 0) {
            size_t done = 0;
            while (done < sizeof header - 1) {
                const ssize_t n = write(Record_File_Fd, header + done, sizeof header - 1 - done);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    const int err = n < 0 ? errno : ENOSPC;
                    Cut_Torn_Row(header, done, 0);
                    Fail(err);
                }
                done += (size_t)n;
            }
            size = (off_t)done;
        }
    }
    size_t done = 0;
    int err = 0;
    while (done < out) {
        const ssize_t n = write(Record_File_Fd, pending + done, out - done);
        if (n > 0) {
            done += (size_t)n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        err = n < 0 ? errno : ENOSPC;
        break;
    }
    if (err) {
        /* The file ends with the last complete row that went out. */
        size_t kept = 0;
        int64_t kept_rows = 0;
        for (size_t i = 0; i < marks && row_ends[i] <= done; ++i) {
            kept = row_ends[i];
            kept_rows = row_count_at[i];
        }
        Cut_Torn_Row(pending, done, kept);
        const off_t now = Size_Now();
        /* Counted again where the file is not what we made it. */
        Set_Rows(now < size + (off_t)kept ? Count_Rows(now) : Rows() + kept_rows);
        Fail(err);
    }
    Busy(0);
    const off_t now = Size_Now();
    Set_Rows(now < size + (off_t)out ? Count_Rows(now) : Rows() + rows);
    file_size = now;
    memmove(pending, pending + at, pending_used - at);
    pending_used -= at;
    if (pending_size > 1 << 20 && pending_used < 65536) {
        /* A burst is over: its room goes back. */
        char* smaller = realloc(pending, 65536);
        if (smaller) {
            pending = smaller;
            pending_size = 65536;
        }
    }
    return 1;
}

static void Sync(void)
{
    Busy(Now_Ms());
    if (fdatasync(Record_File_Fd) != 0)
        Fail(errno);
    Busy(0);
}

int main(void)
{
    void* page = mmap(NULL, sizeof(struct Record_State), PROT_READ | PROT_WRITE, MAP_SHARED, Record_State_Fd, 0);
    if (page == MAP_FAILED) {
        dprintf(STDERR_FILENO, "kelmora-record: no shared state on descriptor %d: %s\n", Record_State_Fd, strerror(errno));
        return 2;
    }
    state = page;
    close(Record_State_Fd);
    /* Ends when the window says so or its process is gone, not when a
       terminal hangs up or Ctrl+C reaches the window. */
    signal(SIGHUP, SIG_IGN);
    signal(SIGINT, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    struct stat st;
    if (fstat(Record_File_Fd, &st) != 0)
        Fail(errno);
    file_size = st.st_size;
    fcntl(Record_Rows_Fd, F_SETFL, fcntl(Record_Rows_Fd, F_GETFL) | O_NONBLOCK);

    int64_t last_sync = Now_Ms();
    int dirty = 0, ending = 0, flowing = 0;
    for (;;) {
        if (!ending) {
            /* Idle, it sleeps until the first row (or the sync is due);
               while rows flow, it only sleeps out each batch. */
            int ready = flowing;
            if (!ready) {
                int timeout = -1;
                if (dirty) {
                    const int64_t due = last_sync + RECORD_SYNC_SPACING_MS - Now_Ms();
                    timeout = due < 0 ? 0 : (int)due;
                }
                struct pollfd rows = {Record_Rows_Fd, POLLIN, 0};
                const int r = poll(&rows, 1, timeout);
                if (r < 0 && errno != EINTR)
                    Fail(errno);
                ready = r > 0;
            }
            if (ready) {
                /* Rows come every few milliseconds while the window polls:
                   gathered for a moment, they cost one wake and one write.
                   The window's end cuts the wait short. */
                struct pollfd end = {Record_End_Fd, POLLIN, 0};
                const int64_t until = Now_Ms() + RECORD_BATCH_MS;
                for (int64_t left = RECORD_BATCH_MS; left > 0; left = until - Now_Ms()) {
                    const int e = poll(&end, 1, (int)left);
                    if (e > 0)
                        break;
                    if (e < 0 && errno != EINTR)
                        break;
                }
            }
        }
        const size_t before = pending_used;
        ending = !Drain();
        flowing = pending_used > before;
        while (Write_Frames())
            dirty = 1;
        if (ending) {
            if (dirty)
                Sync();
            if (close(Record_File_Fd) != 0 && errno != EINTR)
                Fail(errno);
            __atomic_store_n(&state->ended, 1, __ATOMIC_RELEASE);
            return 0;
        }
        if (dirty && Now_Ms() >= last_sync + RECORD_SYNC_SPACING_MS) {
            Sync();
            last_sync = Now_Ms();
            dirty = 0;
        }
    }
}
