/*
 * Pins down how typed text becomes numbers and how numbers become displayed text. Each group pairs
 * a row struct with a parameterized fixture, a test body and a table of rows, so a new case is
 * normally just a new row. The first groups go from text to value, with an empty optional standing
 * for text that is refused; the later ones cover rounding and the way back to text. The rows share
 * no state and can run in any order.
 */
#include "platform/text/Text.h"

#include "tests/support/Named_Row.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

using namespace platform::text;

namespace {

// Rows hold UTF-8 so that full-width digits and emoji can be written as plain byte escapes; this
// turns them into the QString the functions take.
QString q(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

// ---- Str_Int: whole-text comparison by character code ----

struct StrIntCase : Named_Row {
    // The first initializer of a row goes to the Named_Row base and the rest fill these fields in
    // order, so reordering fields means reordering each row.
    std::string text;
    int16_t value;
};

class StrIntTable : public ::testing::TestWithParam<StrIntCase> {};

TEST_P(StrIntTable, Value)
{
    EXPECT_EQ(Str_Int(q(GetParam().text)), GetParam().value);
}

// The whole text is compared with the bounds "0" to "9", "A" to "F" and "a" to "f", and the first
// character then gives the value. "5x" sorts before "9" and yields 5, while "9x" sorts after it
// and yields 0. Likewise "Bz" is below "F" and gives 11, but "Fz" is above and gives 0. Row names
// become part of the test names, so GoogleTest needs them unique within the table and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Digits, StrIntTable, ::testing::Values(
    StrIntCase{"Zero", "0", 0},
    StrIntCase{"Nine", "9", 9},
    StrIntCase{"UpperA", "A", 10},
    StrIntCase{"UpperF", "F", 15},
    StrIntCase{"LowerA", "a", 10},
    StrIntCase{"LowerF", "f", 15},
    StrIntCase{"UpperG", "G", 0},
    StrIntCase{"LowerG", "g", 0},
    StrIntCase{"SlashBelowZero", "/", 0},
    StrIntCase{"ColonAboveNine", ":", 0},
    StrIntCase{"AtBelowA", "@", 0},
    StrIntCase{"BacktickBelowLowerA", "`", 0},
    StrIntCase{"Minus", "-", 0},
    StrIntCase{"Blank", " ", 0},
    StrIntCase{"Empty", "", 0},
    StrIntCase{"FullWidthOne", "\xEF\xBC\x91", 0},
    StrIntCase{"EmojiSurrogatePair", "\xF0\x9F\x98\x80", 0},
    StrIntCase{"LongerTextBelowNine", "5x", 5},
    StrIntCase{"LongerTextAboveNine", "9x", 0},
    StrIntCase{"LongerTextAboveUpperF", "Fz", 0},
    StrIntCase{"LongerTextBelowUpperF", "Bz", 11},
    StrIntCase{"LongerTextAboveLowerF", "f0", 0},
    StrIntCase{"LongerTextBelowLowerF", "e9", 14}),
    Row_Name);

// ---- Field rule: two or more characters as hex, fewer as decimal ----

struct FieldCase : Named_Row {
    std::string text;
    // Empty when the text cannot be converted, which in this table happens together with an empty
    // member.
    std::optional<uint8_t> byte;
    std::optional<int16_t> member; // nullopt: reg_hi / reg_lo keep their value
};

class FieldRuleTable : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FieldRuleTable, ByteAndMember)
{
    // One call yields both results, so a row also shows that the byte and the member agree.
    const Field_Value v = Field_Rule(q(GetParam().text));
    EXPECT_EQ(v.byte, GetParam().byte);
    EXPECT_EQ(v.member, GetParam().member);
}

// With two or more characters the first two are hex digits and one that is not a hex digit counts
// as 0: "255" gives 0x25, which is 37, "7G" gives 7 * 16 + 0 = 0x70, and "G7" gives 0 * 16 + 7 =
// 7. A single character is read as decimal, so "A" is refused although "0A" gives 10.
INSTANTIATE_TEST_SUITE_P(RequestFields, FieldRuleTable, ::testing::Values(
    FieldCase{"SingleThree", "3", 3, 3},
    FieldCase{"SingleNine", "9", 9, 9},
    FieldCase{"SingleZero", "0", 0, 0},
    FieldCase{"ZeroThree", "03", 3, 3},
    FieldCase{"Ten", "10", 0x10, 0x10},
    FieldCase{"Fifty", "50", 0x50, 0x50},
    FieldCase{"UpperFF", "FF", 255, 255},
    FieldCase{"LowerFF", "ff", 255, 255},
    FieldCase{"OneLowerA", "1a", 0x1A, 0x1A},
    FieldCase{"ZeroUpperA", "0A", 10, 10},
    FieldCase{"ThirdCharacterIgnored", "100", 0x10, 0x10},
    FieldCase{"DecimalLookingByte", "255", 0x25, 0x25},
    FieldCase{"SevenG", "7G", 0x70, 0x70},
    FieldCase{"GSeven", "G7", 7, 7},
    FieldCase{"MinusCountsAsZero", "-1", 1, 1},
    FieldCase{"BlankThenFive", " 5", 5, 5},
    FieldCase{"FiveThenBlank", "5 ", 0x50, 0x50},
    FieldCase{"SingleLetterFails", "A", std::nullopt, std::nullopt},
    FieldCase{"OneBlankFails", " ", std::nullopt, std::nullopt},
    FieldCase{"EmptyFails", "", std::nullopt, std::nullopt}),
    Row_Name);

// ---- Text to byte / text to Integer ----

struct WholeCase : Named_Row {
    std::string text;
    // Empty outside 0 to 255 as well as for text that is not a number.
    std::optional<uint8_t> byte;
    // Covers -32768 to 32767, so a row can have an integer and no byte, as "256" does.
    std::optional<int16_t> integer;
};

class WholeNumberTable : public ::testing::TestWithParam<WholeCase> {};

TEST_P(WholeNumberTable, ByteAndInteger)
{
    // Both conversions get the same text, so a row shows where they differ: in range, not in the
    // spelling they accept.
    EXPECT_EQ(Text_To_Byte(q(GetParam().text)), GetParam().byte);
    EXPECT_EQ(Text_To_Integer(q(GetParam().text)), GetParam().integer);
}

// The whole text has to be one decimal number. Blanks and tabs around it and one leading sign are
// accepted, but a blank after the sign or between digits, a fraction, an exponent or a hex prefix
// is refused. A value out of range gives nothing instead of wrapping: "32768" must not come back
// as -32768, nor "256" as byte 0.
INSTANTIATE_TEST_SUITE_P(Decimal, WholeNumberTable, ::testing::Values(
    WholeCase{"Zero", "0", 0, 0},
    WholeCase{"Digit", "7", 7, 7},
    WholeCase{"CrcText", "196", 196, 196},
    WholeCase{"ByteMax", "255", 255, 255},
    WholeCase{"AboveByte", "256", std::nullopt, 256},
    WholeCase{"MinusOne", "-1", std::nullopt, -1},
    WholeCase{"MinusZero", "-0", 0, 0},
    WholeCase{"PlusSign", "+7", 7, 7},
    WholeCase{"LeadingZeros", "007", 7, 7},
    WholeCase{"IntegerMax", "32767", std::nullopt, 32767},
    WholeCase{"AboveInteger", "32768", std::nullopt, std::nullopt},
    WholeCase{"IntegerMin", "-32768", std::nullopt, -32768},
    WholeCase{"BelowInteger", "-32769", std::nullopt, std::nullopt},
    WholeCase{"HugeDigitRun", "99999999999999999999999999", std::nullopt, std::nullopt},
    WholeCase{"SurroundingBlanks", " 196 ", 196, 196},
    WholeCase{"SurroundingTabs", "\t12\t", 12, 12},
    WholeCase{"Empty", "", std::nullopt, std::nullopt},
    WholeCase{"OneBlank", " ", std::nullopt, std::nullopt},
    WholeCase{"OneTab", "\t", std::nullopt, std::nullopt},
    WholeCase{"Letter", "A", std::nullopt, std::nullopt},
    WholeCase{"SignAlone", "+", std::nullopt, std::nullopt},
    WholeCase{"MinusAlone", "-", std::nullopt, std::nullopt},
    WholeCase{"Punctuation", ",", std::nullopt, std::nullopt},
    WholeCase{"DoubleSign", "--1", std::nullopt, std::nullopt},
    WholeCase{"BlankAfterSign", "- 1", std::nullopt, std::nullopt},
    WholeCase{"BlankBetweenDigits", "1 2", std::nullopt, std::nullopt},
    WholeCase{"TrailingLetter", "12a", std::nullopt, std::nullopt},
    WholeCase{"Fraction", "1.0", std::nullopt, std::nullopt},
    WholeCase{"Exponent", "1e2", std::nullopt, std::nullopt},
    WholeCase{"HexPrefix", "0x10", std::nullopt, std::nullopt},
    WholeCase{"FullWidthDigit", "\xEF\xBC\x95", std::nullopt, std::nullopt}),
    Row_Name);

// ---- Leading-number reading and the auto-send interval ----

constexpr double inf = std::numeric_limits<double>::infinity();

struct IntervalCase : Named_Row {
    std::string text;
    // What Leading_Number reads before any bound or rounding is applied; 0 when the text holds no
    // number.
    double number;
    std::optional<int32_t> interval; // nullopt: interval left unchanged
};

class IntervalTable : public ::testing::TestWithParam<IntervalCase> {};

TEST_P(IntervalTable, NumberAndInterval)
{
    const QString text = q(GetParam().text);
    // Compared exactly, so infinities match themselves. Since -0.0 equals 0.0, the row for "-0"
    // says nothing about the sign of the zero.
    EXPECT_EQ(Leading_Number(text), GetParam().number);
    // The upper bound applies to the unrounded number: 65499.6 is below 65500, passes, and then
    // rounds to 65500. Zero is refused before rounding as well, so "0" leaves the interval
    // unchanged while "0.4" sets it to 0. The sign counts after rounding: -0.5 goes to 0 and is
    // accepted, -0.6 goes to -1 and is refused.
    EXPECT_EQ(Interval_From_Text(text), GetParam().interval);
}

// Reading stops at the first character that cannot continue the number, while blanks, tabs and
// line feeds are skipped even between digits; a carriage return ends it. Hex and octal values that
// fit 16 bits are signed, so &HFFFF and &O177777 are -1, but &H10000 is 65536. The same happens at
// 32 bits: &HFFFFFFFF is -1 and &H100000000 is 4294967296. An exponent without digits is dropped,
// so "5e+" is 5. Overflow gives infinity and underflow gives 0, and both leave the interval
// unchanged.
INSTANTIATE_TEST_SUITE_P(AutoSend, IntervalTable, ::testing::Values(
    IntervalCase{"Plain", "500", 500, 500},
    IntervalCase{"Default", "1000", 1000, 1000},
    IntervalCase{"Empty", "", 0, std::nullopt},
    IntervalCase{"Zero", "0", 0, std::nullopt},
    IntervalCase{"MinusZero", "-0", 0, std::nullopt},
    IntervalCase{"Bound", "65500", 65500, std::nullopt},
    IntervalCase{"BoundTestedBeforeRounding", "65499.6", 65499.6, 65500},
    IntervalCase{"TieJustBelowBound", "65499.5", 65499.5, 65500},
    IntervalCase{"RoundsDown", "65499.4", 65499.4, 65499},
    IntervalCase{"RoundsToZeroAccepted", "0.4", 0.4, 0},
    IntervalCase{"SmallNegativeRoundsToZero", "-0.4", -0.4, 0},
    IntervalCase{"NegativeTieRoundsToZero", "-0.5", -0.5, 0},
    IntervalCase{"NegativeRoundsBelowZero", "-0.6", -0.6, std::nullopt},
    IntervalCase{"Negative", "-100", -100, std::nullopt},
    IntervalCase{"PlusSign", "+42", 42, 42},
    IntervalCase{"NoNumber", "abc", 0, std::nullopt},
    IntervalCase{"BlankOnly", " ", 0, std::nullopt},
    IntervalCase{"SignOnly", "-", 0, std::nullopt},
    IntervalCase{"PointOnly", ".", 0, std::nullopt},
    IntervalCase{"FullWidthDigits", "\xEF\xBC\x91\xEF\xBC\x92", 0, std::nullopt},
    IntervalCase{"UnitAfterNumber", "750ms", 750, 750},
    IntervalCase{"BlanksBetweenDigits", "7 5 0", 750, 750},
    IntervalCase{"TabsAndLineFeeds", "\t2\n5\t0\n", 250, 250},
    IntervalCase{"BlankAfterSign", "- 100", -100, std::nullopt},
    IntervalCase{"CarriageReturnEndsNumber", "1\r0", 1, 1},
    IntervalCase{"Hex", "&H10", 16, 16},
    IntervalCase{"HexLowerCase", "&h1f", 31, 31},
    IntervalCase{"HexWithBlanks", "& H 1 0", 16, 16},
    IntervalCase{"HexStopsAtNonDigit", "&H1G", 1, 1},
    IntervalCase{"HexSixteenBitSigned", "&HFFFF", -1, std::nullopt},
    IntervalCase{"HexSixteenBitMin", "&H8000", -32768, std::nullopt},
    IntervalCase{"HexBeyondSixteenBits", "&H10000", 65536, std::nullopt},
    IntervalCase{"HexThirtyTwoBitSigned", "&HFFFFFFFF", -1, std::nullopt},
    IntervalCase{"HexWiderThanThirtyTwoBits", "&H100000000", 4294967296.0, std::nullopt},
    IntervalCase{"HexWithoutDigits", "&H", 0, std::nullopt},
    IntervalCase{"Octal", "&O17", 15, 15},
    IntervalCase{"OctalLowerCase", "&o777", 511, 511},
    IntervalCase{"OctalStopsAtEight", "&O78", 7, 7},
    IntervalCase{"OctalSixteenBitSigned", "&O177777", -1, std::nullopt},
    IntervalCase{"AmpersandAlone", "&", 0, std::nullopt},
    IntervalCase{"AmpersandOtherLetter", "&X10", 0, std::nullopt},
    IntervalCase{"Exponent", "5e2", 500, 500},
    IntervalCase{"ExponentUpperCaseSigned", "5E+2", 500, 500},
    IntervalCase{"NegativeExponent", "25e-1", 2.5, 2},
    IntervalCase{"ExponentWithoutDigits", "5e", 5, 5},
    IntervalCase{"ExponentSignWithoutDigits", "5e+", 5, 5},
    IntervalCase{"ExponentThenUnit", "1e3ms", 1000, 1000},
    IntervalCase{"FractionWithExponent", "0.0001e7", 1000, 1000},
    IntervalCase{"TooLarge", "1e400", inf, std::nullopt},
    IntervalCase{"TooLargeNegative", "-1e400", -inf, std::nullopt},
    IntervalCase{"HugeExponentDigits", "1e99999999999999999999", inf, std::nullopt},
    IntervalCase{"TooLargeDigitRun", "1" + std::string(400, '0'), inf, std::nullopt},
    IntervalCase{"TooSmall", "1e-400", 0, std::nullopt},
    IntervalCase{"TooSmallDigitRun", "0." + std::string(400, '0') + "1", 0, std::nullopt},
    IntervalCase{"ZeroWithHugeExponent", "0e99999", 0, std::nullopt},
    IntervalCase{"LeadingZeroRun", std::string(400, '0') + "7", 7, 7},
    IntervalCase{"CommaEndsNumber", "1,5", 1, 1},
    IntervalCase{"SecondPointEndsNumber", "1.2.3", 1.2, 1},
    IntervalCase{"FractionOnly", ".5", 0.5, 0},
    IntervalCase{"TieToEvenDown", "2.5", 2.5, 2},
    IntervalCase{"TieToEvenUp", "3.5", 3.5, 4},
    IntervalCase{"TieOneAndHalf", "1.5", 1.5, 2}),
    Row_Name);

// Rounding is tested apart from the interval text, so a wrong tie shows up here without any
// parsing involved.
struct RoundCase : Named_Row {
    double in;
    double out;
};

class RoundTable : public ::testing::TestWithParam<RoundCase> {};

TEST_P(RoundTable, HalfToEven)
{
    const double r = Round_Half_Even(GetParam().in);
    EXPECT_EQ(r, GetParam().out);
}

// The values beside 2.5 are its nearest doubles, so a tolerance around the half would fail them.
// 4503599627370497 is 2^52 + 1, where doubles have no fraction left: adding 0.5 and taking the
// floor would give 4503599627370498, so whole numbers must pass through untouched.
INSTANTIATE_TEST_SUITE_P(Values, RoundTable, ::testing::Values(
    RoundCase{"HalfToZero", 0.5, 0},
    RoundCase{"OneAndHalf", 1.5, 2},
    RoundCase{"TwoAndHalf", 2.5, 2},
    RoundCase{"NegativeTwoAndHalf", -2.5, -2},
    RoundCase{"NegativeThreeAndHalf", -3.5, -4},
    RoundCase{"JustBelowHalf", 2.4999999999999996, 2},
    RoundCase{"JustAboveHalf", 2.5000000000000004, 3},
    RoundCase{"LargeOddWhole", 4503599627370497.0, 4503599627370497.0},
    RoundCase{"Infinity", inf, inf},
    RoundCase{"NegativeInfinity", -inf, -inf}),
    Row_Name);

// ---- Byte and integer text forms ----

struct ByteFormCase : Named_Row {
    uint8_t byte;
    // Upper case and without a leading zero, so values below 16 have one character.
    const char* hex;
    const char* dec;
};

class ByteFormTable : public ::testing::TestWithParam<ByteFormCase> {};

TEST_P(ByteFormTable, HexAndDecimal)
{
    EXPECT_EQ(Byte_To_Hex(GetParam().byte), QString::fromLatin1(GetParam().hex));
    EXPECT_EQ(Byte_To_Text(GetParam().byte), QString::fromLatin1(GetParam().dec));
}

// 196 is 12 * 16 + 4, hence "C4". The short hex form is not made for Field_Rule to read back: 10
// is written "A", which Field_Rule refuses as a single letter.
INSTANTIATE_TEST_SUITE_P(Bytes, ByteFormTable, ::testing::Values(
    ByteFormCase{"Zero", 0, "0", "0"},
    ByteFormCase{"Nine", 9, "9", "9"},
    ByteFormCase{"Ten", 10, "A", "10"},
    ByteFormCase{"Fifteen", 15, "F", "15"},
    ByteFormCase{"Sixteen", 16, "10", "16"},
    ByteFormCase{"CrcLow", 196, "C4", "196"},
    ByteFormCase{"Max", 255, "FF", "255"}),
    Row_Name);

struct IntFormCase : Named_Row {
    int32_t value;
    const char* text;
};

class IntFormTable : public ::testing::TestWithParam<IntFormCase> {};

TEST_P(IntFormTable, Decimal)
{
    EXPECT_EQ(Int_To_Text(GetParam().value), QString::fromLatin1(GetParam().text));
}

// The smallest 32-bit value has no positive counterpart in 32 bits, so a conversion that negates
// first and then writes digits would overflow on LongMin.
INSTANTIATE_TEST_SUITE_P(Integers, IntFormTable, ::testing::Values(
    IntFormCase{"Zero", 0, "0"},
    IntFormCase{"MinusOne", -1, "-1"},
    IntFormCase{"CounterMax", 32767, "32767"},
    IntFormCase{"IntegerMin", -32768, "-32768"},
    IntFormCase{"LongMin", std::numeric_limits<int32_t>::min(), "-2147483648"},
    IntFormCase{"LongMax", std::numeric_limits<int32_t>::max(), "2147483647"}),
    Row_Name);

// ---- Float to text, pattern "0.000" ----

struct FloatCase : Named_Row {
    // Given as a bit pattern so that subnormals, minus zero and the largest values are exact and
    // do not depend on how a decimal literal is rounded.
    uint32_t bits; // as the four reply bytes read most significant first
    const char* text;
};

class FloatTable : public ::testing::TestWithParam<FloatCase> {};

TEST_P(FloatTable, ThreeDecimals)
{
    // Reinterprets the bits; a plain cast would turn 0x3F800000 into about 1065353216 instead of
    // 1.0.
    const float v = std::bit_cast<float>(GetParam().bits);
    EXPECT_EQ(Float_To_Text(v), QString::fromLatin1(GetParam().text));
}

// The exact binary value is rounded to three places, ties to even: 0.0625 is exactly halfway and
// becomes 0.062. A carry may reach the integer part, as 0.9996 gives 1.000. A negative value that
// rounds to zero loses its sign, so -0.0004 gives "0.000". Large values are written out in full,
// without an exponent.
INSTANTIATE_TEST_SUITE_P(Readings, FloatTable, ::testing::Values(
    FloatCase{"Zero", 0x00000000, "0.000"},
    FloatCase{"One", 0x3F800000, "1.000"},
    FloatCase{"Ten", 0x41200000, "10.000"},
    FloatCase{"MinusTen", 0xC1200000, "-10.000"},
    FloatCase{"Thousand", 0x447A0000, "1000.000"},
    FloatCase{"TwoThirds", 0x3F2AAAAB, "0.667"},
    FloatCase{"MinusTwoThirds", 0xBF2AAAAB, "-0.667"},
    FloatCase{"SmallestSubnormal", 0x00000001, "0.000"},
    FloatCase{"Subnormal1em40", std::bit_cast<uint32_t>(1e-40f), "0.000"},
    FloatCase{"MinusZero", 0x80000000, "0.000"},
    FloatCase{"NegativeRoundingToZero", std::bit_cast<uint32_t>(-0.0004f), "0.000"},
    // The float nearest 0.0005 lies just above it.
    FloatCase{"NearHalfThousandth", std::bit_cast<uint32_t>(0.0005f), "0.001"},
    // The float nearest 1.0005 lies just below it: the exact value is rounded.
    FloatCase{"ExactValueJustBelowHalf", std::bit_cast<uint32_t>(1.0005f), "1.000"},
    FloatCase{"ExactTieToEven", std::bit_cast<uint32_t>(0.0625f), "0.062"},
    FloatCase{"CarryIntoIntegerPart", std::bit_cast<uint32_t>(0.9996f), "1.000"},
    FloatCase{"NegativeCarry", std::bit_cast<uint32_t>(-0.9996f), "-1.000"},
    FloatCase{"TwelveAndHalf", std::bit_cast<uint32_t>(12.5f), "12.500"},
    FloatCase{"TwoToTheTwentyFour", 0x4B800000, "16777216.000"},
    FloatCase{"LargestFinite", 0x7F7FFFFF, "340282346638528859811704183484516925440.000"},
    FloatCase{"MostNegativeFinite", 0xFF7FFFFF, "-340282346638528859811704183484516925440.000"}),
    Row_Name);

} // namespace
