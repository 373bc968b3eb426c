// The leading-number reading of the interval field, its rounding and the
// accepted interval.
#include "fuzz/Fuzz_Text.h"
#include "platform/text/Text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace txt = platform::text;

namespace {

bool Digit(char16_t c) { return c >= u'0' && c <= u'9'; }

int Hex_Digit(char16_t c, int radix)
{
    int d = -1;
    if (Digit(c))
        d = c - u'0';
    else if (c >= u'A' && c <= u'F')
        d = c - u'A' + 10;
    else if (c >= u'a' && c <= u'f')
        d = c - u'a' + 10;
    return d < radix ? d : -1;
}

// What the reading must give, where the forms are fixed: the decimal number
// at the start (read by strtod) once blanks, tabs and line feeds are gone,
// or an &H / &O number of up to 16 or 32 bits. Nothing for wider &H / &O.
std::optional<double> Expected(const QString& s)
{
    std::u16string t;
    for (QChar c : s)
        if (c != u' ' && c != u'\t' && c != u'\n')
            t += c.unicode();
    size_t i = 0;
    if (!t.empty() && t[0] == u'&') {
        if (t.size() < 2)
            return 0.0;
        int radix = 0;
        if (t[1] == u'H' || t[1] == u'h')
            radix = 16;
        else if (t[1] == u'O' || t[1] == u'o')
            radix = 8;
        else
            return 0.0;
        unsigned long long v = 0;
        int bits = 0;
        for (i = 2; i < t.size() && Hex_Digit(t[i], radix) >= 0; ++i) {
            v = v * unsigned(radix) + unsigned(Hex_Digit(t[i], radix));
            bits += radix == 16 ? 4 : 3;
            if (bits > 64)
                return std::nullopt;
        }
        if (v <= 0xFFFF)
            return double(int16_t(uint16_t(v)));
        if (v <= 0xFFFFFFFFull)
            return double(int32_t(uint32_t(v)));
        return std::nullopt;
    }
    std::string num;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
        num += char(t[i++]);
    bool any = false;
    while (i < t.size() && Digit(t[i])) {
        num += char(t[i++]);
        any = true;
    }
    if (i < t.size() && t[i] == u'.') {
        num += '.';
        ++i;
        while (i < t.size() && Digit(t[i])) {
            num += char(t[i++]);
            any = true;
        }
    }
    if (!any)
        return 0.0;
    if (i < t.size() && (t[i] == u'e' || t[i] == u'E')) {
        size_t j = i + 1;
        std::string e = "e";
        if (j < t.size() && (t[j] == u'+' || t[j] == u'-'))
            e += char(t[j++]);
        if (j < t.size() && Digit(t[j])) {
            while (j < t.size() && Digit(t[j]))
                e += char(t[j++]);
            num += e;
        }
    }
    return std::strtod(num.c_str(), nullptr);
}

bool Same_Number(double got, double want)
{
    if (got == want)
        return true;
    // Below the normal range the reading may flush to zero.
    return std::fabs(got) < 1e-300 && std::fabs(want) < 1e-300;
}

void Check_Rounding(double v)
{
    if (!std::isfinite(v))
        return;
    const double r = txt::Round_Half_Even(v);
    FUZZ_CHECK(std::isfinite(r) && r == std::floor(r), "Round_Half_Even(%.17g) = %.17g", v, r);
    const double d = std::fabs(r - v);
    FUZZ_CHECK(d <= 0.5, "Round_Half_Even(%.17g) = %.17g is too far", v, r);
    if (d == 0.5)
        FUZZ_CHECK(std::fmod(r, 2.0) == 0, "tie %.17g went to odd %.17g", v, r);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A first byte of 0xFE asks for the rounding of a raw double.
    if (size == 9 && data[0] == 0xFE) {
        double v;
        std::memcpy(&v, data + 1, sizeof v);
        Check_Rounding(v);
        return 0;
    }

    const QString s = Fuzz_Text(data, size);
    const double n = txt::Leading_Number(s);
    FUZZ_CHECK(!std::isnan(n), "Leading_Number gave NaN");
    if (const auto want = Expected(s))
        FUZZ_CHECK(Same_Number(n, *want), "Leading_Number gave %.17g, expected %.17g", n, *want);
    Check_Rounding(n);

    const auto interval = txt::Interval_From_Text(s);
    if (interval) {
        FUZZ_CHECK(*interval >= 0 && *interval <= 65500, "interval %d", *interval);
        FUZZ_CHECK(!s.isEmpty() && n != 0 && n < 65500, "interval %d from the number %.17g", *interval, n);
        FUZZ_CHECK(std::fabs(*interval - n) <= 0.5, "interval %d from the number %.17g", *interval, n);
    } else if (!s.isEmpty()) {
        FUZZ_CHECK(!(n > 0.5 && n < 65499.5), "no interval from the number %.17g", n);
    }
    return 0;
}
