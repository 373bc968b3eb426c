// The check's rules as tables: framing, verdicts, times, counters, texts.
#include "check/Check_Text.h"
#include "check/Reply_Check.h"

#include "tests/support/Bytes.h"
#include "tests/support/Reference_Crc.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

using namespace check;

namespace {

// Gives eight bytes: the six listed, high byte of each pair first, and the two of the CRC. With
// function 6 the last argument is the value written, not a count, so 0x1234 goes out as 12 34.
QByteArray Request_Frame(int unit, int function, int reg, int count)
{
    return With_Crc(Bytes({ unit, function, reg >> 8, reg & 0xFF, count >> 8, count & 0xFF }));
}

// The reply to a read of `registers` registers, well formed.
QByteArray Read_Reply(int unit, int function, int registers)
{
    // The third byte counts data bytes, not registers, so a whole reply is 5 + 2 * registers bytes
    // long: 7, 9 and 11 for one, two and three registers. The lengths in the tables below rest on
    // this.
    QByteArray r = Bytes({ unit, function, 2 * registers });
    for (int i = 0; i < 2 * registers; ++i)
        r.append(char(0x40 + i));
    return With_Crc(r);
}

// Works on its own copy, so the caller's frame stays sound and can be used again. The frame must
// hold at least one byte.
QByteArray Bad_Crc(QByteArray frame)
{
    // Flipping one bit of the last CRC byte makes the CRC wrong for certain while unit, function,
    // byte count and length stay as they were, so nothing but the CRC can be at fault.
    frame[frame.size() - 1] = char(frame[frame.size() - 1] ^ 0x01);
    return frame;
}

// Times here are whole nanoseconds, so the edges of a silence can be tested one nanosecond apart
// without rounding.
constexpr int64_t Ms = 1'000'000;
constexpr int64_t Us = 1'000;

} // namespace

// 3.5 characters are 38.5 bits. At 9600 baud that is 4,010,416.67 ns and the row wants 4,010,417:
// a fraction is rounded up, so the silence is not declared early. 19200 still follows the formula;
// at 38400 it would give about 1.0 ms, but the fixed 1.75 ms holds.
TEST(Reply_Check_Rules, SilenceFollowsTheBaudRate)
{
    struct Row {
        int baud;
        int64_t ns;
    };
    // 3.5 characters of 11 bits; fixed above 19200.
    const Row rows[] = {
        { 300, 128'333'334 }, { 1200, 32'083'334 }, { 9600, 4'010'417 },
        { 19200, 2'005'209 }, { 38400, 1'750'000 }, { 115200, 1'750'000 },
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.baud);
        EXPECT_EQ(Silence_Ns(r.baud), r.ns);
    }
}

// The two parts are rounded up separately, which is why the rows write them as sums. At 19200 baud
// they add up to 6,588,543 ns, one more than rounding the exact total would give.
TEST(Reply_Check_Rules, EarliestReplyIsTheRequestOnTheLineAndItsSilence)
{
    struct Row {
        int bytes;
        int baud;
        int64_t ns;
    };
    // 8 characters of 11 bits, rounded up, then 3.5 characters.
    const Row rows[] = {
        { 8, 9600, 9'166'667 + 4'010'417 },
        { 8, 19200, 4'583'334 + 2'005'209 },
        { 8, 115200, 763'889 + 1'750'000 },
        { 17, 9600, 19'479'167 + 4'010'417 },
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.baud);
        EXPECT_EQ(Earliest_Reply_Ns(r.bytes, r.baud), r.ns);
    }
}

// Also fixes which fault wins when a reply has several: the CRC is judged before the unit, the
// unit before the function, and the function before the exception code. A reply that is too short
// is incomplete whatever its CRC.
TEST(Reply_Check_Rules, JudgeTellsEveryFaultApart)
{
    const Request read3 = Parse_Request(Request_Frame(3, 3, 0x10, 2));
    const Request read4 = Parse_Request(Request_Frame(0x11, 4, 0x10, 4));
    // The sound reply to this write is the request itself, so its row builds the same frame again.
    const Request write6 = Parse_Request(Request_Frame(3, 6, 0x10, 0x1234));
    struct Row {
        const char* what;
        Request request;
        QByteArray reply;
        const char* text;
    };
    // An exception carries the request's function plus 0x80, hence 0x83 for a read and 0x86 for
    // the write. Seven bytes get two different verdicts: a one-register reply is whole by its own
    // byte count and so has the wrong length, while a two-register reply cut to seven still
    // announces four data bytes and is incomplete.
    const Row rows[] = {
        { "sound read", read3, Read_Reply(3, 3, 2), "正常" },
        { "sound input read", read4, Read_Reply(0x11, 4, 4), "正常" },
        { "sound write echo", write6, Request_Frame(3, 6, 0x10, 0x1234), "正常" },
        { "bad CRC", read3, Bad_Crc(Read_Reply(3, 3, 2)), "CRC错误" },
        { "bad CRC beats a wrong unit", read3, Bad_Crc(Read_Reply(4, 3, 2)), "CRC错误" },
        { "exception 01", read3, With_Crc(Bytes({ 3, 0x83, 0x01 })), "异常 01 非法功能" },
        { "exception 02", read3, With_Crc(Bytes({ 3, 0x83, 0x02 })), "异常 02 非法数据地址" },
        { "exception 03", read3, With_Crc(Bytes({ 3, 0x83, 0x03 })), "异常 03 非法数据值" },
        { "exception 04", read3, With_Crc(Bytes({ 3, 0x83, 0x04 })), "异常 04 从站设备故障" },
        { "exception 05", read3, With_Crc(Bytes({ 3, 0x83, 0x05 })), "异常 05 确认" },
        { "exception 06", read3, With_Crc(Bytes({ 3, 0x83, 0x06 })), "异常 06 从站设备忙" },
        { "exception 08", read3, With_Crc(Bytes({ 3, 0x83, 0x08 })), "异常 08 存储奇偶性差错" },
        { "exception 0A", read3, With_Crc(Bytes({ 3, 0x83, 0x0A })), "异常 0A 网关路径不可用" },
        { "exception 0B", read3, With_Crc(Bytes({ 3, 0x83, 0x0B })), "异常 0B 网关目标设备无响应" },
        { "exception without a name", read3, With_Crc(Bytes({ 3, 0x83, 0x07 })), "异常 07" },
        { "exception FF without a name", write6, With_Crc(Bytes({ 3, 0x86, 0xFF })), "异常 FF" },
        { "exception with a bad CRC", read3, Bad_Crc(With_Crc(Bytes({ 3, 0x83, 0x02 }))), "CRC错误" },
        { "another unit", read3, Read_Reply(4, 3, 2), "地址不符" },
        { "another unit's exception", read3, With_Crc(Bytes({ 4, 0x83, 0x02 })), "地址不符" },
        { "another function", read3, Read_Reply(3, 4, 2), "功能码不符" },
        { "exception for another function", read3, With_Crc(Bytes({ 3, 0x84, 0x02 })), "功能码不符" },
        { "more registers than asked", read3, Read_Reply(3, 3, 3), "长度不符" },
        { "fewer registers than asked", read3, Read_Reply(3, 3, 1), "长度不符" },
        { "short read", read3, Read_Reply(3, 3, 2).left(7), "不完整" },
        { "one byte", read3, Bytes({ 3 }), "不完整" },
        { "short exception", read3, Bytes({ 3, 0x83, 0x02, 0x00 }), "不完整" },
        { "three bytes of an echo", write6, Bytes({ 3, 6, 0 }), "不完整" },
        { "nothing", read3, QByteArray(), "超时" },
    };
    for (const auto& r : rows) {
        // The rows share the same check line, so the trace is what names the failing one.
        SCOPED_TRACE(r.what);
        // As a std::string the text is compared with the row by content and is readable when the
        // check fails.
        EXPECT_EQ(Verdict_Text(Judge(r.request, r.reply)).toStdString(), r.text);
    }
}

// The result has three meanings: a positive number is the whole frame with its CRC, 0 means more
// bytes are needed to tell, and -1 means the bytes give no length, so that time has to end the
// reply.
TEST(Reply_Check_Rules, ExpectedLengthComesFromTheRequestAndTheFirstBytes)
{
    const Request read3 = Parse_Request(Request_Frame(3, 3, 0x10, 2));
    const Request write16 = Parse_Request(Request_Frame(3, 16, 0x10, 2));
    struct Row {
        const char* what;
        Request request;
        QByteArray so_far;
        int expected;
    };
    // For a read of two registers the function byte alone gives 5 + 2 * 2 = 9 from the request.
    // Once the reply's own byte count is there it takes over: 6 gives 5 + 6 = 11, so an oversized
    // reply is framed whole and can be judged by its length. Five is also the length of an
    // exception, for reads and writes alike.
    const Row rows[] = {
        { "read, nothing yet", read3, {}, 0 },
        { "read, unit only", read3, Bytes({ 3 }), 0 },
        { "read, function known", read3, Bytes({ 3, 3 }), 9 },
        { "read, byte count as asked", read3, Bytes({ 3, 3, 4 }), 9 },
        { "read, byte count of three registers", read3, Bytes({ 3, 3, 6 }), 11 },
        { "exception", read3, Bytes({ 3, 0x83 }), 5 },
        { "another function", read3, Bytes({ 3, 4 }), -1 },
        { "write, nothing yet", write16, {}, -1 },
        { "write, exception", write16, Bytes({ 3, 0x90 }), 5 },
        { "read of no registers", Parse_Request(Request_Frame(3, 3, 0, 0)), Bytes({ 3, 3 }), 5 },
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(Expected_Length(r.request, r.so_far), r.expected);
    }
}

// A script of writes, reads and ticks with the clock in hand, and what the
// last transaction and the counters are at its end.
struct Step {
    enum Kind { Write, Read, Tick } kind;
    // Counted from the start of the script, not from the step before. Steps are listed in time
    // order.
    int64_t at_ns;
    QByteArray bytes;
    int64_t waiting = 0;   // with a write: bytes already received, not yet read
};

struct Framing_Case {
    const char* what;
    int baud;
    std::vector<Step> steps;
    // After an overtaking write this speaks of the later request, while the verdict belongs to the
    // earlier one; so a row can have both a verdict and an open transaction.
    bool open_at_end;
    const char* verdict;     // of the last transaction ended, or null for none
    // This and the response time are compared only when a verdict is given.
    int length;
    // Runs from the transaction's own write to the last read that gave it bytes, not to the tick
    // that closed it.
    int64_t response_ns;     // -1: none
    int64_t unsolicited;
};

// Each case plays its steps into a new Reply_Check with times it makes up itself, so no real clock
// is involved and a result can be pinned to the nanosecond. Reads end by length, writes by silence
// or the five bytes of an exception, and both by the timeout.
TEST(Reply_Check_Framing, TransactionsEndWhereTheLineSays)
{
    const QByteArray req3 = Request_Frame(3, 3, 0x10, 2);
    const QByteArray reply = Read_Reply(3, 3, 2);
    const QByteArray req6 = Request_Frame(3, 6, 0x10, 7);
    // A write of one register is answered by repeating it, so the reply has the request's eight
    // bytes.
    const QByteArray echo = req6;
    // 9,166,667 + 4,010,417 = 13,177,084 ns. It holds for 8-byte requests at 9600 baud, so a case
    // at another rate that overtakes a request needs its own value.
    const int64_t Earliest = Earliest_Reply_Ns(8, 9600);
    // Take the overtaken reply cut at its silence: four bytes at 8 ms and two at 12 ms belong to
    // the first request, although the second was written at 10 ms. The tick at 23.18 ms is past
    // both the earliest second reply and the silence after 12 ms, so the first ends incomplete
    // with six bytes and a time of 12 ms. In the echo cases 4 ms gaps stay under the 4.01 ms
    // silence, while a 5 ms gap ends the reply at three bytes and leaves five unsolicited.
    const Framing_Case cases[] = {
        { "whole reply in one read", 9600,
          { { Step::Write, 0, req3 }, { Step::Read, 20 * Ms, reply } }, false, "正常", 9, 20 * Ms, 0 },
        { "reply split over three reads with long gaps: only its length ends it", 9600,
          { { Step::Write, 0, req3 }, { Step::Read, 10 * Ms, reply.left(2) }, { Step::Tick, 500 * Ms, {} },
            { Step::Read, 600 * Ms, reply.mid(2, 3) }, { Step::Read, 900 * Ms, reply.mid(5) } },
          false, "正常", 9, 900 * Ms, 0 },
        { "bytes after the reply are unsolicited", 9600,
          { { Step::Write, 0, req3 }, { Step::Read, 5 * Ms, reply + Bytes({ 1, 2 }) }, { Step::Read, 6 * Ms, Bytes({ 3 }) } },
          false, "正常", 9, 5 * Ms, 3 },
        { "bytes before any request are unsolicited", 9600,
          { { Step::Read, 0, Bytes({ 1, 2, 3, 4 }) } }, false, nullptr, 0, -1, 4 },
        { "a short reply waits for the timeout", 9600,
          { { Step::Write, 0, req3 }, { Step::Read, 5 * Ms, reply.left(6) }, { Step::Tick, 999 * Ms, {} } },
          true, nullptr, 0, -1, 0 },
        { "a short reply ends at the timeout", 9600,
          { { Step::Write, 0, req3 }, { Step::Read, 5 * Ms, reply.left(6) }, { Step::Tick, 1000 * Ms, {} } },
          false, "不完整", 6, 5 * Ms, 0 },
        { "no reply ends at the timeout", 9600,
          { { Step::Write, 0, req3 }, { Step::Tick, 1000 * Ms, {} } }, false, "超时", 0, -1, 0 },
        { "an overtaken silent transaction waits as long as the next reply cannot have begun", 9600,
          { { Step::Write, 0, req3 }, { Step::Write, 10 * Ms, req3 }, { Step::Tick, 10 * Ms + Earliest - 1, {} } },
          true, nullptr, 0, -1, 0 },
        { "then it ends without a reply", 9600,
          { { Step::Write, 0, req3 }, { Step::Write, 10 * Ms, req3 }, { Step::Tick, 10 * Ms + Earliest, {} } },
          true, "超时", 0, -1, 0 },
        { "an overtaken short reply ends at that time", 9600,
          { { Step::Write, 0, req3 }, { Step::Read, 4 * Ms, reply.left(3) }, { Step::Write, 10 * Ms, req3 },
            { Step::Tick, 10 * Ms + Earliest, {} } },
          true, "不完整", 3, 4 * Ms, 0 },
        { "a reply read just after the next write is the earlier request's", 9600,
          { { Step::Write, 0, req3 }, { Step::Write, 10 * Ms, req3 }, { Step::Read, 10 * Ms + 20 * Us, reply } },
          true, "正常", 9, 10 * Ms + 20 * Us, 0 },
        { "so is one that begins just before the next could have been answered", 9600,
          { { Step::Write, 0, req3 }, { Step::Write, 10 * Ms, req3 }, { Step::Read, 10 * Ms + Earliest - 1, reply } },
          true, "正常", 9, 10 * Ms + Earliest - 1, 0 },
        { "one that begins later is the next request's, timed from its write", 9600,
          { { Step::Write, 0, req3 }, { Step::Write, 10 * Ms, req3 }, { Step::Tick, 10 * Ms + Earliest, {} },
            { Step::Read, 10 * Ms + Earliest + 1 * Ms, reply } },
          false, "正常", 9, Earliest + 1 * Ms, 0 },
        { "after the earlier reply, the next one is the next request's", 9600,
          { { Step::Write, 0, req3 }, { Step::Write, 10 * Ms, req3 }, { Step::Read, 10 * Ms + 50 * Us, reply },
            { Step::Read, 12 * Ms, reply } },
          false, "正常", 9, 2 * Ms, 0 },
        { "an overtaken reply begun before the write keeps its rest", 9600,
          { { Step::Write, 0, req3 }, { Step::Read, 8 * Ms, reply.left(2) }, { Step::Write, 10 * Ms, req3 },
            { Step::Read, 11 * Ms, reply.mid(2) } },
          true, "正常", 9, 11 * Ms, 0 },
        { "an overtaken reply is cut at its silence once the next may answer", 9600,
          { { Step::Write, 0, req3 }, { Step::Read, 8 * Ms, reply.left(4) }, { Step::Write, 10 * Ms, req3 },
            { Step::Read, 12 * Ms, reply.mid(4, 2) }, { Step::Tick, 10 * Ms + Earliest, {} } },
          true, "不完整", 6, 12 * Ms, 0 },
        { "bytes waiting at a write are never its reply", 9600,
          { { Step::Write, 0, req3 }, { Step::Read, 2 * Ms, reply }, { Step::Write, 10 * Ms, req3, 2 },
            { Step::Read, 10 * Ms, Bytes({ 1, 2 }) }, { Step::Read, 11 * Ms, reply } },
          false, "正常", 9, 1 * Ms, 2 },
        { "bytes waiting at a write go to the overtaken reply as far as it takes them", 9600,
          { { Step::Write, 0, req3 }, { Step::Write, 10 * Ms, req3, 11 }, { Step::Read, 10 * Ms, reply + Bytes({ 1, 2 }) } },
          true, "正常", 9, 10 * Ms, 2 },
        { "a third request ends the oldest at once", 9600,
          { { Step::Write, 0, req3 }, { Step::Write, 10 * Ms, req3 }, { Step::Write, 12 * Ms, req3 } },
          true, "超时", 0, -1, 0 },
        { "an echo ends at the silence (9600)", 9600,
          { { Step::Write, 0, req6 }, { Step::Read, 10 * Ms, echo }, { Step::Tick, 10 * Ms + Silence_Ns(9600), {} } },
          false, "正常", 8, 10 * Ms, 0 },
        { "an echo is still open just before the silence", 9600,
          { { Step::Write, 0, req6 }, { Step::Read, 10 * Ms, echo }, { Step::Tick, 10 * Ms + Silence_Ns(9600) - 1, {} } },
          true, nullptr, 0, -1, 0 },
        { "gaps shorter than the silence keep an echo together (9600)", 9600,
          { { Step::Write, 0, req6 }, { Step::Read, 10 * Ms, echo.left(3) }, { Step::Tick, 14 * Ms, {} },
            { Step::Read, 14 * Ms, echo.mid(3, 2) }, { Step::Tick, 18 * Ms, {} }, { Step::Read, 18 * Ms, echo.mid(5) },
            { Step::Tick, 23 * Ms, {} } },
          false, "正常", 8, 18 * Ms, 0 },
        { "a gap longer than the silence splits an echo (9600)", 9600,
          { { Step::Write, 0, req6 }, { Step::Read, 10 * Ms, echo.left(3) }, { Step::Tick, 15 * Ms, {} },
            { Step::Read, 15 * Ms, echo.mid(3) } },
          false, "不完整", 3, 10 * Ms, 5 },
        { "1.75 ms above 19200: 1.7 ms keeps together", 115200,
          { { Step::Write, 0, req6 }, { Step::Read, 2 * Ms, echo.left(4) }, { Step::Tick, 2 * Ms + 1700 * Us, {} },
            { Step::Read, 2 * Ms + 1700 * Us, echo.mid(4) }, { Step::Tick, 2 * Ms + 3450 * Us, {} } },
          false, "正常", 8, 2 * Ms + 1700 * Us, 0 },
        { "1.75 ms above 19200: 1.8 ms splits", 38400,
          { { Step::Write, 0, req6 }, { Step::Read, 2 * Ms, echo.left(3) }, { Step::Tick, 2 * Ms + 1800 * Us, {} },
            { Step::Read, 2 * Ms + 1800 * Us, echo.mid(3) } },
          false, "不完整", 3, 2 * Ms, 5 },
        { "an exception to a write ends at five bytes", 9600,
          { { Step::Write, 0, req6 }, { Step::Read, 3 * Ms, With_Crc(Bytes({ 3, 0x86, 2 })) + Bytes({ 9 }) } },
          false, "异常 02 非法数据地址", 5, 3 * Ms, 1 },
        { "a line that never falls silent is cut at 256 bytes", 9600,
          { { Step::Write, 0, req6 }, { Step::Read, 1 * Ms, QByteArray(300, char(0x55)) } },
          false, "CRC错误", 256, 1 * Ms, 44 },
        { "a byte count of three registers frames eleven bytes", 9600,
          { { Step::Write, 0, req3 }, { Step::Read, 7 * Ms, Read_Reply(3, 3, 3) } }, false, "长度不符", 11, 7 * Ms, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new object for each case keeps counters and the last outcome from leaking into the
        // next.
        Reply_Check check;
        // Must come before the first step, since the silence and the earliest reply depend on the
        // rate.
        check.Set_Baud(c.baud);
        for (const auto& s : c.steps) {
            switch (s.kind) {
            case Step::Write: check.Written(s.bytes, s.at_ns, s.waiting); break;
            case Step::Read: check.Read(s.bytes, s.at_ns); break;
            case Step::Tick: check.Tick(s.at_ns); break;
            }
        }
        EXPECT_EQ(check.Open(), c.open_at_end);
        // Stands before the branch on the verdict so that cases with no ended transaction have
        // their stray bytes checked too.
        EXPECT_EQ(check.Totals().unsolicited, c.unsolicited);
        if (!c.verdict) {
            EXPECT_FALSE(check.Last().has_value());
            continue;
        }
        // Has to be an ASSERT, because the lines below dereference the optional. When it fails it
        // leaves the whole test, and the cases after this one do not run.
        ASSERT_TRUE(check.Last().has_value());
        EXPECT_EQ(Verdict_Text(check.Last()->judgement).toStdString(), c.verdict);
        EXPECT_EQ(check.Last()->length, c.length);
        // -1 stands for no time at all, which is different from a time of zero, so the optional
        // itself must be empty.
        if (c.response_ns < 0)
            EXPECT_FALSE(check.Last()->response_ns.has_value());
        else
            EXPECT_EQ(check.Last()->response_ns, c.response_ns);
    }
}

// The deadline is the moment at which a tick would next have something to end. It is empty when no
// transaction is open.
TEST(Reply_Check_Framing, DeadlineIsTheTimeoutOrTheSilence)
{
    Reply_Check check;
    EXPECT_FALSE(check.Deadline_Ns());
    check.Written(Request_Frame(3, 3, 0, 2), 100 * Ms);
    EXPECT_EQ(check.Deadline_Ns(), 1100 * Ms);
    check.Read(Bytes({ 3, 3, 4 }), 110 * Ms);
    EXPECT_EQ(check.Deadline_Ns(), 1100 * Ms);   // a read waits for its length
    // Three bytes and these six make the nine a two-register read expects, so the transaction ends
    // inside this read and takes its deadline with it.
    check.Read(Bytes({ 0, 0, 0, 0, 0, 0 }), 120 * Ms);
    EXPECT_FALSE(check.Deadline_Ns());
    check.Written(Request_Frame(3, 6, 0, 2), 200 * Ms);
    check.Read(Bytes({ 3, 6 }), 210 * Ms);
    // No rate was set on this object, so this also pins 9600 baud as the default.
    EXPECT_EQ(check.Deadline_Ns(), 210 * Ms + Silence_Ns(9600));
    // The silence ran out at about 214 ms, but no tick came to act on it, so this byte still joins
    // the reply. Its own silence would last until 1203 ms; the timeout, 1000 ms after the write at
    // 200 ms, comes first.
    check.Read(Bytes({ 0 }), 1199 * Ms);
    EXPECT_EQ(check.Deadline_Ns(), 1200 * Ms);   // the timeout caps the silence
}

TEST(Reply_Check_Counters, CountEveryVerdictAndTimeSoundReplies)
{
    const QByteArray req = Request_Frame(3, 3, 0x10, 2);
    const QByteArray reply = Read_Reply(3, 3, 2);
    Reply_Check check;
    int64_t t = 0;
    // One request with its answer, closed before the next begins. The clock moves 2000 ms, well
    // past the timeout, and the tick then ends whatever is still open; without it a short answer
    // would be overtaken by the next write and framed by other rules.
    auto exchange = [&](const QByteArray& answer, int64_t after_ns) {
        check.Written(req, t);
        // An empty answer stands for a device that says nothing, so no read is reported.
        if (!answer.isEmpty())
            check.Read(answer, t + after_ns);
        t += 2000 * Ms;
        check.Tick(t);
    };
    // The slowest reply is in the middle, so a maximum that merely kept the latest time would be
    // found out.
    exchange(reply, 12 * Ms);
    exchange(reply, 30 * Ms);
    exchange(reply, 21 * Ms);
    exchange(Bad_Crc(reply), 5 * Ms);
    exchange(With_Crc(Bytes({ 3, 0x83, 2 })), 5 * Ms);
    exchange(With_Crc(Bytes({ 3, 0x83, 7 })), 5 * Ms);
    exchange({}, 0);
    // Four of nine bytes are incomplete, and that verdict shares a counter with the timeout above:
    // together they make the 2 wanted below.
    exchange(reply.left(4), 5 * Ms);
    // Wrong unit, wrong function and wrong length have no counters of their own; these three
    // exchanges make up other_faults.
    exchange(Read_Reply(9, 3, 2), 5 * Ms);
    exchange(Read_Reply(3, 4, 2), 5 * Ms);
    exchange(Read_Reply(3, 3, 1), 5 * Ms);
    // The last exchange has been closed, so these two bytes belong to no request. They count as
    // unsolicited and leave the last outcome alone.
    check.Read(Bytes({ 1, 2 }), t);
    Counters want;
    want.requests = 11;
    want.sound = 3;
    want.crc_errors = 1;
    want.exceptions = 2;
    want.timeouts = 2;
    want.other_faults = 3;
    want.unsolicited = 2;
    // One term for each exchange in order, with the three sound ones taken together: 75 bytes.
    // Faulty and incomplete replies count with the bytes they had; the two stray bytes do not.
    want.framed = 3 * 9 + 9 + 5 + 5 + 0 + 4 + 9 + 9 + 7;
    // Times come from the sound replies only. The faulty ones took 5 ms and would otherwise have
    // become the minimum; 12 + 30 + 21 gives the sum of 63, and the text below shows 63 / 3 = 21.0
    // as the mean.
    want.min_ns = 12 * Ms;
    want.max_ns = 30 * Ms;
    want.sum_ns = 63 * Ms;
    EXPECT_EQ(check.Totals(), want);
    EXPECT_EQ(Line_Text(check.Last(), check.Totals()).toStdString(),
              "上次：长度不符，7 字节，5.0 ms\n"
              "正常响应时间：最小 12.0 ms，平均 21.0 ms，最大 30.0 ms\n"
              "请求 11  正常 3  CRC错误 1  异常 2  超时/不完整 2  其他错误 3  未请求字节 2");

    // Resetting has to clear the last outcome along with the counters, or the text would go on
    // showing a reply that the counters no longer include.
    check.Reset();
    EXPECT_EQ(check.Totals(), Counters {});
    EXPECT_FALSE(check.Last());
    EXPECT_FALSE(check.Open());
    EXPECT_EQ(Line_Text(check.Last(), check.Totals()).toStdString(),
              "上次：无\n正常响应时间：无\n请求 0  正常 0  CRC错误 0  异常 0  超时/不完整 0  其他错误 0  未请求字节 0");
}

TEST(Reply_Check_Text, TimesHaveOneDecimalAndTimeoutsNone)
{
    struct Row {
        int64_t ns;
        const char* text;
    };
    // Rows sit on both sides of the rounding edge: half a tenth goes up, so 50,000 ns shows 0.1
    // and 49,999 ns shows 0.0. 999.96 ms has to carry into a fourth digit.
    const Row rows[] = {
        { 0, "0.0" }, { 49'999, "0.0" }, { 50'000, "0.1" }, { 12'340'000, "12.3" },
        { 12'350'000, "12.4" }, { 999'960'000, "1000.0" },
    };
    for (const auto& r : rows)
        EXPECT_EQ(Ms_Text(r.ns).toStdString(), r.text) << r.ns;

    const Counters none;
    const Outcome timeout { { Verdict::Timeout }, 0, std::nullopt, {}, {}, 0 };
    // Only the first line describes the last transaction; the others come from the counters, which
    // are empty here. With no bytes and no time, the verdict stands alone.
    EXPECT_EQ(Line_Text(timeout, none).section(QLatin1Char('\n'), 0, 0).toStdString(), "上次：超时");
    const Outcome exception { { Verdict::Exception, 0x0B }, 5, 3'460'000, {}, {}, 0 };
    // Pins three things at once: the code as two hex digits, the length, and 3.46 ms rounded to
    // 3.5.
    EXPECT_EQ(Line_Text(exception, none).section(QLatin1Char('\n'), 0, 0).toStdString(),
              "上次：异常 0B 网关目标设备无响应，5 字节，3.5 ms");
}

// Bytes that begin like the request are held until they prove to be its
// echo or the reply: either way every byte is counted once, and a reply cut
// short keeps the time its bytes came.
TEST(Reply_Check_Counters, BytesHeldAsAnEchoAreCountedOnceAndKeepTheirTime)
{
    const QByteArray req = Request_Frame(3, 3, 0x10, 2);
    Reply_Check check;
    check.Written(req, 0);
    // Request and reply share their first two bytes, 03 03. The third is 00 here, the high byte of
    // register 0x0010, where a sound reply would have its byte count of 04.
    check.Read(req.left(3), 5 * Ms);
    check.Tick(Timeout_Ns);
    ASSERT_TRUE(check.Last());
    EXPECT_EQ(check.Last()->length, 3);
    ASSERT_TRUE(check.Last()->response_ns);
    // The held bytes keep the 5 ms at which they were read, not the time of the tick that gave up
    // on them.
    EXPECT_EQ(*check.Last()->response_ns, 5 * Ms);
    EXPECT_EQ(check.Totals().framed, 3);

    // The whole request came back, then its reply.
    check.Reset();
    check.Written(req, 0);
    // Echo and reply arrive in one read of 17 bytes, so the split must come from the content:
    // eight bytes go to echoed and nine to framed, and the verdict rests on the nine alone.
    check.Read(req + Read_Reply(3, 3, 2), 20 * Ms);
    ASSERT_TRUE(check.Last());
    EXPECT_EQ(check.Last()->judgement.verdict, Verdict::Sound);
    EXPECT_TRUE(check.Last()->echo_seen);
    EXPECT_EQ(check.Totals().echoed, req.size());
    EXPECT_EQ(check.Totals().framed, 9);

    // A read of no register is answered in five bytes: what was held beyond
    // them came after the reply.
    const QByteArray none = Request_Frame(3, 3, 0x10, 0);
    check.Reset();
    check.Written(none, 0);
    // Seven bytes match the request and the eighth does not, so the echo is disproved only at its
    // last byte. By then more is held than the five bytes the reply can take.
    check.Read(none.left(7) + Bytes({ 0x55 }), 20 * Ms);
    const Counters& t = check.Totals();
    EXPECT_FALSE(check.Open());
    // The sum is what matters: each of the eight bytes read has to land in one counter, none lost
    // and none counted twice.
    EXPECT_EQ(t.framed + t.unsolicited + t.echoed, 8);
}
