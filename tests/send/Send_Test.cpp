// The send button: what goes on the line, what the window shows, and the
// receive state a send leaves behind.
#include "tests/support/Form_Fixture.h"
#include "tests/support/Frame.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTest>

#include <cstring>
#include <optional>

namespace {

// A send is started through Command7 or its handler, and the tests then look at the eight bytes on
// com1, the CRC bytes shown in Text11 and Text12, and the counters and buffers of the form. The
// expected frames come from Default_Frame or Request_Frame. One_Frame empties the line after a
// send, so it has to run before the next one or two frames would be read as one.
class Send_Test : public Form_Fixture {
protected:
    // One frame from the line, and proof that nothing follows it.
    QByteArray One_Frame()
    {
        QByteArray got = com1->Read_Exactly(8);
        Pump_For(Settle_Ms);
        // Surplus bytes make the result longer than eight, so comparing it with an expected frame
        // fails.
        got += com1->Read_Available();
        return got;
    }
};

// Taking an int makes a CRC byte print as a number, not as a character.
QString Decimal(int v) { return QString::number(v); }

} // namespace

TEST_F(Send_Test, DefaultRequestGoesOutByTheButton)
{
    Open_Port();
    EXPECT_EQ(form->Text11.Text(), QStringLiteral(" "));
    EXPECT_EQ(form->Text12.Text(), QStringLiteral(" "));
    // The pty refuses RTS; the frame must still reach the line.
    QTest::mouseClick(form->Command7.Widget(), Qt::LeftButton);
    EXPECT_EQ(One_Frame().toHex(' '), Default_Frame.toHex(' '));
    // The CRC bytes are shown in decimal, low byte first: 0xC4 is 196 and 0x2C is 44.
    EXPECT_EQ(form->Text11.Text(), QStringLiteral("196"));
    EXPECT_EQ(form->Text12.Text(), QStringLiteral("44"));
    EXPECT_EQ(form->fasong_num, 1);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Send_Test, FieldTextsBecomeTheFrameOnTheLine)
{
    struct Row {
        const char* what;
        Fields texts;
        std::array<uint8_t, 6> head;
        std::optional<int16_t> reg_hi, reg_lo;   // nothing: the earlier value stays
    };
    // Texts are read as hex, so "10" is sent as 0x10 and leaves 16 in reg_lo. Two characters count
    // at most ("100" gives 0x10, "255" gives 0x25), and the bad digit in "7G" counts as 0. A
    // register text that does not convert, such as "A", "" or a blank, still sends 0x00 but leaves
    // reg_hi or reg_lo alone.
    const Row rows[] = {
        { "empty address", { "", "3", "0", "10", "0", "2" }, { 0x00, 0x03, 0x00, 0x10, 0x00, 0x02 }, 0, 16 },
        { "flow registers as 01/50", { "3", "3", "01", "50", "0", "4" }, { 0x03, 0x03, 0x01, 0x50, 0x00, 0x04 }, 1, 80 },
        { "flow registers as 1/50", { "3", "3", "1", "50", "0", "4" }, { 0x03, 0x03, 0x01, 0x50, 0x00, 0x04 }, 1, 80 },
        { "hex texts", { "FF", "ff", "1a", "0A", "7G", "100" }, { 0xFF, 0xFF, 0x1A, 0x0A, 0x70, 0x10 }, 26, 10 },
        { "start register does not convert", { "3", "3", "A", " ", "0", "2" }, { 0x03, 0x03, 0x00, 0x00, 0x00, 0x02 }, std::nullopt, std::nullopt },
        { "another function code, odd texts", { "3", "6", "", "255", "-1", " 5" }, { 0x03, 0x06, 0x00, 0x25, 0x01, 0x05 }, std::nullopt, 37 },
        { "CRC high byte 0", { "1", "3", "0", "0", "0", "19" }, { 0x01, 0x03, 0x00, 0x00, 0x00, 0x19 }, 0, 0 },
    };
    Open_Port();
    int16_t sent = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        Fill(r.texts);
        // No byte value can be negative, so -7 or -9 afterwards proves that the send did not store
        // that half of the register.
        form->reg_hi = -7;
        form->reg_lo = -9;
        form->Command7_Click();
        const QByteArray expected = Request_Frame(r.head);
        EXPECT_EQ(One_Frame().toHex(' '), expected.toHex(' '));
        // The cast keeps the byte in 0 to 255; as a signed char, 0xC4 would come out as -60.
        EXPECT_EQ(form->Text11.Text(), Decimal(uint8_t(expected[6])));
        EXPECT_EQ(form->Text12.Text(), Decimal(uint8_t(expected[7])));
        EXPECT_EQ(form->reg_hi, r.reg_hi.value_or(-7));
        EXPECT_EQ(form->reg_lo, r.reg_lo.value_or(-9));
        // The counter goes up by one per row, also for texts that do not convert.
        EXPECT_EQ(form->fasong_num, ++sent);
    }
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Send_Test, ClosedPortWritesNothingButStillCountsAndShowsTheCrc)
{
    ASSERT_FALSE(form->MSComm1.PortOpen());
    form->Command7_Click();
    Pump_For(Settle_Ms);
    EXPECT_TRUE(com1->Read_Available().isEmpty());
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(form->Text11.Text(), QStringLiteral("196"));
    EXPECT_EQ(form->Text12.Text(), QStringLiteral("44"));
    EXPECT_EQ(form->fasong_num, 1);

    // Automatic sending keeps ticking the same way.
    QTest::mouseClick(form->Check4.Widget(), Qt::LeftButton);
    form->Text4.Set_Text(QStringLiteral("20"));
    // This tick by hand applies the 20 ms at once. Reaching 5 from 2 below then takes three ticks
    // of the timer itself.
    form->Timer3_Timer();
    EXPECT_EQ(form->fasong_num, 2);
    EXPECT_TRUE(Pump_Until([&] { return form->fasong_num >= 5; }));
    QTest::mouseClick(form->Check4.Widget(), Qt::LeftButton);
    EXPECT_TRUE(com1->Read_Available().isEmpty());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Send_Test, CounterStopsAtItsLimitWhileFramesGoOn)
{
    Open_Port();
    // One below the int16_t maximum: the first send reaches 32767, and the next two must stay
    // there instead of wrapping to a negative count.
    form->fasong_num = 32766;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        form->Command7_Click();
        EXPECT_EQ(One_Frame().toHex(' '), Default_Frame.toHex(' '));
        EXPECT_EQ(form->fasong_num, 32767);
    }
}

TEST_F(Send_Test, SendRestartsReceivingButKeepsTheOldBytes)
{
    Open_Port();
    // The pattern runs 1, 8, 15 and so on, so a buffer that was cleared or shifted would differ
    // from the copy.
    for (int i = 0; i <= Recv_Buf_Last; ++i)
        form->recv_buf[i] = uint8_t(i * 7 + 1);
    uint8_t before[Recv_Buf_Last + 1];
    std::memcpy(before, form->recv_buf, sizeof before);
    form->recv_len = 9;
    form->con_sign = 9;
    form->Command7_Click();
    // No reply was written to com1, so the zero comes from the send itself.
    EXPECT_EQ(form->recv_len, 0);
    EXPECT_EQ(form->con_sign, 0);
    EXPECT_EQ(std::memcmp(before, form->recv_buf, sizeof before), 0);
    EXPECT_EQ(One_Frame().toHex(' '), Default_Frame.toHex(' '));
}
