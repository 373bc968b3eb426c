// The serial handler's second half: values decoded from the reply through
// the real Tindral library, bound by name, and shown in the readings boxes.
#include "tests/receive/Receive_Fixture.h"
#include "operator/Strings.h"

namespace tk = platform::toolkit;

namespace {

using Readings_Test = Receive_Fixture;

// The three blanks at the end belong to the text; the box is compared with it character for
// character.
const QString Rejected_Text = QStringLiteral("输入浮点数据错误，请重新输入！   ");

// Joins the first four bytes, most significant first, the order in which a reply carries a value:
// 3F 80 00 00 gives 0x3F800000. The argument must hold at least four bytes.
uint32_t Big_Endian(const QByteArray& four)
{
    // Each byte goes through uint8_t first, since a signed char such as 0x80 would otherwise widen
    // to 0xFFFFFF80 and spill ones over the higher bytes.
    return uint32_t(uint8_t(four[0])) << 24 | uint32_t(uint8_t(four[1])) << 16
        | uint32_t(uint8_t(four[2])) << 8 | uint32_t(uint8_t(four[3]));
}

// Demands exactly one box. On a wrong count the ASSERT leaves only this helper, before boxes[0] is
// read; the caller's own checks still run.
void Expect_Rejection_Box(const std::vector<tk::Msg_Request>& boxes)
{
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, Rejected_Text);
    EXPECT_EQ(boxes[0].title, QStringLiteral("提示"));
    EXPECT_EQ(boxes[0].buttons, tk::Msg_Buttons::OK_Cancel);
    EXPECT_EQ(boxes[0].icon, tk::Msg_Icon::Information);
}

// Texts that no decoded value or blank can produce, so a box still showing its mark was not
// written by the handler.
const QString Mark13 = QStringLiteral("mark13");
const QString Mark14 = QStringLiteral("mark14");
const QString Mark15 = QStringLiteral("mark15");

} // namespace

TEST_F(Readings_Test, WorkedValuesOfTheSingleReading)
{
    struct Row { const char* bytes; const char* shown; };   // shown null: rejected
    // By the IEEE 754 layout, 41 20 00 00 has exponent 130 - 127 = 3 and fraction 1.25, hence 8 *
    // 1.25 = 10.
    const Row rows[] = {
        { "00 00 00 00", "0.000" },
        { "3F 80 00 00", "1.000" },
        { "41 20 00 00", "10.000" },
        { "C1 20 00 00", "-10.000" },
        { "44 7A 00 00", "1000.000" },
        { "3F 2A AA AB", "0.667" },
        { "BF 2A AA AB", "-0.667" },
        { "00 00 00 01", "0.000" },
        { "80 00 00 00", "0.000" },   // negative zero
        { "B9 D1 B7 17", "0.000" },   // -0.0004 rounds to zero: no minus sign
        { "BA 83 12 6F", "-0.001" },
        { "7F 7F FF FF", nullptr },   // largest finite value
        { "7F 80 00 00", nullptr },   // infinity
        { "FF FF FF FF", nullptr },   // NaN
        { "FF 00 00 00", nullptr },   // finite, magnitude 2^127 or more
    };
    Open_Port();
    // Either button closes the rejection box to the same effect.
    for (const auto answer_given : { tk::Msg_Answer::OK, tk::Msg_Answer::Cancel }) {
        answer = answer_given;
        for (const auto& r : rows) {
            SCOPED_TRACE(r.bytes);
            SCOPED_TRACE(answer_given == tk::Msg_Answer::OK ? "OK" : "Cancel");
            boxes.clear();
            // Sending restarts storage at index 0. Without it this reply would land behind the
            // previous one and the earlier value would be decoded again.
            Send();
            form->Text13.Set_Text(Mark13);
            form->Text14.Set_Text(Mark14);
            form->Text15.Set_Text(Mark15);
            // Both are switched on beforehand, so finding them off afterwards shows that the
            // handler did it.
            form->Text14.Set_Enabled(true);
            form->Text15.Set_Enabled(true);
            // Kept as bits because a float comparison would take negative zero for zero and would
            // never find a NaN equal to itself.
            const uint32_t value_before = Bits(form->flt_val);
            const QByteArray value = Hex(r.bytes);
            Feed(Hex("03 03 04") + value + Hex("00 00"));

            // Single-value mode whatever becomes of the value.
            EXPECT_TRUE(form->Text13.Enabled());
            EXPECT_FALSE(form->Text14.Enabled());
            EXPECT_FALSE(form->Text15.Enabled());
            EXPECT_EQ(form->Text14.Text(), strings::Blank2);
            EXPECT_EQ(form->Text15.Text(), strings::Blank2);
            if (r.shown) {
                EXPECT_TRUE(boxes.empty());
                EXPECT_EQ(form->Text13.Text(), QString::fromLatin1(r.shown));
                // The stored value keeps its exact pattern even where the text is rounded: 80 00
                // 00 00 shows 0.000 but retains its sign bit.
                EXPECT_EQ(Bits(form->flt_val), Big_Endian(value));
            } else {
                Expect_Rejection_Box(boxes);
                // A rejected value changes neither the text nor flt_val, which still holds the
                // last accepted reading.
                EXPECT_EQ(form->Text13.Text(), Mark13);
                EXPECT_EQ(Bits(form->flt_val), value_before);
            }
        }
    }
}

TEST_F(Readings_Test, ModeFollowsTheStartRegisterOfTheLastSend)
{
    // The fields are read as hexadecimal: "50" becomes 80 and "11" becomes 17. Only the pair 1, 80
    // selects the flow pair; the other rows miss in one half or in both. The flow row comes back
    // after single-value rows to test the switch in both directions.
    struct Row { const char* hi; const char* lo; int16_t reg_hi, reg_lo; bool flow; };
    const Row rows[] = {
        { "01", "50", 1, 80, true },
        { "00", "50", 0, 80, false },
        { "01", "51", 1, 81, false },
        { "11", "50", 17, 80, false },
        { "01", "50", 1, 80, true },
        { "00", "10", 0, 16, false },
    };
    Open_Port();
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.hi) + " " + r.lo);
        form->Text7.Set_Text(QString::fromLatin1(r.hi));
        form->Text8.Set_Text(QString::fromLatin1(r.lo));
        Send();
        ASSERT_EQ(form->reg_hi, r.reg_hi);
        ASSERT_EQ(form->reg_lo, r.reg_lo);
        // The reply is the same for each row, so the registers alone decide the mode. In
        // single-value mode the second value, 4.125, is shown nowhere.
        Feed(Hex("03 03 08 42 13 00 00 40 84 00 00"));   // 36.75, 4.125
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(form->Text13.Enabled(), !r.flow);
        EXPECT_EQ(form->Text14.Enabled(), r.flow);
        EXPECT_EQ(form->Text15.Enabled(), r.flow);
        if (r.flow) {
            EXPECT_EQ(form->Text13.Text(), strings::Blank2);
            EXPECT_EQ(form->Text14.Text(), QStringLiteral("36.750"));
            EXPECT_EQ(form->Text15.Text(), QStringLiteral("4.125"));
        } else {
            EXPECT_EQ(form->Text13.Text(), QStringLiteral("36.750"));
            EXPECT_EQ(form->Text14.Text(), strings::Blank2);
            EXPECT_EQ(form->Text15.Text(), strings::Blank2);
        }
    }
}

// The pair is handled in order, and a rejection ends the work. With the first value bad, Text15
// keeps its mark although 40 84 00 00 would decode to 4.125; with both bad there is still just one
// box.
TEST_F(Readings_Test, RejectionInTheFlowPairStopsAtTheRejectedValue)
{
    struct Row {
        const char* what;
        const char* first;
        const char* second;
        QString text14, text15;
        bool box;
    };
    const Row rows[] = {
        { "both accepted", "42 13 00 00", "40 84 00 00", QStringLiteral("36.750"), QStringLiteral("4.125"), false },
        { "first rejected", "7F 80 00 00", "40 84 00 00", Mark14, Mark15, true },
        { "second rejected", "42 13 00 00", "FF FF FF FF", QStringLiteral("36.750"), Mark15, true },
        { "both rejected", "FF 80 00 00", "7F 80 00 00", Mark14, Mark15, true },
    };
    Open_Port();
    form->Text7.Set_Text(QStringLiteral("01"));
    form->Text8.Set_Text(QStringLiteral("50"));
    for (const auto answer_given : { tk::Msg_Answer::OK, tk::Msg_Answer::Cancel }) {
        answer = answer_given;
        for (const auto& r : rows) {
            SCOPED_TRACE(r.what);
            SCOPED_TRACE(answer_given == tk::Msg_Answer::OK ? "OK" : "Cancel");
            boxes.clear();
            Send();
            // Marked after the send and before the reply, so a changed text can only come from
            // handling this reply.
            form->Text14.Set_Text(Mark14);
            form->Text15.Set_Text(Mark15);
            Feed(Hex("03 03 08") + Hex(r.first) + Hex(r.second) + Hex("00 00"));
            if (r.box)
                Expect_Rejection_Box(boxes);
            else
                EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(form->Text14.Text(), r.text14);
            EXPECT_EQ(form->Text15.Text(), r.text15);
            // The single reading is switched off and blanked even when the pair is rejected.
            EXPECT_FALSE(form->Text13.Enabled());
            EXPECT_EQ(form->Text13.Text(), strings::Blank2);
        }
    }
}

// A send resets the write position but leaves the old bytes in the buffer, and the handler decodes
// fixed positions without waiting for a complete reply. Whatever the newer reply does not reach is
// therefore taken from the older one.
TEST_F(Readings_Test, ShortReplyDecodesPartlyFromTheOlderOne)
{
    struct Row {
        const char* what;
        const char* hi;
        const char* lo;
        const char* older;
        const char* newer;
        QString text13, text14, text15;
    };
    // Values start at index 3. In the first row 3F 80 overwrites 41 48 and the older 00 00
    // remains, giving 3F 80 00 00, or 1.000. In the last row indexes 3 to 6 are new, while 7 to 10
    // still hold 40 84 00 00, or 4.125.
    const Row rows[] = {
        { "single value, two new bytes", "00", "10", "03 03 04 41 48 00 00 AA BB", "03 03 04 3F 80",
          QStringLiteral("1.000"), strings::Blank2, strings::Blank2 },
        { "single value, none of it new", "00", "10", "03 03 04 41 48 00 00 AA BB", "03 03 04",
          QStringLiteral("12.500"), strings::Blank2, strings::Blank2 },
        { "flow pair, first value new", "01", "50", "03 03 08 42 13 00 00 40 84 00 00", "03 03 08 41 20 00 00",
          strings::Blank2, QStringLiteral("10.000"), QStringLiteral("4.125") },
    };
    Open_Port();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        form->Text7.Set_Text(QString::fromLatin1(r.hi));
        form->Text8.Set_Text(QString::fromLatin1(r.lo));
        Send();
        Feed(Hex(r.older));
        // This second send makes the newer reply overwrite the older one from index 0 instead of
        // following it.
        Send();
        Feed(Hex(r.newer));
        EXPECT_EQ(form->Text13.Text(), r.text13);
        EXPECT_EQ(form->Text14.Text(), r.text14);
        EXPECT_EQ(form->Text15.Text(), r.text15);
    }
    // The list is not cleared between rows, so this covers them all.
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Readings_Test, BeforeAnyReplyEveryEventShowsZero)
{
    // Code 1 brings no data and the port was not opened here, yet the readings are still computed,
    // from a buffer that holds zeros.
    Raise_And_Wait(1);
    EXPECT_EQ(form->Text13.Text(), QStringLiteral("0.000"));
    EXPECT_EQ(form->Text14.Text(), strings::Blank2);
    EXPECT_EQ(form->Text15.Text(), strings::Blank2);
    EXPECT_TRUE(boxes.empty());
}
