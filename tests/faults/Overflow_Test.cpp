// A stream that goes on while a box holds the serial events back: the
// control keeps a bounded number of bytes, drops and counts the rest, and
// reports each overflow once through event 1008.
#include "tests/support/Bytes.h"
#include "tests/support/Form_Fixture.h"
#include "operator/Strings.h"

#include <QTest>

namespace tk = platform::toolkit;

namespace {

QByteArray Pattern(qsizetype n, int seed)
{
    QByteArray out(n, '\0');
    for (qsizetype i = 0; i < n; ++i)
        out[i] = char((i * 7 + seed) % 256);
    return out;
}

int Count_Boxes(const std::vector<tk::Msg_Request>& boxes, const QString& text)
{
    return int(std::count_if(boxes.begin(), boxes.end(), [&](const tk::Msg_Request& b) { return b.text == text; }));
}

} // namespace

using Overflow = Form_Fixture;

TEST_F(Overflow, BytesBeyondTheBoundAreDroppedCountedAndToldOncePerOverflow)
{
    // No status tick, so the hex log is never cut.
    form->Timer1.Set_Enabled(false);
    Open_Port();
    const qint64 bound = form->MSComm1.InBufferSize();
    ASSERT_GE(bound, 1024);
    constexpr qsizetype Extra = 3000;

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        form->Text1.Set_Text(QString());
        const QByteArray sent = Pattern(bound + Extra, round);
        const quint64 dropped_before = form->MSComm1.Dropped_Count();
        bool held = false;
        on_box = [&](const tk::Msg_Request& r) {
            if (r.text != strings::About_Text)
                return;
            // The instrument keeps sending while the operator reads the box.
            com1->Write(sent);
            held = Pump_Until([&] { return form->MSComm1.Dropped_Count() >= dropped_before + Extra; }, Limit_Ms);
            Pump_For(Settle_Ms);
            EXPECT_EQ(form->MSComm1.InBufferCount(), bound);
            EXPECT_TRUE(form->Text1.Text().isEmpty()) << "a receive event ran while the box was open";
        };
        form->guanyu_Click();
        on_box = nullptr;
        ASSERT_TRUE(held) << form->MSComm1.Dropped_Count() - dropped_before << " dropped";
        EXPECT_EQ(form->MSComm1.Dropped_Count(), dropped_before + Extra);

        // Once the box is closed the bytes before the bound arrive intact,
        // and the overflow is told once.
        ASSERT_TRUE(Pump_Until([&] { return Count_Boxes(boxes, strings::Rx_Overflow) == round; }, Limit_Ms));
        ASSERT_TRUE(Pump_Until([&] { return form->MSComm1.InBufferCount() == 0; }, Limit_Ms));
        Pump_For(Settle_Ms);
        EXPECT_EQ(form->Text1.Text(), Hex_Log_Of(sent.left(bound)));
        EXPECT_EQ(Count_Boxes(boxes, strings::Rx_Overflow), round);

        // Ordinary traffic afterwards is no overflow.
        const QByteArray more = Pattern(100, round + 10);
        com1->Write(more);
        ASSERT_TRUE(Pump_Until([&] { return form->Text1.Text().endsWith(Hex_Log_Of(more)); }, Limit_Ms));
        Pump_For(Settle_Ms);
        EXPECT_EQ(Count_Boxes(boxes, strings::Rx_Overflow), round);
        EXPECT_EQ(form->MSComm1.Dropped_Count(), dropped_before + Extra);
    }
    EXPECT_LE(form->recv_len, Recv_Buf_Last + 1);
}
