// The status tick: counter, title and the cut-back of long logs.
#include "tests/support/Form_Fixture.h"

namespace {
using Status_Test = Form_Fixture;
}

TEST_F(Status_Test, TitleShowsPortSettingsAndOpenState)
{
    form->Timer1_Timer();
    // The port number and settings the form has before any opening; only the last word tells that
    // the port is closed.
    EXPECT_EQ(form->windowTitle(), QStringLiteral("当前使用端口：COM1,9600,n,8,1,closed"));
    Open_Port();
    // Item 9 sets 115200 on COM1; the move to COM2 must carry that rate along, as the title below
    // shows.
    form->bt_Click(9);
    form->comm2_Click();
    form->Timer1_Timer();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("当前使用端口：COM2,115200,n,8,1,opened"));
    // Rewritten on every tick, also when nothing changed in between.
    form->setWindowTitle(QStringLiteral("stale"));
    form->Timer1_Timer();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("当前使用端口：COM2,115200,n,8,1,opened"));
}

TEST_F(Status_Test, CounterFollowsTheSends)
{
    form->Timer1_Timer();
    EXPECT_EQ(form->Text5.Text(), QStringLiteral("0"));
    // The largest signed 16-bit value, which must appear in full and without a sign.
    form->fasong_num = 32767;
    form->Timer1_Timer();
    EXPECT_EQ(form->Text5.Text(), QStringLiteral("32767"));
}

TEST_F(Status_Test, HexLogIsCutOnlyPastItsLimit)
{
    struct Row { int hex_len; int dec_len; bool cut; };
    // The limit is 3200 characters of the hex log alone: 3200 stays and 3201 is cut. With 100 and
    // 5000 nothing is cut, so the length of the decimal log does not count, yet a cut empties
    // both.
    const Row rows[] = { { 3200, 10, false }, { 3201, 10, true }, { 100, 5000, false }, { 5000, 5000, true } };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.hex_len);
        form->Text1.Set_Text(QString(r.hex_len, QLatin1Char('A')));
        form->Text3.Set_Text(QString(r.dec_len, QLatin1Char('D')));
        // Both carets start at the end, so finding them at 0 after a cut shows they were really
        // moved.
        form->Text1.Set_SelStart(r.hex_len);
        form->Text3.Set_SelStart(r.dec_len);
        form->Timer1_Timer();
        if (r.cut) {
            // A cut leaves one blank, not an empty text.
            EXPECT_EQ(form->Text1.Text(), QStringLiteral(" "));
            EXPECT_EQ(form->Text3.Text(), QStringLiteral(" "));
            EXPECT_EQ(form->Text1.SelStart(), 0);
            EXPECT_EQ(form->Text3.SelStart(), 0);
        } else {
            EXPECT_EQ(form->Text1.Length(), r.hex_len);
            EXPECT_EQ(form->Text3.Length(), r.dec_len);
        }
    }
}

TEST_F(Status_Test, TheTimerRunsTheTickByItself)
{
    form->Text1.Set_Text(QString(3300, QLatin1Char('A')));
    form->fasong_num = 7;
    // Nothing calls Timer1_Timer here: the 7 can appear only if the form's timer fires while
    // events are pumped. The same tick must also have cut the 3300 characters, which are past the
    // limit.
    ASSERT_TRUE(Pump_Until([&] { return form->Text5.Text() == QStringLiteral("7"); }, 2000));
    EXPECT_EQ(form->Text1.Text(), QStringLiteral(" "));
    EXPECT_EQ(form->Timer1.Interval(), 100);
}
