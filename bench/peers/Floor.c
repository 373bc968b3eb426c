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

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: kelmora-bench-floor DEVICE [PERIOD_MS [TRANSACTIONS]]\n");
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
