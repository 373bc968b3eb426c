/* kelmora-bench-floor: the least a poller of the demo instrument can cost.
 * One transaction every 10 ms on the device given: the window's request with
 * its CRC-16, written; the reply read, its CRC checked, the float decoded,
 * and the texts the window would show (hex log, decimal entries, the
 * reading) made with snprintf. Nothing is drawn. Runs until SIGTERM.
 *
 *   kelmora-bench-floor DEVICE [PERIOD_MS [TRANSACTIONS]]
 *
 * With TRANSACTIONS it stops after that many, so that
 * valgrind --tool=callgrind counts the instructions of a fixed number.
 *
 *   kelmora-bench-floor --search DEVICE BAUDS PARITIES STOPS FIRST LAST [LATENCY_MS]
 *
 * The least a search for the instrument can cost: the same probes in the
 * same order as the window's search (baud rate, then parity, then stop bits;
 * the addresses at each; an address that gave bytes tried at the other
 * settings next; stop at the first reply), the port reopened for each
 * setting, each silent address waited for the request's, the reply's and
 * 3.5 characters' time on the line plus the allowance. Prints one line:
 *   probes N of M ns T cpu C found ADDRESS BAUD,P,8,S   (or "found none")
 * with its own time on a CPU from the start of the search to its end.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

enum { Request_Size = 8, Reply_Size = 9, Reply_Wait_Ms = 100 };

static volatile sig_atomic_t stop;

static void On_Term(int sig)
{
    (void)sig;
    stop = 1;
}

static uint16_t Crc16(const unsigned char* p, size_t n)
{
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? (uint16_t)((crc >> 1) ^ 0xA001) : (uint16_t)(crc >> 1);
    }
    return crc;
}

static int64_t Now_Ns(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

/* Reads up to `want` bytes, waiting at most Reply_Wait_Ms in all. */
static size_t Read_Reply(int fd, unsigned char* buf, size_t want)
{
    const int64_t deadline = Now_Ns() + (int64_t)Reply_Wait_Ms * 1000000;
    size_t got = 0;
    while (got < want && !stop) {
        const int64_t left = deadline - Now_Ns();
        if (left <= 0)
            break;
        struct pollfd p = { fd, POLLIN, 0 };
        if (poll(&p, 1, (int)(left / 1000000) + 1) <= 0)
            continue;
        const ssize_t r = read(fd, buf + got, want - got);
        if (r > 0)
            got += (size_t)r;
        else if (r < 0 && errno != EINTR && errno != EAGAIN)
            break;
    }
    return got;
}

/* Time on a CPU of this (single-threaded) process, in ns. */
static int64_t Own_Cpu_Ns(void)
{
    FILE* f = fopen("/proc/self/schedstat", "r");
    long long ns = 0;
    if (f) {
        if (fscanf(f, "%lld", &ns) != 1)
            ns = 0;
        fclose(f);
    }
    return ns;
}

static speed_t Speed(long baud)
{
    switch (baud) {
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return 0;
    }
}

enum { Most_Lines = 64, Most_Addresses = 256 };

struct Line {
    long baud;
    char parity;
    int stop;
};

static int Open_Line(const char* device, const struct Line* line)
{
    const int fd = open(device, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct termios t;
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        cfsetispeed(&t, Speed(line->baud));
        cfsetospeed(&t, Speed(line->baud));
        t.c_cflag |= CLOCAL | CREAD;
        t.c_cflag &= ~(tcflag_t)(PARENB | PARODD | CSTOPB);
        if (line->parity != 'n')
            t.c_cflag |= PARENB | (line->parity == 'o' ? PARODD : 0);
        if (line->stop == 2)
            t.c_cflag |= CSTOPB;
        tcsetattr(fd, TCSANOW, &t);
    }
    return fd;
}

/* 0 silent, 1 a reply or an exception from `address`, 2 bytes that are no reply. */
static int Probe(int fd, const struct Line* line, int address, int64_t latency_ns)
{
    unsigned char request[Request_Size] = { (unsigned char)address, 3, 0x00, 0x10, 0x00, 0x02, 0, 0 };
    const uint16_t crc = Crc16(request, Request_Size - 2);
    request[6] = (unsigned char)(crc & 0xFF);
    request[7] = (unsigned char)(crc >> 8);
    if (write(fd, request, Request_Size) != Request_Size)
        return -1;
    const int bits = 1 + 8 + (line->parity == 'n' ? 0 : 1) + line->stop;
    const double char_ns = (double)bits * 1e9 / (double)line->baud;
    const int64_t sent = Now_Ns();
    const int64_t deadline = sent + (int64_t)((Request_Size + Reply_Size + 3.5) * char_ns + 0.5) + latency_ns;
    const int64_t silence = (int64_t)(3.5 * char_ns + 0.5);
    const int64_t longest = (int64_t)(256 * char_ns + 0.5);
    unsigned char reply[256];
    size_t got = 0;
    int64_t last = 0;
    for (;;) {
        int64_t end = deadline;
        if (got > 0) {
            const size_t expected = got >= 2 && reply[1] == 0x83 ? 5 : Reply_Size;
            if (got >= expected)
                break;
            end = last + silence + latency_ns > deadline ? last + silence + latency_ns : deadline;
            if (end > deadline + longest)
                end = deadline + longest;
        }
        const int64_t now = Now_Ns();
        if (now >= end)
            break;
        struct pollfd p = { fd, POLLIN, 0 };
        const struct timespec left = { (time_t)((end - now) / 1000000000), (long)((end - now) % 1000000000) };
        if (ppoll(&p, 1, &left, NULL) <= 0)
            continue;
        const ssize_t r = read(fd, reply + got, sizeof reply - got);
        if (r > 0) {
            got += (size_t)r;
            last = Now_Ns();
        }
        if (got == sizeof reply)
            break;
    }
    if (got == 0)
        return 0;
    const int sound = got == Reply_Size && reply[0] == address && reply[1] == 3 && reply[2] == 4;
    const int exception = got == 5 && reply[0] == address && reply[1] == 0x83;
    if ((sound || exception) && Crc16(reply, got - 2) == (uint16_t)(reply[got - 2] | reply[got - 1] << 8))
        return 1;
    return 2;
}

static int Split(const char* list, long* out, int most, int letters)
{
    int n = 0;
    for (const char* p = list; *p && n < most;) {
        out[n++] = letters ? (long)*p : strtol(p, NULL, 10);
        p = strchr(p, ',');
        if (!p)
            break;
        ++p;
    }
    return n;
}

static int Search(int argc, char** argv)
{
    if (argc < 8) {
        fprintf(stderr, "usage: kelmora-bench-floor --search DEVICE BAUDS PARITIES STOPS FIRST LAST [LATENCY_MS]\n");
        return 2;
    }
    const char* device = argv[2];
    long bauds[16], parities[4], stops[3];
    const int nb = Split(argv[3], bauds, 16, 0), np = Split(argv[4], parities, 4, 1), ns = Split(argv[5], stops, 3, 0);
    const int first = atoi(argv[6]), last = atoi(argv[7]);
    const int64_t latency_ns = (argc > 8 ? atol(argv[8]) : 20) * 1000000LL;
    struct Line lines[Most_Lines];
    int n_lines = 0;
    for (int b = 0; b < nb; ++b)
        for (int p = 0; p < np; ++p)
            for (int s = 0; s < ns && n_lines < Most_Lines; ++s)
                lines[n_lines++] = (struct Line) { bauds[b], (char)parities[p], (int)stops[s] };
    const int addresses = last - first + 1;
    for (int i = 0; i < n_lines; ++i) {
        if (Speed(lines[i].baud) == 0 || !strchr("neo", lines[i].parity) || lines[i].stop < 1 || lines[i].stop > 2) {
            fprintf(stderr, "kelmora-bench-floor: no such line setting: %ld,%c,8,%d\n", lines[i].baud,
                    lines[i].parity, lines[i].stop);
            return 2;
        }
    }
    if (n_lines == 0 || first < 0 || addresses <= 0 || addresses > Most_Addresses) {
        fprintf(stderr, "kelmora-bench-floor: nothing to search\n");
        return 2;
    }
    static unsigned char tried[Most_Lines][Most_Addresses];
    static int follow_line[Most_Lines], follow_count;
    int follow_address = 0;
    int sweep_line = 0, sweep_address = first, set_line = -1, fd = -1;
    long probes = 0;
    int found = 0, found_line = 0, found_address = 0;

    const int64_t cpu0 = Own_Cpu_Ns(), t0 = Now_Ns();
    for (;;) {
        int line, address;
        if (follow_count > 0) {
            line = follow_line[0];
            address = follow_address;
            memmove(follow_line, follow_line + 1, sizeof follow_line[0] * (size_t)--follow_count);
        } else {
            if (sweep_line >= n_lines)
                break;
            line = sweep_line;
            address = sweep_address;
            if (++sweep_address > last) {
                sweep_address = first;
                ++sweep_line;
            }
        }
        if (tried[line][address - first])
            continue;
        if (line != set_line) {
            if (fd >= 0)
                close(fd);
            fd = Open_Line(device, &lines[line]);
            if (fd < 0) {
                perror(device);
                return 1;
            }
            set_line = line;
        }
        const int heard = Probe(fd, &lines[line], address, latency_ns);
        if (heard < 0) {
            perror("write");
            return 1;
        }
        ++probes;
        tried[line][address - first] = 1;
        if (heard == 1) {
            found = 1;
            found_line = line;
            found_address = address;
            break;
        }
        /* The follow-ups are all of one address: the sweep goes on only once they are done. */
        if (heard == 2 && follow_count == 0) {
            follow_address = address;
            for (int j = 0; j < n_lines; ++j)
                if (!tried[j][address - first])
                    follow_line[follow_count++] = j;
        }
    }
    if (fd >= 0)
        close(fd);
    const int64_t cpu1 = Own_Cpu_Ns(), t1 = Now_Ns();
    printf("probes %ld of %ld ns %lld cpu %lld found ", probes, (long)n_lines * addresses, (long long)(t1 - t0),
           (long long)(cpu1 - cpu0));
    if (found)
        printf("%d %ld,%c,8,%d\n", found_address, lines[found_line].baud, lines[found_line].parity,
               lines[found_line].stop);
    else
        printf("none\n");
    return 0;
}

int main(int argc, char** argv)
{
    if (argc > 1 && strcmp(argv[1], "--search") == 0)
        return Search(argc, argv);
    if (argc < 2) {
        fprintf(stderr, "usage: kelmora-bench-floor DEVICE [PERIOD_MS [TRANSACTIONS]]\n"
                        "       kelmora-bench-floor --search DEVICE BAUDS PARITIES STOPS FIRST LAST [LATENCY_MS]\n");
        return 2;
    }
    const long period_ms = argc > 2 && atol(argv[2]) > 0 ? atol(argv[2]) : 10;
    const long limit = argc > 3 ? atol(argv[3]) : 0;
    const int fd = open(argv[1], O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        perror(argv[1]);
        return 1;
    }
    /* The window's line: 9600 8N1, raw. */
    struct termios t;
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        cfsetispeed(&t, B9600);
        cfsetospeed(&t, B9600);
        t.c_cflag |= CLOCAL | CREAD;
        tcsetattr(fd, TCSANOW, &t);
    }
    signal(SIGTERM, On_Term);
    signal(SIGINT, On_Term);

    /* The window's defaults: address 3, function 3, register 0x0010, 2 registers. */
    unsigned char request[Request_Size] = { 3, 3, 0x00, 0x10, 0x00, 0x02, 0, 0 };
    unsigned char reply[Reply_Size];
    char hex[Reply_Size * 3 + 1], entries[Reply_Size * 24 + 1], reading[32];
    long con_sign = 1, good = 0, sent = 0;
    volatile size_t sink = 0;

    struct timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    while (!stop && (limit <= 0 || sent < limit)) {
        ++sent;
        next.tv_nsec += period_ms * 1000000;
        while (next.tv_nsec >= 1000000000) {
            next.tv_nsec -= 1000000000;
            ++next.tv_sec;
        }
        const uint16_t crc = Crc16(request, Request_Size - 2);
        request[6] = (unsigned char)(crc & 0xFF);
        request[7] = (unsigned char)(crc >> 8);
        if (write(fd, request, Request_Size) == Request_Size) {
            const size_t n = Read_Reply(fd, reply, Reply_Size);
            size_t h = 0, e = 0;
            for (size_t i = 0; i < n; ++i) {
                h += (size_t)snprintf(hex + h, sizeof hex - h, "%02X ", reply[i]);
                e += (size_t)snprintf(entries + e, sizeof entries - e, "DATA(%ld)=%u    ", con_sign++, reply[i]);
            }
            if (n == Reply_Size && Crc16(reply, Reply_Size - 2) == (uint16_t)(reply[7] | reply[8] << 8)) {
                const uint32_t bits = (uint32_t)reply[3] << 24 | (uint32_t)reply[4] << 16 | (uint32_t)reply[5] << 8 | reply[6];
                float v;
                memcpy(&v, &bits, sizeof v);
                sink += (size_t)snprintf(reading, sizeof reading, "%g", (double)v);
                ++good;
            }
            sink += h + e;
        }
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, NULL) == EINTR && !stop) {
        }
    }
    fprintf(stderr, "kelmora-bench-floor: %ld transactions, %ld good replies\n", sent, good);
    close(fd);
    return 0;
}
