/*
 * Builds the question put to the checker process and judges its answer, giving a Chinese reason or
 * an empty string for a pass. Ask turns a fixed table of bit patterns into a Question, Line makes
 * the single line to send, and Verdict holds the transcript against that same Question, so one
 * Question must serve a whole exchange. Results travel and are compared as hex text and become
 * decimal numbers only in messages. InttoFloat_Wrong makes the same bitwise test on a float handed
 * to it directly and words its answer through the same helper.
 */
#include "platform/loader/Check_Answer.h"
#include "platform/loader/Reasons.h"

#include <sys/random.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace platform::loader {

namespace {

// Images in address order and the bit patterns they hold.
const struct {
    // 1 lies in memory as 00 00 80 3F, so it stands here as 0x0000803F while its bits are
    // 0x3F800000.
    uint32_t bytes;   // the four bytes, first in the high place
    uint32_t bits;
} Images[] = {
    {0x0000803Fu, 0x3F800000u},   // 1
    {0x000020C1u, 0xC1200000u},   // -10
    {0x00000000u, 0x00000000u},
    {0xCDCCCC3Du, 0x3DCCCCCDu},   // 0.1
    {0x01000000u, 0x00000001u},   // smallest subnormal
    {0xFFFF7F7Fu, 0x7F7FFFFFu},   // largest finite
};

// Padded to eight upper-case digits because Verdict compares text: the smallest subnormal must
// come back as 00000001, not as 1.
std::string Hex8(uint32_t v)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08X", unsigned(v));
    return text;
}

// "00 00 80 3F" from "0000803F" (or the first four of five bytes).
std::string Spaced(const std::string& hex)
{
    std::string out;
    // Stopping at eight digits leaves out the fifth byte of a FloattoInt result: 0000803FA5
    // becomes 00 00 80 3F.
    for (std::size_t i = 0; i + 1 < hex.size() && i < 8; i += 2)
        out += (out.empty() ? "" : " ") + hex.substr(i, 2);
    return out;
}

// Takes the digits as a bit pattern, not as a number: 3F800000 gives 1.
std::string Float_Text(const std::string& hex)
{
    const uint32_t bits = uint32_t(std::strtoul(hex.c_str(), nullptr, 16));
    float f;
    std::memcpy(&f, &bits, sizeof f);
    char text[32];
    // Nine significant digits tell any two finite floats apart, so a result one bit off does not
    // print like the expected one; 3DCCCCCD shows as 0.100000001.
    std::snprintf(text, sizeof text, "%.9g", double(f));
    return text;
}

std::string Fresh_Nonce()
{
    unsigned char bytes[16] {};
    std::size_t got = 0;
    while (got < sizeof bytes) {
        // One call may deliver fewer bytes than asked for or be interrupted by a signal, so the
        // loop asks for the rest; another error ends it.
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0)
            got += std::size_t(n);
        else if (n < 0 && errno != EINTR)
            break;
    }
    if (got < sizeof bytes) {
        // No randomness to be had: the clock still makes it unguessable
        // before the question is sent, which is all it is for.
        timespec t {};
        clock_gettime(CLOCK_REALTIME, &t);
        std::memcpy(bytes, &t, std::min(sizeof t, sizeof bytes));
    }
    std::string nonce;
    for (unsigned char b : bytes) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", b);
        nonce += two;
    }
    return nonce;
}

std::vector<std::string> Lines(const std::string& s)
{
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < s.size()) {
        const auto at = s.find('\n', from);
        if (at == std::string::npos)
            break;   // an unfinished line says nothing
        lines.push_back(s.substr(from, at - from));
        from = at + 1;
    }
    return lines;
}

bool Has_Line(const std::string& s, const std::string& line)
{
    for (const auto& l : Lines(s))
        if (l == line)
            return true;
    return false;
}

std::string Signal_Name(int sig)
{
    // Null for a number without an abbreviation; the name is then empty and Verdict prints the
    // number alone.
    const char* abbrev = sigabbrev_np(sig);
    return abbrev ? std::string("SIG") + abbrev : std::string();
}

std::string Not_Code(const std::string& symbol, const std::string& kind)
{
    if (kind == "object")
        return symbol + " 不是函数，而是数据对象";
    if (kind == "tls")
        return symbol + " 不是函数，而是线程局部变量";
    if (kind == "common")
        return symbol + " 不是函数，而是公共数据块";
    if (kind == "outside")
        return symbol + " 的地址不在任何已载入的库中";
    return symbol + " 不是函数";
}

// The two functions convert in opposite directions, so which side is shown as bytes and which as a
// decimal number depends on the symbol.
std::string Wrong(const std::string& symbol, const std::string& input, const std::string& expected,
                  const std::string& got)
{
    if (symbol == "InttoFloat")
        return symbol + " 的结果不对：输入 " + Spaced(input) + "，应得 " + Float_Text(expected) + "，实际得到 "
            + Float_Text(got);
    std::string text = symbol + " 的结果不对：输入 " + Float_Text(input) + "，应得 " + Spaced(expected)
        + "，实际得到 " + Spaced(got);
    // The texts are known to differ here, so equal length and equal first eight digits leave only
    // the fifth byte: 0000803F00 against 0000803FA5.
    if (got.size() == expected.size() && got.compare(0, 8, expected, 0, 8) == 0)
        text += "（还写到了第 5 个字节）";
    return text;
}

} // namespace

std::string InttoFloat_Wrong(const unsigned char* image, float got)
{
    uint32_t want = 0;
    std::memcpy(&want, image, sizeof want);
    uint32_t got_bits = 0;
    std::memcpy(&got_bits, &got, sizeof got_bits);
    // Compared as bits because == would let -0 pass for 0 and would refuse a NaN that is right.
    if (got_bits == want)
        return {};
    const uint32_t in_order = uint32_t(image[0]) << 24 | uint32_t(image[1]) << 16 | uint32_t(image[2]) << 8 | image[3];
    return Wrong("InttoFloat", Hex8(in_order), Hex8(want), Hex8(got_bits));
}

std::string Question::Line() const
{
    std::string line = nonce;
    for (const auto& i : inputs)
        line += "\t" + i;
    return line + "\n";
}

Question Ask(const std::string& symbol)
{
    Question q;
    q.nonce = Fresh_Nonce();
    for (const auto& image : Images) {
        if (symbol == "InttoFloat") {
            q.inputs.push_back(Hex8(image.bytes));
            q.expected.push_back(Hex8(image.bits));
        } else if (symbol == "FloattoInt") {
            // The bytes and the untouched fifth one.
            q.inputs.push_back(Hex8(image.bits));
            // For 1 the input is 3F800000 and the expected text 0000803FA5; a function that
            // changes the fifth byte fails the comparison.
            q.expected.push_back(Hex8(image.bytes) + "A5");
        }
    }
    return q;
}

std::string Verdict(const Exchange& x, const Question& q, const std::string& symbol)
{
    const bool calling = Has_Line(x.after, "calling");
    const std::string doing = calling ? "调用 " + symbol + " 时"
        : Has_Line(x.before, "loading") ? std::string("载入时")
                                        : std::string("检查时");
    // Must come before the signal test: a checker that ran out of time is killed and then reaped,
    // and would otherwise be reported as a crash.
    if (x.timed_out)
        return doing + "超过 " + std::to_string(Check_Limit_Ms / 1000) + " 秒没有结束，已中止";
    if (x.status_known && WIFSIGNALED(x.status)) {
        const int sig = WTERMSIG(x.status);
        const std::string name = Signal_Name(sig);
        return doing + "崩溃（信号 " + std::to_string(sig) + (name.empty() ? "" : " " + name) + "）";
    }
    // A lost exit status is not held against the library; the values and the nonce then decide.
    const bool ended_well = !x.status_known || (WIFEXITED(x.status) && WEXITSTATUS(x.status) == 0);
    if (x.asked) {
        std::size_t values = 0;
        bool done = false;
        for (const auto& line : Lines(x.after)) {
            const auto tab = line.find('\t');
            const std::string kind = line.substr(0, tab);
            const std::string rest = tab == std::string::npos ? std::string() : line.substr(tab + 1);
            if (kind == "nosym")
                return "库中没有函数 " + symbol;
            if (kind == "notfunc")
                return Not_Code(symbol, rest);
            if (kind == "value" && !done) {
                // A surplus value has nothing to be compared with, but it is still counted, so the
                // totals no longer agree and the answer fails.
                if (values < q.expected.size() && rest != q.expected[values])
                    return Wrong(symbol, q.inputs[values], q.expected[values], rest);
                ++values;
            }
            // The nonce is first sent with the question, so a closing line written without reading
            // that cannot match.
            if (kind == "done")
                done = rest == q.nonce;
        }
        if (done && values == q.expected.size() && ended_well)
            return {};
    } else {
        for (const auto& line : Lines(x.before)) {
            if (line.compare(0, 5, "open\t") == 0)
                return Load_Reason(line.substr(5));
        }
    }
    // Exit code 0 ends up here too when the answer was incomplete, for instance after five of six
    // values.
    if (x.status_known && WIFEXITED(x.status))
        return doing + "进程意外退出（退出码 " + std::to_string(WEXITSTATUS(x.status)) + "）";
    return "检查程序没有给出结果";
}

} // namespace platform::loader
