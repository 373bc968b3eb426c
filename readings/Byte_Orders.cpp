/*
 * Takes the first four data bytes of a reply, reads them as a float in four byte orders and turns
 * the results into one line of text. First_Value yields the bytes or nothing, Byte_Orders makes
 * the four floats, and the text functions format them in full or compact form. No state is kept
 * between calls, and a missing set of orders or a missing value has its own text.
 */
#include "readings/Byte_Orders.h"

#include "platform/text/Text.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace readings {

namespace {

constexpr int Data_Start = 3;   // unit, function, byte count

float Big_Endian(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    // Each byte is widened before the shift, as a plain uint8_t would become a signed int and a
    // high first byte would run into its sign bit.
    const uint32_t u = uint32_t(a) << 24 | uint32_t(b) << 16 | uint32_t(c) << 8 | d;
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

const QString None_Text = QStringLiteral("字节序：无");
const QString Line_Text = QStringLiteral("字节序：ABCD %1  CDAB %2  BADC %3  DCBA %4");
const QString Not_A_Number = QStringLiteral("—");

} // namespace

Orders Byte_Orders(const std::array<uint8_t, 4>& v)
{
    const auto [a, b, c, d] = v;
    // For the bytes 41 48 00 00 the first order gives 12.5, while the second reads 00 00 41 48, a
    // value so small that it shows as zero.
    return { Big_Endian(a, b, c, d), Big_Endian(c, d, a, b), Big_Endian(b, a, d, c), Big_Endian(d, c, b, a) };
}

std::optional<std::array<uint8_t, 4>> First_Value(const QByteArray& reply)
{
    // The size is tested first, so the count byte is read only when it exists. Seven bytes are the
    // least that hold a float.
    if (reply.size() < Data_Start + 4 || uint8_t(reply[2]) < 4)
        return std::nullopt;
    return std::array<uint8_t, 4> { uint8_t(reply[3]), uint8_t(reply[4]), uint8_t(reply[5]), uint8_t(reply[6]) };
}

QString Value_Text(float v)
{
    return std::isfinite(v) ? platform::text::Float_To_Text(v) : Not_A_Number;
}

QString Value_Text(const std::optional<float>& v)
{
    return v ? Value_Text(*v) : Not_A_Number;
}

QString Orders_Text(const std::optional<Orders>& o)
{
    if (!o)
        return None_Text;
    // One call with all four values fills the places in a single pass.
    return Line_Text.arg(Value_Text(o->abcd), Value_Text(o->cdab), Value_Text(o->badc), Value_Text(o->dcba));
}

QString Compact_Value_Text(float v)
{
    const QString fixed = Value_Text(v);
    // The dash for an infinity or a NaN is short enough to return here, so only finite values go
    // on to the exponent form.
    if (fixed.size() <= Compact_Width)
        return fixed;
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v), std::chars_format::scientific, 3);
    // to_chars writes no terminating zero, so the length is taken from the end pointer.
    return QString::fromLatin1(buf, res.ptr - buf);
}

QString Compact_Value_Text(const std::optional<float>& v)
{
    return v ? Compact_Value_Text(*v) : Not_A_Number;
}

QString Compact_Orders_Text(const std::optional<Orders>& o)
{
    if (!o)
        return None_Text;
    return Line_Text.arg(Compact_Value_Text(o->abcd), Compact_Value_Text(o->cdab), Compact_Value_Text(o->badc),
                         Compact_Value_Text(o->dcba));
}

} // namespace readings
