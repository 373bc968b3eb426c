// The request-field rule and the text-to-number conversions on any text.
#include "fuzz/Fuzz_Text.h"
#include "platform/text/Text.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace txt = platform::text;

namespace {

// The hexadecimal digit rule by whole-text comparison, as QString orders
// texts: by UTF-16 code unit, no locale.
int Expected_Str_Int(const QString& s)
{
    auto between = [&](const char* lo, const char* hi) {
        return !(s > QLatin1String(hi)) && !(s < QLatin1String(lo));
    };
    if (between("0", "9"))
        return s[0].unicode() - 48;
    if (between("A", "F"))
        return s[0].unicode() - 55;
    if (between("a", "f"))
        return s[0].unicode() - 87;
    return 0;
}

bool All_Ascii_Digits(const QString& s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (c.unicode() < u'0' || c.unicode() > u'9')
            return false;
    return true;
}

// Value of a run of ASCII digits, saturated well above any range tested.
long long Digits_Value(const QString& s)
{
    long long v = 0;
    for (QChar c : s) {
        v = v * 10 + (c.unicode() - u'0');
        if (v > 1'000'000)
            return 1'000'001;
    }
    return v;
}

void Check_Conversions(const QString& s)
{
    const auto b = txt::Text_To_Byte(s);
    const auto i = txt::Text_To_Integer(s);
    // A byte is an Integer in 0..255, and an Integer in 0..255 is a byte.
    if (b) {
        FUZZ_CHECK(i && *i == *b, "byte %d but Integer %s", *b, i ? std::to_string(*i).c_str() : "failed");
    }
    if (i && *i >= 0 && *i <= 255) {
        FUZZ_CHECK(b && *b == *i, "Integer %d but byte failed", *i);
    }
    // Whatever converts is a decimal number Qt reads the same way.
    if (i) {
        bool ok = false;
        const int q = s.toInt(&ok, 10);
        FUZZ_CHECK(ok && q == *i, "Integer %d from a text Qt reads as %s", *i, ok ? std::to_string(q).c_str() : "no number");
    }
    if (All_Ascii_Digits(s)) {
        const long long v = Digits_Value(s);
        FUZZ_CHECK(bool(i) == (v <= 32767), "digits %lld, Integer %s", v, i ? "converted" : "failed");
        FUZZ_CHECK(bool(b) == (v <= 255), "digits %lld, byte %s", v, b ? "converted" : "failed");
        if (i)
            FUZZ_CHECK(*i == v, "digits %lld read as %d", v, *i);
    }
    if (s.size() == 1) {
        const bool digit = s[0].unicode() >= u'0' && s[0].unicode() <= u'9';
        FUZZ_CHECK(bool(b) == digit && bool(i) == digit, "one character U+%04X", unsigned(s[0].unicode()));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString s = Fuzz_Text(data, size);

    const int si = txt::Str_Int(s);
    FUZZ_CHECK(si >= 0 && si <= 15, "Str_Int gave %d", si);
    FUZZ_CHECK(si == Expected_Str_Int(s), "Str_Int gave %d, expected %d", si, Expected_Str_Int(s));

    Check_Conversions(s);

    const txt::Field_Value f = txt::Field_Rule(s);
    if (s.size() > 1) {
        FUZZ_CHECK(f.byte && f.member, "a field of %d characters gave no value", int(s.size()));
        const int expected = 16 * Expected_Str_Int(s.left(1)) + Expected_Str_Int(s.mid(1, 1));
        FUZZ_CHECK(*f.byte == expected && *f.member == expected, "field byte %d member %d, expected %d",
                   *f.byte, *f.member, expected);
    } else {
        const auto b = txt::Text_To_Byte(s);
        const auto i = txt::Text_To_Integer(s);
        FUZZ_CHECK(f.byte == b && f.member == i, "short field disagrees with the conversions");
    }
    return 0;
}
