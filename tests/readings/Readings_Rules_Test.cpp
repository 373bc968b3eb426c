// The readings' pure rules as tables: the byte orders, the record's text,
// the trend's range and description.
#include "readings/Byte_Orders.h"
#include "readings/Record_Format.h"
#include "readings/Trend_Data.h"

#include "tests/support/Bytes.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>

using namespace readings;

namespace {

// The text must give at least four bytes, since the indexing does not check; they keep the order
// in which they are written.
std::array<uint8_t, 4> Four(const char* hex)
{
    const QByteArray b = Hex(hex);
    return { uint8_t(b[0]), uint8_t(b[1]), uint8_t(b[2]), uint8_t(b[3]) };
}

} // namespace

// Reads the same four bytes in each order and compares the printed values. For 00 00 41 48, CDAB
// swaps the registers to 0x41480000, which is 12.5, and DCBA reverses all the bytes to 0x48410000,
// which is 197632. ABCD and BADC give numbers so small that three decimals show 0.000.
TEST(Byte_Orders, KnownPatternsInAllFourOrders)
{
    struct Row {
        const char* bytes;
        const char* abcd;
        const char* cdab;
        const char* badc;
        const char* dcba;
    };
    // Infinities and NaNs are expected as a dash, but only in the order that yields them: 7F C0 00
    // 00 is a NaN as ABCD, yet BADC makes it 0xC07F0000, an ordinary -3.984.
    const Row rows[] = {
        { "00 00 41 48", "0.000", "12.500", "0.000", "197632.000" },
        { "48 41 00 00", "197632.000", "0.000", "12.500", "0.000" },
        { "41 48 00 00", "12.500", "0.000", "197632.000", "0.000" },
        { "C2 F6 E9 79", "-123.456", "-18871450380047594263937024.000",
          "-1972223090389969210247799220731904.000", "151851251383080114456673727006375936.000" },
        { "7F 80 00 00", "—", "0.000", "0.000", "0.000" },   // +inf as ABCD
        { "00 00 FF 80", "0.000", "—", "0.000", "0.000" },   // -inf as CDAB
        { "7F C0 00 00", "—", "0.000", "-3.984", "0.000" },  // a NaN as ABCD
        { "00 00 00 00", "0.000", "0.000", "0.000", "0.000" },
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.bytes);
        const Orders o = Byte_Orders(Four(r.bytes));
        EXPECT_EQ(Value_Text(o.abcd).toStdString(), r.abcd);
        EXPECT_EQ(Value_Text(o.cdab).toStdString(), r.cdab);
        EXPECT_EQ(Value_Text(o.badc).toStdString(), r.badc);
        EXPECT_EQ(Value_Text(o.dcba).toStdString(), r.dcba);
    }
    EXPECT_EQ(Orders_Text(Byte_Orders(Four("00 00 41 48"))).toStdString(),
              "字节序：ABCD 0.000  CDAB 12.500  BADC 0.000  DCBA 197632.000");
    EXPECT_EQ(Orders_Text(std::nullopt).toStdString(), "字节序：无");
    // Without the window's reading ABCD has none; the bytes' other orders stay.
    for (const char* bytes : { "00 00 41 48", "C2 F6 E9 79" }) {
        SCOPED_TRACE(bytes);
        // Only ABCD is cleared, and the untouched copy supplies the expected text for the other
        // three.
        Orders o = Byte_Orders(Four(bytes));
        const Orders whole = o;
        o.abcd.reset();
        for (const auto& [text, of] : { std::pair { Orders_Text(o), Orders_Text(whole) },
                                        std::pair { Compact_Orders_Text(o), Compact_Orders_Text(whole) } }) {
            EXPECT_TRUE(text.startsWith(QStringLiteral("字节序：ABCD —  CDAB "))) << text.toStdString();
            // Fields are parted by two spaces, so section 1 onwards is everything from CDAB to the
            // end; it must not change when ABCD turns into a dash.
            EXPECT_EQ(text.section(QStringLiteral("  "), 1), of.section(QStringLiteral("  "), 1));
        }
    }
}

// The limit is on the length of the fixed text, not on the size of the number. Up to twelve
// characters stay fixed; 123456789.0f would need nine digits, the point and three decimals,
// thirteen in all, and so gets an exponent. 1e-30 stays 0.000 because that text is short, even
// though its digits are lost.
TEST(Byte_Orders, TheCompactLineWritesOnlyLongValuesWithAnExponent)
{
    const struct {
        float v;
        const char* text;
    } rows[] = {
        { 12.5f, "12.500" },
        { -1234567.0f, "-1234567.000" },   // twelve characters: still fixed
        { 12345678.0f, "12345678.000" },   // twelve too
        { 123456789.0f, "1.235e+08" },
        { -1.8871450e25f, "-1.887e+25" },
        { -3.4028235e38f, "-3.403e+38" },
        { 1e-30f, "0.000" },
        { INFINITY, "—" },
        { NAN, "—" },
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(Compact_Value_Text(r.v).toStdString(), r.text);
    }
    // The same bytes as in the table of the first test, where CDAB and the two orders after it run
    // far past twelve characters; -123.456 fits and stays as it is.
    EXPECT_EQ(Compact_Orders_Text(Byte_Orders(Four("C2 F6 E9 79"))).toStdString(),
              "字节序：ABCD -123.456  CDAB -1.887e+25  BADC -1.972e+33  DCBA 1.519e+35");
    EXPECT_EQ(Compact_Orders_Text(std::nullopt).toStdString(), "字节序：无");
}

// The value starts after the unit, the function and the byte count. A count of 04 gives exactly
// one value; with 08 only the first four data bytes are taken, here 00 00 41 48. A count of 02 is
// too short for a float, function 83 marks an exception reply, and an empty reply has nothing to
// read.
TEST(Byte_Orders, FirstValueOnlyWhereTheReplyCarriesOne)
{
    EXPECT_EQ(First_Value(Hex("03 03 04 41 48 00 00 AA BB")), Four("41 48 00 00"));
    EXPECT_EQ(First_Value(Hex("03 03 08 00 00 41 48 01 02 03 04 AA BB")), Four("00 00 41 48"));
    EXPECT_FALSE(First_Value(Hex("03 03 02 41 48 AA BB")));   // one register
    EXPECT_FALSE(First_Value(Hex("03 83 02 AA BB")));
    EXPECT_FALSE(First_Value(QByteArray()));
}

TEST(Record_Format, FieldsAsTheFileHoldsThem)
{
    // Local time with the offset, whatever the zone.
    const QDateTime at(QDate(2026, 12, 25), QTime(8, 30, 0, 123), QTimeZone(8 * 3600));
    // This overload writes in the zone of the machine that runs the test, so only the shape of the
    // text can be fixed; parsing it back must give the same instant to the millisecond.
    const QString local = Time_Text(at);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d$"))
                    .match(local).hasMatch()) << local.toStdString();
    EXPECT_EQ(QDateTime::fromString(local, Qt::ISODateWithMs).toMSecsSinceEpoch(), at.toMSecsSinceEpoch());
    struct Time_Row {
        const char* utc;
        int offset_s;
        const char* text;
    };
    // With an explicit offset the text is fixed, so whole strings are compared. The offsets carry
    // the date across a day and a year: 00:30 UTC less 5 h 30 min is 19:00 on the day before. An
    // offset of zero is written as +00:00, not as Z.
    const Time_Row times[] = {
        { "2026-12-25T00:30:00.123Z", 8 * 3600, "2026-12-25T08:30:00.123+08:00" },
        { "2026-12-25T00:30:00.123Z", -(5 * 3600 + 1800), "2026-12-24T19:00:00.123-05:30" },
        { "2024-02-29T23:59:59.999Z", 0, "2024-02-29T23:59:59.999+00:00" },
        { "2024-12-31T23:00:00.000Z", 3600, "2025-01-01T00:00:00.000+01:00" },
    };
    for (const auto& t : times) {
        const int64_t ms = QDateTime::fromString(QString::fromLatin1(t.utc), Qt::ISODateWithMs).toMSecsSinceEpoch();
        EXPECT_EQ(Time_Text(ms, t.offset_s).toStdString(), t.text);
    }

    EXPECT_EQ(Hex_Text(Hex("03 03 00 10 00 02 c5 ed")).toStdString(), "03 03 00 10 00 02 C5 ED");
    EXPECT_EQ(Hex_Text(QByteArray()).toStdString(), "");

    struct Row {
        const char* field;
        const char* csv;
    };
    // Only a comma, a quote or a line break brings quotes around a field, and quotes inside it are
    // doubled. Other text, Chinese included, passes through unchanged, and an empty field stays
    // empty.
    const Row rows[] = {
        { "12.500", "12.500" }, { "异常 02 非法数据地址", "异常 02 非法数据地址" }, { "", "" },
        { "1,5", "\"1,5\"" }, { "say \"hi\"", "\"say \"\"hi\"\"\"" }, { "two\nlines", "\"two\nlines\"" },
    };
    for (const auto& r : rows)
        EXPECT_EQ(Csv_Field(QString::fromUtf8(r.field)).toStdString(), r.csv) << r.field;

    Record_Row row;
    row.utc_ms = at.toMSecsSinceEpoch();
    row.offset_s = 8 * 3600;
    row.request = Hex("03 03 00 10 00 02 C5 ED");
    row.reply = Hex("03 83 02 30 F1");
    row.verdict = QStringLiteral("异常 02 非法数据地址");
    // 12,340,000 ns is 12.34 ms, which the line shows with one decimal as 12.3.
    row.response_ns = 12'340'000;
    row.value = QStringLiteral("1,5");
    // The value holds a comma and must be quoted, or the row would gain a column. The two flow
    // columns are not set and stay empty, but their commas remain, so the row keeps the eight
    // columns of the header.
    EXPECT_EQ(Csv_Line(row).toStdString(),
              std::string("2026-12-25T08:30:00.123+08:00")
                  + ",03 03 00 10 00 02 C5 ED,03 83 02 30 F1,异常 02 非法数据地址,12.3,\"1,5\",,\n");
    // With no reply, response time or value set, those columns must come out empty rather than as
    // zero: four commas follow the verdict, for response_ms, value, flow_high and flow_low.
    Record_Row timeout;
    timeout.utc_ms = at.toMSecsSinceEpoch();
    timeout.offset_s = 8 * 3600;
    timeout.request = Hex("03 03 00 10 00 02 C5 ED");
    timeout.verdict = QStringLiteral("超时");
    EXPECT_EQ(Csv_Line(timeout).toStdString(), "2026-12-25T08:30:00.123+08:00,03 03 00 10 00 02 C5 ED,,超时,,,,\n");
    EXPECT_STREQ(Record_Header, "time,request,reply,verdict,response_ms,value,flow_high,flow_low");
}

// The row is written by hand into a buffer; it must be what Qt's own
// conversions give, also for rows longer than the buffer and for text that
// is not plain ASCII.
TEST(Record_Format, LinesAsQtWouldWriteThem)
{
    QByteArray flood;
    // 37 is odd, so the low byte runs through all 256 values before it repeats and each hex pair
    // occurs. The 400 bytes become 1199 characters of hex text.
    for (int i = 0; i < 400; ++i)
        flood += char(i * 37);
    struct Row {
        const char* what;
        QByteArray reply;
        QString verdict;
        QString value;
    };
    // The first half of a surrogate pair with no second half: it has no valid UTF-8 form, so the
    // line must hold whatever toUtf8 puts in its place.
    const QChar lone_high(char16_t(0xD83D));
    const Row rows[] = {
        { "short", Hex("03 03 04 41 48 00 00 4D D9"), QStringLiteral("正常"), QStringLiteral("12.500") },
        { "a flood past the buffer", flood, QStringLiteral("未请求字节"), QString() },
        { "astral and accented", Hex("01"), QStringLiteral("𠮷 é ü 😀"), QStringLiteral("-1.5e+07") },
        { "a lone surrogate", Hex("01"), QStringLiteral("x") + lone_high + QStringLiteral("y"), QString() },
        { "quoted past the buffer", flood, QStringLiteral("say \"hi\""), QString(600, QLatin1Char(',')) },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Record_Row row;
        row.utc_ms = 1'766'651'400'123;
        row.offset_s = 3600;
        row.request = Hex("03 03 00 10 00 02 C5 ED");
        row.reply = r.reply;
        row.verdict = r.verdict;
        row.value = r.value;
        // The reply's hex comes from Qt's own toHex, as a check independent of Hex_Text.
        // Time_Text, Hex_Text and Csv_Field supply the other fields; the test above pins those on
        // their own. The doubled commas are the unset response time and flow columns.
        const QString expected = Time_Text(row.utc_ms, row.offset_s) + QLatin1Char(',') + Hex_Text(row.request)
            + QLatin1Char(',') + QString::fromLatin1(r.reply.toHex(' ').toUpper()) + QLatin1Char(',')
            + Csv_Field(r.verdict) + QStringLiteral(",,") + Csv_Field(r.value) + QStringLiteral(",,\n");
        EXPECT_EQ(Csv_Line(row).toStdString(), expected.toUtf8().toStdString());
    }
}

// A box's text as the trend reads it: what QString::toDouble reads, for the
// texts a box can hold.
TEST(Trend_Data, BoxTextsReadAsNumbers)
{
    // Covers outer and inner spaces, signs, exponents, a value past the range of a double, a bare
    // point on either side, and text that is no number. Qt's verdict decides each case, so none is
    // written down here.
    const char* const texts[] = { "12.500", " -123.456 ", "0", "-0.000", "1.5e+07", "+3.25", "1e-300", "1e999",
                                  "", "   ", "abc", "1,5", "12.5x", "--1", ".5", "5.", "中文", "1 2" };
    for (const char* t : texts) {
        SCOPED_TRACE(t);
        const QString text = QString::fromUtf8(t);
        bool ok = false;
        const double qt = text.toDouble(&ok);
        const auto ours = Trend_Value(text);
        // Stops the test on a mismatch, because the comparison below dereferences the optional
        // whenever Qt accepted the text.
        ASSERT_EQ(ours.has_value(), ok);
        if (ok) {
            EXPECT_EQ(*ours, qt);
        }
    }
}

namespace {

// Fills only the Value series; High and Low stay empty, so the point counts as a plain reading and
// not as a flow pair.
Trend_Point Value_At(int64_t ms, double v)
{
    Trend_Point p;
    p.ms = ms;
    p.value[int(Series::Value)] = v;
    p.text[int(Series::Value)] = QString::number(v, 'f', 3);
    return p;
}

} // namespace

TEST(Trend_Data, RampGapsAndTheSpan)
{
    Trend_Data data;
    EXPECT_EQ(data.Description().toStdString(), "无读数");
    // Eleven readings from 1000 to 2000 ms, rising from 1.0 to 6.0 in steps of 0.5.
    for (int i = 0; i <= 10; ++i)
        data.Add(Value_At(1000 + i * 100, 1.0 + 0.5 * i));
    EXPECT_EQ(data.Description().toStdString(), "最新 6.000，最小 1.000，最大 6.000");
    // A gap is one point however many refusals come, and leaves the range alone.
    data.Add_Gap(3000);
    data.Add_Gap(3100);
    // Eleven readings and one gap: the second Add_Gap adds no point.
    EXPECT_EQ(data.Points().size(), 12u);
    EXPECT_EQ(data.Description().toStdString(), "最新 6.000，最小 1.000，最大 6.000");
    data.Add(Value_At(3200, -2.25));
    EXPECT_EQ(data.Description().toStdString(), "最新 -2.250，最小 -2.250，最大 6.000");
    // Two minutes on, the ramp has left the span.
    data.Add(Value_At(3100 + Trend_Span_Ms, 4.0));
    // The span now starts at 3100 ms. The ramp ended at 2000 and is gone, and its maximum of 6
    // with it, but -2.25 at 3200 is still inside and remains the minimum.
    EXPECT_EQ(data.Description().toStdString(), "最新 4.000，最小 -2.250，最大 4.000");
    data.Add(Value_At(3300 + Trend_Span_Ms, 4.5));
    // The start has moved to 3300 ms, so -2.25 has left too and the minimum rises to 4.
    EXPECT_EQ(data.Description().toStdString(), "最新 4.500，最小 4.000，最大 4.500");

    Trend_Data flow;
    Trend_Point pair;
    pair.ms = 10;
    pair.value[int(Series::High)] = 12.5;
    pair.text[int(Series::High)] = QStringLiteral("12.500");
    pair.value[int(Series::Low)] = 100;
    pair.text[int(Series::Low)] = QStringLiteral("100.000");
    flow.Add(pair);
    EXPECT_TRUE(flow.Flow());
    EXPECT_EQ(flow.Description().toStdString(),
              "流量高 最新 12.500，最小 12.500，最大 12.500；流量低 最新 100.000，最小 100.000，最大 100.000");
    // One range over both series: the minimum comes from High and the maximum from Low.
    const Range all = flow.Range_Of_Shown();
    EXPECT_TRUE(all.any);
    EXPECT_EQ(all.min, 12.5);
    EXPECT_EQ(all.max, 100);
}

// The span's range is kept as points come and go; it must always be what a
// pass over the points left in the span gives, through rises, falls, ties,
// gaps, a NaN and points leaving the span.
TEST(Trend_Data, TheKeptRangeIsThatOfThePointsInTheSpan)
{
    Trend_Data data;
    // A fixed seed and unsigned arithmetic that wraps give the same sequence on each run, so a
    // failure can be repeated.
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    int64_t ms = 0;
    for (int i = 0; i < 60'000; ++i) {
        // Steps of 5 to 24 ms, about 14.5 on average, make the run some 870 seconds long, so
        // points keep leaving the span throughout.
        ms += 5 + next() % 20;
        // About three in a hundred are gaps and one is a NaN; the rest are readings.
        const int kind = next() % 100;
        if (kind < 3)
            data.Add_Gap(ms);
        else if (kind == 3)
            data.Add(Value_At(ms, std::nan("")));
        else
            // Plateaus and ties as well as steps: values on a coarse grid.
            data.Add(Value_At(ms, double(int(next() % 64) - 32) / 4 + (i / 5000) * 3));
        // The full pass is costly, so it is made on every 997th step only. As 997 does not divide
        // 5000, the checks fall at different places within each level.
        if (i % 997 != 0)
            continue;
        SCOPED_TRACE(i);
        Range brute;
        for (const auto& p : data.Points()) {
            const auto& v = p.value[int(Series::Value)];
            // Gaps and NaNs stay in the list of points but must not count towards the range.
            if (!v || !std::isfinite(*v))
                continue;
            // The first value found sets both ends, so the starting contents of Range play no part
            // once there is a reading.
            brute.min = brute.any ? std::min(brute.min, *v) : *v;
            brute.max = brute.any ? std::max(brute.max, *v) : *v;
            brute.any = true;
        }
        const Range kept = data.Range_Of(Series::Value);
        ASSERT_EQ(kept.any, brute.any);
        EXPECT_EQ(kept.min, brute.min);
        EXPECT_EQ(kept.max, brute.max);
        EXPECT_FALSE(data.Range_Of(Series::High).any);
    }
}

namespace {

// The points as "v" for a reading and "|" for a gap.
std::string Shape_Of(const Trend_Data& data)
{
    // Looks at the Value series alone, so a flow pair would show as a gap; the flow case further
    // down checks its points directly instead.
    std::string out;
    for (const auto& p : data.Points())
        out += p.value[int(Series::Value)] ? 'v' : '|';
    return out;
}

} // namespace

// A gap is expected only when a spacing is both past the floor and more than four times the usual
// one. At 100 ms polling the floor decides; at 1000 ms a pause of 4000 is still joined and one of
// 5000 is cut. Each shape has one more v than the row has spacings. In the last row four spacings
// of 5000 ms are cut before the fifth is taken as the new rate.
TEST(Trend_Data, AnIdleSpellIsAGap)
{
    struct Row {
        const char* what;
        std::vector<int64_t> spacings;   // between readings, from the first at 1000 ms
        const char* shape;
    };
    const Row rows[] = {
        { "polling every 100 ms, a stall under the floor", { 100, 100, 100, 100, 1500, 100 }, "vvvvvvv" },
        { "at the floor", { 100, 100, 100, 100, Idle_Floor_Ms, 100 }, "vvvvvvv" },
        { "just past the floor", { 100, 100, 100, 100, Idle_Floor_Ms + 1, 100 }, "vvvvv|vv" },
        { "polling every second, three times its spacing", { 1000, 1000, 1000, 3000, 1000 }, "vvvvvv" },
        { "four times", { 1000, 1000, 1000, 4000, 1000 }, "vvvvvv" },
        { "five times", { 1000, 1000, 1000, 5000, 1000 }, "vvvv|vv" },
        { "the second reading, before any spacing is known", { 2500, 100 }, "v|vv" },
        { "one long pause does not stretch the rule", { 100, 100, 100, 60'000, 100, 100, 2500 }, "vvvv|vvv|v" },
        // Stopped, then one request by hand, then polling again: the lone
        // reading stands between two gaps.
        { "a lone reading", { 100, 100, 100, 30'000, 30'000, 100, 100 }, "vvvv|v|vvv" },
        // A slower timer: the first few are apart, then they are the rule.
        { "a new rate is learnt", { 100, 100, 100, 100, 5000, 5000, 5000, 5000, 5000, 5000 }, "vvvvv|v|v|v|vvv" },
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        Trend_Data data;
        int64_t ms = 1000;
        data.Add(Value_At(ms, 1));
        for (const int64_t s : r.spacings)
            data.Add(Value_At(ms += s, 1));
        EXPECT_EQ(Shape_Of(data), r.shape);
        // The gap lies inside the spell, where nothing was read.
        const auto& points = data.Points();
        // Only inner points are visited, so both neighbours exist; writing i + 1 < size also
        // avoids an unsigned wrap on an empty list.
        for (size_t i = 1; i + 1 < points.size(); ++i) {
            if (!points[i].value[int(Series::Value)]) {
                EXPECT_GT(points[i].ms, points[i - 1].ms);
                EXPECT_LT(points[i].ms, points[i + 1].ms);
            }
        }
    }

    // A refusal already left a gap: none more for the time it took.
    Trend_Data data;
    data.Add(Value_At(1000, 1));
    data.Add(Value_At(1100, 1));
    data.Add_Gap(1200);
    data.Add(Value_At(10'000, 1));
    // The last reading comes 8800 ms after the refusal, long enough for an idle gap of its own,
    // yet the shape shows just one.
    EXPECT_EQ(Shape_Of(data), "vv|v");
    // A flow pair is cut for both its series.
    Trend_Data flow;
    // The last pair comes 7900 ms after the second, so a gap is put between them: three pairs make
    // four points, with the gap at index 2.
    for (const int64_t ms : { 1000, 1100, 9000 }) {
        Trend_Point pair;
        pair.ms = ms;
        pair.value[int(Series::High)] = 1;
        pair.value[int(Series::Low)] = 2;
        flow.Add(pair);
    }
    // Must hold before index 2 is used below.
    ASSERT_EQ(flow.Points().size(), 4u);
    EXPECT_FALSE(flow.Points()[2].value[int(Series::High)]);
    EXPECT_FALSE(flow.Points()[2].value[int(Series::Low)]);
}
