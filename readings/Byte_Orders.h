#pragma once
// A float of four bytes read in the four orders instruments use, for the
// operator whose manual does not say which.

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>

namespace readings {

// The bytes A B C D as they came on the line; ABCD is the order the window
// reads (big-endian), CDAB swaps the words, BADC the bytes of each word,
// DCBA both. ABCD stands for the window's reading, so it is left empty where
// the window has none (no conversion library, or a value it refused); the
// other three come from the bytes alone.
struct Orders {
    std::optional<float> abcd;
    float cdab = 0, badc = 0, dcba = 0;
};
Orders Byte_Orders(const std::array<uint8_t, 4>& bytes);

// The first value of a read reply (unit, function, count, then the data), if
// it carries one.
std::optional<std::array<uint8_t, 4>> First_Value(const QByteArray& reply);

// Three decimals, "—" for an infinity, a NaN or no value.
QString Value_Text(float v);
QString Value_Text(const std::optional<float>& v);

// "字节序：ABCD 12.500  CDAB 0.000  BADC …  DCBA …", or none yet.
QString Orders_Text(const std::optional<Orders>& orders);

// The same line for a narrow place: a value whose three decimals would take
// more than Compact_Width characters is written with an exponent and three
// decimals ("-1.887e+25"); a float holds no more digits than that anyway.
constexpr int Compact_Width = 12;
QString Compact_Value_Text(float v);
QString Compact_Value_Text(const std::optional<float>& v);
QString Compact_Orders_Text(const std::optional<Orders>& orders);

} // namespace readings
