#pragma once
// Number and text conversions of the platform: pure functions, no state.

#include <QString>
#include <cstdint>
#include <optional>

namespace platform::text {

// Value of one hexadecimal digit by character-code comparison of the whole
// text; anything that is not 0-9, A-F or a-f gives 0.
int16_t Str_Int(const QString& s);

// Decimal whole number 0..255; fails on empty text, non-numbers and out of range.
std::optional<uint8_t> Text_To_Byte(const QString& s);

// Decimal whole number -32768..32767; fails like Text_To_Byte.
std::optional<int16_t> Text_To_Integer(const QString& s);

// One request field turned into its frame byte and, for the start-register
// fields, the value stored in reg_hi / reg_lo. Either may be missing when
// the conversion fails.
struct Field_Value {
    std::optional<uint8_t> byte;
    std::optional<int16_t> member;
};
Field_Value Field_Rule(const QString& field_text);

// The number at the start of a text: blanks, tabs and line feeds are skipped
// anywhere; sign, digits, fraction, exponent; &H / &O whole numbers. A text
// with no number gives 0; a number too large to hold gives +/-infinity.
double Leading_Number(const QString& s);

// Round to the nearest whole number, a tie going to the even one.
double Round_Half_Even(double v);

// The auto-send interval a text asks for, or nothing when it must be left
// unchanged (empty, 0, 65500 or more, negative after rounding, no number).
std::optional<int32_t> Interval_From_Text(const QString& s);

// Byte as upper-case hexadecimal without leading zero: 0 -> "0", 255 -> "FF".
QString Byte_To_Hex(uint8_t b);

// Byte as decimal digits: "0" .. "255".
QString Byte_To_Text(uint8_t b);

// Integer as decimal digits with a leading minus for negatives.
QString Int_To_Text(int32_t v);

// A float with pattern "0.000": nearest multiple of 0.001, all integer digits,
// never an exponent; a negative value that rounds to zero shows "0.000".
QString Float_To_Text(float v);

} // namespace platform::text
