/*
 * Plays an instrument on a file descriptor: Run collects incoming bytes and calls Answer once for
 * each full request, whatever its content. The reply count is shared with other threads and also
 * picks the value sent.
 */
#include "tools/harness/Reading_Instrument.h"

#include "platform/text/Crc16.h"
#include "tools/harness/Measure.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <unistd.h>

void Reading_Instrument::Run()
{
    unsigned char pending[64];
    int have = 0;
    while (!stop.load(std::memory_order_relaxed)) {
        // The 100 ms limit lets the loop notice `stop` while no requests come.
        pollfd p { master, POLLIN, 0 };
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const ssize_t n = ::read(master, pending + have, sizeof pending - size_t(have));
        if (n <= 0)
            continue;
        have += int(n);
        // Fewer than eight bytes remain after this loop, so the next read always has room in
        // `pending`.
        while (have >= Request_Size) {
            std::memmove(pending, pending + Request_Size, size_t(have - Request_Size));
            have -= Request_Size;
            Answer();
        }
    }
}

void Reading_Instrument::Answer()
{
    const int i = replies.load(std::memory_order_relaxed);
    if (before_reply)
        before_reply(i);
    const auto bits = std::bit_cast<uint32_t>(Value_For(i));
    // The float goes out highest byte first: reply 0 carries 100.0, which is 42 C8 00 00.
    uint8_t reply[Reply_Size] = { 3, 3, 4, uint8_t(bits >> 24), uint8_t(bits >> 16), uint8_t(bits >> 8), uint8_t(bits) };
    const auto crc = platform::text::Crc_16_Registers(reply, 7);
    reply[7] = crc[1];
    reply[8] = crc[0];
    const ssize_t n = ::write(master, reply, sizeof reply);
    const int64_t t = Monotonic_Ns();
    if (n != Reply_Size)
        std::fprintf(stderr, "%s: reply write returned %zd\n", who, n);
    if (size_t(i) < write_ns.size())
        write_ns[size_t(i)] = t;
    // Stored after the time, so a thread that loads the new count with acquire also sees write_ns
    // for that reply.
    replies.store(i + 1, std::memory_order_release);
    if (after_reply)
        after_reply(i);
}
