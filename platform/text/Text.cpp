/*
 * Converts between texts and numbers, with two kinds of reading. The strict kind runs through
 * whole_number, which must use up the whole text and otherwise returns nothing. The lenient kind
 * runs through Leading_Number, which takes the number it finds at the start and falls back to 0;
 * Interval_From_Text rounds and limits its result. Field_Rule picks hexadecimal digits or strict
 * decimal by the length of the text. Parsing and printing ignore the locale.
 */
#include "platform/text/Text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

namespace platform::text {

namespace {

// s >= lo and s <= hi, comparing the whole text by UTF-16 code unit, where
// lo and hi are single characters: a longer text starting with hi is above hi.
bool in_char_range(const QString& s, char16_t lo, char16_t hi)
{
    if (s.isEmpty())
        return false;
    const char16_t c = s.front().unicode();
    // "85" is in '0'..'9' because 8 is below 9, but "95" is not: it starts with the upper limit
    // and goes on.
    return c >= lo && (c < hi || (c == hi && s.size() == 1));
}

bool is_blank(char16_t c)
{
    // A line feed is no blank here, so it makes whole_number fail, though Reader skips it.
    return c == u' ' || c == u'\t';
}

bool is_digit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// Decimal whole number with optional surrounding blanks and sign, within [lo, hi].
std::optional<int32_t> whole_number(const QString& s, int32_t lo, int32_t hi)
{
    const char16_t* p = QStringView(s).utf16();
    const char16_t* end = p + s.size();
    while (p < end && is_blank(*p))
        ++p;
    while (end > p && is_blank(end[-1]))
        --end;
    bool negative = false;
    if (p < end && (*p == u'+' || *p == u'-')) {
        negative = *p == u'-';
        ++p;
    }
    // Empty text, blanks alone and a lone sign end here.
    if (p == end)
        return std::nullopt;
    // Saturate so arbitrarily long digit runs cannot overflow.
    constexpr int64_t cap = int64_t{1} << 40;
    int64_t v = 0;
    for (; p < end; ++p) {
        if (!is_digit(*p))
            return std::nullopt;
        // Past the cap v stops growing, already beyond any int32_t limit and far from overflowing,
        // but the loop runs on so that a later non-digit still fails the text.
        if (v < cap)
            v = v * 10 + (*p - u'0');
    }
    if (negative)
        v = -v;
    if (v < lo || v > hi)
        return std::nullopt;
    return static_cast<int32_t>(v);
}

// Walks a text skipping the blanks, tabs and line feeds the interval reading ignores.
class Reader {
public:
    explicit Reader(const QString& s)
        : p_(QStringView(s).utf16()), end_(p_ + s.size())
    {
    }
    char16_t peek()
    {
        while (p_ < end_ && (*p_ == u' ' || *p_ == u'\t' || *p_ == u'\n'))
            ++p_;
        return p_ < end_ ? *p_ : u'\0';
    }
    // Call only after peek has returned a character; without that it could step over a blank or
    // beyond the end.
    void next() { ++p_; }
    const char16_t* mark() { peek(); return p_; }
    void reset(const char16_t* m) { p_ = m; }

private:
    const char16_t* p_;
    const char16_t* end_;
};

int hex_value(char16_t c)
{
    if (is_digit(c))
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

// "&H…" / "&O…" after the ampersand: 16-bit and 32-bit patterns read as signed.
double radix_number(Reader& r, int radix)
{
    // The value is built twice: exact for the 16-bit and 32-bit reinterpretation, wide for digit
    // runs too long for 64 bits.
    uint64_t exact = 0;
    double wide = 0;
    bool fits = true;
    bool any = false;
    for (;;) {
        const char16_t c = r.peek();
        const int d = hex_value(c);
        if (d < 0 || d >= radix)
            break;
        r.next();
        any = true;
        wide = wide * radix + d;
        if (exact > (std::numeric_limits<uint64_t>::max() - d) / radix)
            fits = false;
        else
            exact = exact * radix + d;
    }
    if (!any)
        return 0;
    if (!fits)
        return wide;
    // The value decides, not the number of digits: &HFFFF and &H0000FFFF both give -1, while
    // &H10000 gives 65536.
    if (exact <= 0xFFFF)
        return static_cast<int16_t>(static_cast<uint16_t>(exact));
    if (exact <= 0xFFFFFFFF)
        return static_cast<int32_t>(static_cast<uint32_t>(exact));
    return static_cast<double>(exact);
}

} // namespace

int16_t Str_Int(const QString& s)
{
    if (in_char_range(s, u'0', u'9'))
        return static_cast<int16_t>(s.front().unicode() - 48);
    // 55 is 'A' - 10, so "C" gives 67 - 55 = 12; 87 below does the same for small letters.
    if (in_char_range(s, u'A', u'F'))
        return static_cast<int16_t>(s.front().unicode() - 55);
    if (in_char_range(s, u'a', u'f'))
        return static_cast<int16_t>(s.front().unicode() - 87);
    return 0;
}

std::optional<uint8_t> Text_To_Byte(const QString& s)
{
    const auto v = whole_number(s, 0, 255);
    if (!v)
        return std::nullopt;
    return static_cast<uint8_t>(*v);
}

std::optional<int16_t> Text_To_Integer(const QString& s)
{
    const auto v = whole_number(s, -32768, 32767);
    if (!v)
        return std::nullopt;
    return static_cast<int16_t>(*v);
}

Field_Value Field_Rule(const QString& field_text)
{
    // Only the first two characters count, and a non-hexadecimal one adds 0, so this branch cannot
    // fail: "1F" gives 31 and "100" gives 16. A single character is read as decimal, so "A" yields
    // neither value.
    if (field_text.size() > 1) {
        const int v = 16 * Str_Int(field_text.left(1)) + Str_Int(field_text.mid(1, 1));
        return {static_cast<uint8_t>(v), static_cast<int16_t>(v)};
    }
    return {Text_To_Byte(field_text), Text_To_Integer(field_text)};
}

double Leading_Number(const QString& s)
{
    Reader r(s);
    if (r.peek() == u'&') {
        r.next();
        const char16_t c = r.peek();
        if (c == u'H' || c == u'h') {
            r.next();
            return radix_number(r, 16);
        }
        if (c == u'O' || c == u'o') {
            r.next();
            return radix_number(r, 8);
        }
        return 0;
    }

    // The number is copied here without its blanks, because from_chars would stop at one: "1
    // 2.5kg" is read as 12.5.
    std::string num;
    bool negative = false;
    if (r.peek() == u'+' || r.peek() == u'-') {
        negative = r.peek() == u'-';
        r.next();
    }
    // A plus is dropped, since from_chars does not accept one in front.
    if (negative)
        num += '-';

    int int_digits = 0;      // integer digits after leading zeros
    int lead_frac_zeros = 0; // zeros after the point before the first other digit
    bool nonzero = false;
    bool any_digit = false;
    while (is_digit(r.peek())) {
        const char16_t c = r.peek();
        if (c != u'0')
            nonzero = true;
        if (nonzero)
            ++int_digits;
        num += static_cast<char>(c);
        any_digit = true;
        r.next();
    }
    if (r.peek() == u'.') {
        r.next();
        num += '.';
        while (is_digit(r.peek())) {
            const char16_t c = r.peek();
            if (c != u'0')
                nonzero = true;
            else if (!nonzero)
                ++lead_frac_zeros;
            num += static_cast<char>(c);
            any_digit = true;
            r.next();
        }
    }
    if (!any_digit)
        return 0;

    int64_t exponent = 0;
    if (r.peek() == u'E' || r.peek() == u'e') {
        // An E without digits is not part of the number.
        const char16_t* before = r.mark();
        r.next();
        // Kept apart from num until a digit follows, so "5e+" still reads as 5.
        std::string exp_text = "e";
        bool exp_negative = false;
        if (r.peek() == u'+' || r.peek() == u'-') {
            exp_negative = r.peek() == u'-';
            exp_text += static_cast<char>(r.peek());
            r.next();
        }
        if (is_digit(r.peek())) {
            while (is_digit(r.peek())) {
                exp_text += static_cast<char>(r.peek());
                if (exponent < 1'000'000'000)
                    exponent = exponent * 10 + (r.peek() - u'0');
                r.next();
            }
            if (exp_negative)
                exponent = -exponent;
            num += exp_text;
        } else {
            r.reset(before);
        }
    }

    // The size estimate below needs a digit other than zero to start from.
    if (!nonzero)
        return negative ? -0.0 : 0.0;

    double v = 0;
    const auto res = std::from_chars(num.data(), num.data() + num.size(), v);
    if (res.ec == std::errc::result_out_of_range) {
        // Out of range is either past the largest double or below the smallest.
        const int64_t magnitude =
            (int_digits > 0 ? int_digits - 1 : -(lead_frac_zeros + 1)) + exponent;
        // magnitude is the power of ten of the first nonzero digit: 1e400 gives 0 + 400 and
        // becomes infinity, 0.001e-400 gives -3 - 400 and becomes 0.
        const double limit = magnitude >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
        return negative ? -limit : limit;
    }
    return v;
}

double Round_Half_Even(double v)
{
    if (!std::isfinite(v))
        return v;
    const double f = std::floor(v);
    const double diff = v - f;
    if (diff < 0.5)
        return f;
    if (diff > 0.5)
        return f + 1;
    // The floor is kept when it is even: 2.5 gives 2 and 3.5 gives 4. For -2.5 the floor is -3,
    // fmod gives -1, and the result is -2.
    return std::fmod(f, 2.0) == 0 ? f : f + 1;
}

std::optional<int32_t> Interval_From_Text(const QString& s)
{
    if (s.isEmpty())
        return std::nullopt;
    const double n = Leading_Number(s);
    // Infinity is refused here and minus infinity after rounding, so the final cast stays within
    // int32_t.
    if (n == 0 || !(n < 65500))
        return std::nullopt;
    const double r = Round_Half_Even(n);
    if (r < 0)
        return std::nullopt;
    return static_cast<int32_t>(r);
}

QString Byte_To_Hex(uint8_t b)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    if (b < 16)
        return QString(QLatin1Char(digits[b]));
    const char text[2] = {digits[b >> 4], digits[b & 0x0F]};
    return QString::fromLatin1(text, 2);
}

QString Byte_To_Text(uint8_t b)
{
    return QString::number(b);
}

QString Int_To_Text(int32_t v)
{
    return QString::number(v);
}

QString Float_To_Text(float v)
{
    // to_chars works on the exact binary value and ignores the locale.
    char buf[64];
    // The largest float needs 39 integer digits, so with sign, point and decimals the text is 44
    // characters at most and fits buf.
    const auto res = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v),
                                   std::chars_format::fixed, 3);
    const char* begin = buf;
    // -0.0004 prints as -0.000; the sign is skipped.
    if (buf[0] == '-' && std::string_view(buf, res.ptr - buf) == "-0.000")
        ++begin;
    return QString::fromLatin1(begin, res.ptr - begin);
}

} // namespace platform::text
