// The reply check on any script of requests, reads and quiet times: every
// byte read is counted once, every request ends in exactly one verdict, and
// the line's text always has its three lines.
#include "check/Check_Text.h"
#include "check/Reply_Check.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    check::Reply_Check c;
    // The first byte picks a baud rate, so the silences vary.
    static const int32_t bauds[] = { 300, 1200, 9600, 19200, 38400, 115200 };
    size_t i = 0;
    c.Set_Baud(size > 0 ? bauds[data[i++] % 6] : 9600);
    int64_t now = 0;
    int64_t read = 0;
    int64_t requests = 0;
    while (i < size) {
        const uint8_t op = data[i++];
        // Low bits: what happens; high bits: how long the line was quiet first.
        now += int64_t(op >> 2) * int64_t(op >> 2) * 50'000;
        size_t len = 0;
        if (i < size) {
            const size_t asked = data[i++];
            len = std::min(asked, size - i);
        }
        const QByteArray bytes(reinterpret_cast<const char*>(data + i), qsizetype(len));
        switch (op & 3) {
        case 0:
        case 1:
            c.Read(bytes, now);
            read += bytes.size();
            i += len;
            break;
        case 2:
            c.Written(bytes, now);
            ++requests;
            i += len;
            break;
        case 3:
            now += int64_t(len) * 1'000'000;
            c.Tick(now);
            if (const auto due = c.Deadline_Ns(); due && *due <= now)
                Fail("a tick past the deadline left the transaction open");
            break;
        }
        const auto& t = c.Totals();
        // An open transaction's bytes are counted when it ends.
        if (!c.Open() && t.framed + t.unsolicited + t.echoed != read)
            Fail("a byte read was lost or counted twice");
        const int64_t ended = t.sound + t.crc_errors + t.exceptions + t.timeouts + t.other_faults;
        if (t.requests != requests || ended + c.Open_Count() != requests)
            Fail("a request without exactly one verdict");
        if (t.sound > 0 && (t.min_ns > t.max_ns || t.sum_ns < t.min_ns * t.sound || t.sum_ns > t.max_ns * t.sound))
            Fail("response times out of order");
        if (c.Last() && c.Last()->length > check::Max_Frame)
            Fail("a frame longer than any reply");
        if (c.Last() && c.Last()->response_ns && *c.Last()->response_ns < 0)
            Fail("a reply before its request");
    }
    c.Tick(now + check::Timeout_Ns);
    if (c.Open() || c.Totals().framed + c.Totals().unsolicited + c.Totals().echoed != read)
        Fail("the timeout did not end the last transaction");
    if (check::Line_Text(c.Last(), c.Totals()).count(QLatin1Char('\n')) != check::Line_Count - 1)
        Fail("the text has not its lines");
    return 0;
}
