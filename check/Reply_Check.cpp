#include "check/Reply_Check.h"

#include "platform/text/Crc16.h"

#include <algorithm>
#include <utility>

namespace check {

namespace {

constexpr int32_t Fixed_Silence_Above = 19200;
constexpr int64_t Fixed_Silence_Ns = 1'750'000;
constexpr int Exception_Length = 5;
constexpr int Read_Overhead = 5;    // unit, function, byte count, CRC
constexpr int Shortest_Frame = 4;   // unit, function, CRC
constexpr uint8_t Exception_Bit = 0x80;
constexpr int Length_Known_After = 3;   // unit, function, byte count

bool Is_Read(uint8_t function) { return function == 3 || function == 4; }

// The frame's last two bytes carry the CRC of the rest, low byte first.
bool Crc_Right(const QByteArray& frame)
{
    // Needs at least two bytes, or the subtraction wraps around; Judge lets only frames of
    // Shortest_Frame or more through.
    const size_t n = size_t(frame.size()) - 2;
    const auto crc = platform::text::Crc_16_Registers(reinterpret_cast<const uint8_t*>(frame.constData()), n);
    return uint8_t(frame[qsizetype(n)]) == crc[1] && uint8_t(frame[qsizetype(n) + 1]) == crc[0];
}

} // namespace

Request Parse_Request(const QByteArray& frame)
{
    Request r;
    if (frame.size() > 0)
        r.unit = uint8_t(frame[0]);
    if (frame.size() > 1)
        r.function = uint8_t(frame[1]);
    // Only a read request long enough to hold its count sets registers; otherwise the default
    // stays, and a negative value means the reply's length cannot be foretold. Bytes 00 0A give 10
    // registers.
    if (Is_Read(r.function) && frame.size() > 5)
        r.registers = uint8_t(frame[4]) << 8 | uint8_t(frame[5]);
    return r;
}

int64_t Silence_Ns(int32_t baud, int char_bits)
{
    if (baud > Fixed_Silence_Above || baud <= 0)
        return Fixed_Silence_Ns;
    // 3.5 characters, rounded up to the nanosecond.
    return (int64_t(35) * char_bits * 1'000'000'000 + int64_t(baud) * 10 - 1) / (int64_t(baud) * 10);
}

// Works from the bytes received so far: 0 means too few have come to tell, -1 that the length
// cannot be known. A read of 10 registers expects 5 + 20 = 25 bytes, an exception 5.
int Expected_Length(const Request& request, const QByteArray& reply)
{
    const bool read = request.registers >= 0;
    if (reply.size() < 2)
        return read ? 0 : -1;
    const uint8_t function = uint8_t(reply[1]);
    if (function & Exception_Bit)
        return Exception_Length;
    if (!read || function != request.function)
        return -1;
    // A byte count other than the one asked for frames the reply as the
    // instrument built it, so its CRC can still be checked.
    if (reply.size() >= 3 && uint8_t(reply[2]) != 2 * request.registers)
        return Read_Overhead + uint8_t(reply[2]);
    return Read_Overhead + 2 * request.registers;
}

Judgement Judge(const Request& request, const QByteArray& reply)
{
    if (reply.isEmpty())
        return { Verdict::Timeout };
    const int expected = Expected_Length(request, reply);
    // The larger of the two also covers an expected length of 0 or -1, so the checks below always
    // have a unit, a function and a CRC to look at.
    if (reply.size() < std::max(expected, Shortest_Frame))
        return { Verdict::Incomplete };
    // Checked before the unit and function, since a damaged frame could show a wrong value in
    // either.
    if (!Crc_Right(reply))
        return { Verdict::Crc_Error };
    if (uint8_t(reply[0]) != request.unit)
        return { Verdict::Wrong_Unit };
    const uint8_t function = uint8_t(reply[1]);
    if ((function & ~Exception_Bit) != request.function)
        return { Verdict::Wrong_Function };
    if (function & Exception_Bit)
        return { Verdict::Exception, uint8_t(reply[2]) };
    // Ten registers asked for and a byte count of 4 sent gives a 9-byte frame whose CRC may be
    // right, yet 25 were due.
    if (request.registers >= 0 && reply.size() != Read_Overhead + 2 * request.registers)
        return { Verdict::Wrong_Length };
    return { Verdict::Sound };
}

int64_t Earliest_Reply_Ns(int frame_bytes, int32_t baud, int char_bits)
{
    if (baud <= 0)
        return Fixed_Silence_Ns;
    const int64_t on_line = (int64_t(frame_bytes) * char_bits * 1'000'000'000 + baud - 1) / baud;
    return on_line + Silence_Ns(baud, char_bits);
}

// Open transactions are dropped without End, so they are neither counted nor reported; the baud
// rate and the callbacks stay.
void Reply_Check::Reset()
{
    current_ = {};
    earlier_ = {};
    owed_ = 0;
    totals_ = {};
    last_.reset();
}

void Reply_Check::Written(const QByteArray& frame, int64_t now_ns, int64_t waiting)
{
    // One overtaken transaction at a time: a third request ends the oldest.
    if (earlier_.open)
        End(earlier_);
    if (current_.open) {
        earlier_ = std::exchange(current_, {});
        earlier_until_ns_ = now_ns + Earliest_Reply_Ns(int(frame.size()), baud_, char_bits_);
    }
    owed_ = waiting;
    current_.open = true;
    current_.frame = frame;
    current_.request = Parse_Request(frame);
    current_.written_ns = now_ns;
    ++totals_.requests;
}

int Reply_Check::Take(Transaction& t, const char* bytes, int n, int64_t now_ns)
{
    // Bytes held as a possible echo that more bytes now follow in another
    // way (the transaction was overtaken): they begin its reply.
    if (!t.echo_held.isEmpty()) {
        t.echo_looked = true;
        const QByteArray held = std::exchange(t.echo_held, {});
        // What the reply had no room for is nobody's.
        totals_.unsolicited += held.size() - Take(t, held.constData(), int(held.size()), now_ns);
    }
    int i = 0;
    while (t.open && i < n) {
        const int expected = Expected_Length(t.request, t.reply);
        const int room = int(Max_Frame - t.reply.size());
        // The first three bytes may each change the expected length; after
        // them, bytes up to the end go in at once.
        const int take = std::min(room, expected > 0 && t.reply.size() >= Length_Known_After
            ? std::min(int(expected - t.reply.size()), n - i) : 1);
        if (take <= 0) {
            // Nothing more fits: the frame ends here, and the loop always
            // moves on.
            End(t);
            break;
        }
        t.reply.append(bytes + i, take);
        i += take;
        t.last_byte_ns = now_ns;
        if ((expected > 0 && t.reply.size() >= expected) || t.reply.size() >= Max_Frame)
            End(t);
    }
    return i;
}

void Reply_Check::Echo_Removed(int n)
{
    if (current_.open)
        current_.echo_removed += n;
}

int Reply_Check::Take_Echo(Transaction& t, const char* bytes, int n, int64_t now_ns)
{
    if (t.echo_looked || !t.reply.isEmpty() || t.request.registers < 0)
        return 0;
    int i = 0;
    while (i < n && t.echo_held.size() < t.frame.size() && bytes[i] == t.frame[t.echo_held.size()])
        t.echo_held.append(bytes[i++]);
    if (i > 0)
        t.last_byte_ns = now_ns;   // held bytes may yet be the reply's
    if (t.echo_held.size() == t.frame.size()) {
        t.echo_looked = true;
        t.echo_seen = true;
        totals_.echoed += t.echo_held.size();
        t.echo_held.clear();
    } else if (i < n) {
        // The reply itself began like the request: its bytes so far are its own.
        t.echo_looked = true;
        const QByteArray held = std::exchange(t.echo_held, {});
        totals_.unsolicited += held.size() - Take(t, held.constData(), int(held.size()), now_ns);
    }
    return i;
}

void Reply_Check::Read(const QByteArray& bytes, int64_t now_ns)
{
    const char* data = bytes.constData();
    const int n = int(bytes.size());
    QByteArray stray;
    int i = 0;
    while (i < n) {
        if (owed_ > 0) {
            // Bytes that came before the last write: the overtaken reply's,
            // or nobody's.
            const int k = int(std::min<int64_t>(owed_, n - i));
            const int took = earlier_.open ? Take(earlier_, data + i, k, now_ns) : 0;
            stray.append(data + i + took, k - took);
            owed_ -= k;
            i += k;
        } else if (earlier_.open) {
            i += Take(earlier_, data + i, n - i, now_ns);
        } else if (current_.open) {
            i += Take_Echo(current_, data + i, n - i, now_ns);
            if (current_.open && i < n)
                i += Take(current_, data + i, n - i, now_ns);
        } else {
            stray.append(data + i, n - i);
            i = n;
        }
    }
    totals_.unsolicited += stray.size();
    if (!stray.isEmpty() && Unsolicited)
        Unsolicited(stray, now_ns);
}

std::optional<int64_t> Reply_Check::Earlier_Deadline_Ns() const
{
    if (!earlier_.open)
        return std::nullopt;
    const int64_t timeout = earlier_.written_ns + Timeout_Ns;
    // Overtaken, a reply is cut at its silence even where its length is known:
    // the line now waits for the next one.
    if (earlier_.reply.isEmpty())
        return std::min(timeout, earlier_until_ns_);
    return std::min(timeout, std::max(earlier_until_ns_, earlier_.last_byte_ns + Silence_Ns(baud_, char_bits_)));
}

std::optional<int64_t> Reply_Check::Deadline_Ns() const
{
    if (const auto earlier = Earlier_Deadline_Ns())
        return earlier;
    if (!current_.open)
        return std::nullopt;
    const int64_t timeout = current_.written_ns + Timeout_Ns;
    if (!current_.reply.isEmpty() && Expected_Length(current_.request, current_.reply) < 0)
        return std::min(timeout, current_.last_byte_ns + Silence_Ns(baud_, char_bits_));
    return timeout;
}

void Reply_Check::Tick(int64_t now_ns)
{
    if (const auto due = Earlier_Deadline_Ns(); due && now_ns >= *due)
        End(earlier_);
    // current_ is not timed out while earlier_ is open, but one call can end both in turn.
    if (earlier_.open)
        return;
    if (const auto due = Deadline_Ns(); due && now_ns >= *due)
        End(current_);
}

void Reply_Check::End(Transaction& t)
{
    // Held as a possible echo, never followed: the reply as far as it came.
    t.reply += std::exchange(t.echo_held, {});
    Outcome o;
    o.judgement = Judge(t.request, t.reply);
    o.length = int(t.reply.size());
    if (!t.reply.isEmpty())
        o.response_ns = t.last_byte_ns - t.written_ns;
    o.request = t.frame;
    o.reply = t.reply;
    o.written_ns = t.written_ns;
    o.echo_removed = t.echo_removed;
    o.echo_seen = t.echo_seen;
    totals_.framed += t.reply.size();
    switch (o.judgement.verdict) {
    case Verdict::Sound: {
        const int64_t r = o.response_ns.value_or(0);
        totals_.min_ns = totals_.sound == 0 ? r : std::min(totals_.min_ns, r);
        totals_.max_ns = totals_.sound == 0 ? r : std::max(totals_.max_ns, r);
        totals_.sum_ns += r;
        ++totals_.sound;
        break;
    }
    case Verdict::Crc_Error: ++totals_.crc_errors; break;
    case Verdict::Exception: ++totals_.exceptions; break;
    case Verdict::Timeout:
    case Verdict::Incomplete: ++totals_.timeouts; break;
    case Verdict::Wrong_Unit:
    case Verdict::Wrong_Function:
    case Verdict::Wrong_Length: ++totals_.other_faults; break;
    }
    t = {};
    last_ = o;
    if (Ended)
        Ended(o);
}

} // namespace check
