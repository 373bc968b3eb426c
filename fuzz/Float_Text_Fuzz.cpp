// Float to text ("0.000") over every four-byte pattern the readings let through.
#include "platform/text/Text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool Has_Pattern(const std::string& s)
{
    size_t i = 0;
    if (i < s.size() && s[i] == '-')
        ++i;
    const size_t digits = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        ++i;
    if (i == digits || i >= s.size() || s[i] != '.')
        return false;
    ++i;
    for (int k = 0; k < 3; ++k, ++i)
        if (i >= s.size() || s[i] < '0' || s[i] > '9')
            return false;
    return i == s.size();
}

[[noreturn]] void Fail(const char* what, const uint8_t* b, const std::string& got, const char* want)
{
    std::fprintf(stderr, "%s: bytes %02X %02X %02X %02X gave \"%s\" (printf: \"%s\")\n", what,
                 b[0], b[1], b[2], b[3], got.c_str(), want);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    // Reply order: most significant byte first; 127 and 255 are rejected
    // before any conversion.
    if (data[0] == 127 || data[0] == 255)
        return 0;
    const uint32_t bits = uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3];
    float v;
    std::memcpy(&v, &bits, sizeof v);

    const std::string got = platform::text::Float_To_Text(v).toStdString();

    // glibc's printf rounds the exact binary value too: the same digits,
    // except that a negative value rounding to zero loses its sign here.
    char want[64];
    std::snprintf(want, sizeof want, "%.3f", double(v));
    std::string expected = want;
    if (expected == "-0.000")
        expected = "0.000";

    if (!Has_Pattern(got))
        Fail("not of the form 0.000", data, got, want);
    if (got != expected)
        Fail("differs from printf", data, got, want);
    if (std::fabs(v) < 1e7) {
        const double back = std::strtod(got.c_str(), nullptr);
        // The slack covers only the binary error of reading the text back.
        if (std::fabs(back - double(v)) > 0.0005 + 1e-9)
            Fail("does not round-trip within 0.0005", data, got, want);
    }
    return 0;
}
