#include "check/Reply_Check.h"

#include "platform/text/Crc16.h"

#include <algorithm>

namespace check {

namespace {

constexpr int Bits_Per_Char = 11;   // as Modbus counts a character for its silences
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
    if (Is_Read(r.function) && frame.size() > 5)
        r.registers = uint8_t(frame[4]) << 8 | uint8_t(frame[5]);
    return r;
}

int64_t Silence_Ns(int32_t baud)
{
    if (baud > Fixed_Silence_Above || baud <= 0)
        return Fixed_Silence_Ns;
    // 3.5 characters, rounded up to the nanosecond.
    return (int64_t(35) * Bits_Per_Char * 1'000'000'000 + int64_t(baud) * 10 - 1) / (int64_t(baud) * 10);
}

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
    if (reply.size() < std::max(expected, Shortest_Frame))
        return { Verdict::Incomplete };
    if (!Crc_Right(reply))
        return { Verdict::Crc_Error };
    if (uint8_t(reply[0]) != request.unit)
        return { Verdict::Wrong_Unit };
    const uint8_t function = uint8_t(reply[1]);
    if ((function & ~Exception_Bit) != request.function)
        return { Verdict::Wrong_Function };
    if (function & Exception_Bit)
        return { Verdict::Exception, uint8_t(reply[2]) };
    if (request.registers >= 0 && reply.size() != Read_Overhead + 2 * request.registers)
        return { Verdict::Wrong_Length };
    return { Verdict::Sound };
}

void Reply_Check::Reset()
{
    open_ = false;
    reply_.clear();
    totals_ = {};
    last_.reset();
}

void Reply_Check::Written(const QByteArray& frame, int64_t now_ns)
{
    if (open_)
        End(reply_.isEmpty() ? std::nullopt : std::optional(last_byte_ns_));
    open_ = true;
    request_ = Parse_Request(frame);
    reply_.clear();
    written_ns_ = now_ns;
    ++totals_.requests;
}

void Reply_Check::Read(const QByteArray& bytes, int64_t now_ns)
{
    int i = 0;
    const int n = int(bytes.size());
    while (open_ && i < n) {
        const int expected = Expected_Length(request_, reply_);
        const int room = int(Max_Frame - reply_.size());
        // The first three bytes may each change the expected length; after
        // them, bytes up to the end go in at once.
        const int take = expected > 0 && reply_.size() >= Length_Known_After
            ? std::min(int(expected - reply_.size()), n - i) : 1;
        reply_.append(bytes.constData() + i, std::min(take, room));
        i += std::min(take, room);
        last_byte_ns_ = now_ns;
        if ((expected > 0 && reply_.size() >= expected) || reply_.size() >= Max_Frame)
            End(now_ns);
    }
    totals_.unsolicited += n - i;
}

std::optional<int64_t> Reply_Check::Deadline_Ns() const
{
    if (!open_)
        return std::nullopt;
    const int64_t timeout = written_ns_ + Timeout_Ns;
    if (!reply_.isEmpty() && Expected_Length(request_, reply_) < 0)
        return std::min(timeout, last_byte_ns_ + Silence_Ns(baud_));
    return timeout;
}

void Reply_Check::Tick(int64_t now_ns)
{
    const auto due = Deadline_Ns();
    if (!due || now_ns < *due)
        return;
    End(reply_.isEmpty() ? std::nullopt : std::optional(last_byte_ns_));
}

void Reply_Check::End(std::optional<int64_t> last_byte_ns)
{
    Outcome o;
    o.judgement = Judge(request_, reply_);
    o.length = int(reply_.size());
    if (last_byte_ns)
        o.response_ns = *last_byte_ns - written_ns_;
    totals_.framed += reply_.size();
    switch (o.judgement.verdict) {
    case Verdict::Sound: {
        const int64_t t = o.response_ns.value_or(0);
        totals_.min_ns = totals_.sound == 0 ? t : std::min(totals_.min_ns, t);
        totals_.max_ns = totals_.sound == 0 ? t : std::max(totals_.max_ns, t);
        totals_.sum_ns += t;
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
    last_ = o;
    open_ = false;
    reply_.clear();
}

} // namespace check
