// Automatic sending: the check box, the timer's interval taken from the
// interval field, and the sends the timer really puts on the line.
#include "tests/support/Form_Fixture.h"
#include "tests/support/Frame.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCheckBox>
#include <QTest>

namespace {

// Checks automatic sending from both ends: the form's own counter fasong_num and the bytes that
// come out on com1. Each send is one 8-byte frame, so once the line is drained the collected bytes
// must number 8 * fasong_num. Tests that look at the line open the port, call Start_Auto, pump
// through Collect_Until and finish with Expect_Whole_Frames; the others tick the timer by calling
// its handler directly and look only at the form.
class Auto_Send_Test : public Form_Fixture {
protected:
    void Click_Check4() { QTest::mouseClick(form->Check4.Widget(), Qt::LeftButton); }

    // Ticks the box and runs one tick by hand so that the short interval
    // applies at once instead of after the design interval.
    void Start_Auto(const char* interval)
    {
        // A click toggles, so the box must be off on entry; the assertion stops a call that would
        // have switched it off instead.
        Click_Check4();
        ASSERT_NE(form->Check4.Value(), 0);
        form->Text4.Set_Text(QString::fromUtf8(interval));
        // This tick also sends, so fasong_num has already gone up by one when the helper returns.
        form->Timer3_Timer();
    }

    bool Collect_Until(const std::function<bool()>& done, int timeout_ms = 10000)
    {
        // The line is drained on every pass before the condition is tested. Reading takes the
        // bytes away, so any other read in a test has to append to the same buffer or the final
        // count no longer matches.
        return Pump_Until([&] {
            line += com1->Read_Available();
            return done();
        }, timeout_ms);
    }

    // Everything sent since the port opened, as whole default frames.
    void Expect_Whole_Frames()
    {
        // The counter is read afresh on each pass, so a late send raises the target too. Sending
        // must have stopped by the time this is called, as the exact comparison below allows no
        // frame still to come.
        ASSERT_TRUE(Collect_Until([&] { return line.size() >= 8 * form->fasong_num; }));
        Pump_For(Settle_Ms);
        line += com1->Read_Available();
        ASSERT_EQ(line.size(), 8 * form->fasong_num);
        int bad = 0;
        // Frames are cut at fixed offsets, so one lost or extra byte shows as a mismatch in the
        // frames after it as well.
        for (qsizetype at = 0; at < line.size(); at += 8)
            bad += line.mid(at, 8) != Default_Frame;
        EXPECT_EQ(bad, 0) << line.toHex(' ').toStdString();
    }

    // Grows through the whole test and is not cleared between steps, matching a counter that runs
    // on too.
    QByteArray line;
};

} // namespace

TEST_F(Auto_Send_Test, CheckBoxSwitchesModesAndKeepsTheLastInterval)
{
    EXPECT_EQ(form->Check4.Value(), 0);
    EXPECT_TRUE(form->Command7.Enabled());
    EXPECT_FALSE(form->Text4.Enabled());
    EXPECT_EQ(form->Text4.Text(), QStringLiteral("1000"));
    EXPECT_FALSE(form->Timer3.Enabled());
    EXPECT_EQ(form->Timer3.Interval(), 2000);

    Click_Check4();
    EXPECT_NE(form->Check4.Value(), 0);
    EXPECT_FALSE(form->Command7.Enabled());
    EXPECT_TRUE(form->Text4.Enabled());
    EXPECT_TRUE(form->Timer3.Enabled());
    // Ticking the box does not read the field: it shows 1000, yet the interval stays at 2000.
    EXPECT_EQ(form->Timer3.Interval(), 2000);
    EXPECT_EQ(form->fasong_num, 0);   // the first send waits for the first tick

    // A tick sends although the button is disabled, then takes the new interval.
    form->Text4.Set_Text(QStringLiteral("500"));
    form->Timer3_Timer();
    EXPECT_EQ(form->fasong_num, 1);
    EXPECT_EQ(form->Timer3.Interval(), 500);

    Click_Check4();
    EXPECT_EQ(form->Check4.Value(), 0);
    EXPECT_FALSE(form->Timer3.Enabled());
    EXPECT_FALSE(form->Text4.Enabled());
    EXPECT_TRUE(form->Command7.Enabled());

    Click_Check4();
    EXPECT_TRUE(form->Timer3.Enabled());
    // The interval taken by the earlier tick outlives switching off and on; it does not fall back
    // to 2000.
    EXPECT_EQ(form->Timer3.Interval(), 500);
    EXPECT_FALSE(form->Command7.Enabled());
    EXPECT_TRUE(form->Text4.Enabled());
}

TEST_F(Auto_Send_Test, CheckBoxRestartsNumberingButNotTheBuffer)
{
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "ticking" : "unticking");
        // Two different non-zero values, so a reset of either one can be told apart.
        form->recv_len = 7;
        form->con_sign = 5;
        Click_Check4();
        EXPECT_EQ(form->con_sign, 0);
        EXPECT_EQ(form->recv_len, 7);
    }
}

// Whoever changes the box, its handler runs once per change: a screen
// reader's Toggle and the program's own toggle() emit no clicked.
TEST_F(Auto_Send_Test, EveryWayOfChangingTheBoxRunsItsHandlerOnce)
{
    struct Row {
        const char* what;
        std::function<void(QCheckBox*)> change;
    };
    const Row rows[] = {
        { "mouse", [](QCheckBox* b) { QTest::mouseClick(b, Qt::LeftButton); } },
        { "space key", [](QCheckBox* b) { QTest::keyClick(b, Qt::Key_Space); } },
        { "click()", [](QCheckBox* b) { b->click(); } },
        { "toggle()", [](QCheckBox* b) { b->toggle(); } },
        { "setChecked", [](QCheckBox* b) { b->setChecked(!b->isChecked()); } },
        { "accessible Toggle", [](QCheckBox* b) {
              QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b);
              ASSERT_TRUE(a && a->actionInterface());
              ASSERT_TRUE(a->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
              a->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
          } },
    };
    auto* box = static_cast<QCheckBox*>(form->Check4.Widget());
    // Copied before the member is replaced, so the counting wrapper calls the original handler and
    // not itself.
    const auto handler = form->Check4.Click;
    int runs = 0;
    form->Check4.Click = [&] { ++runs; handler(); };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row starts with the box off and leaves it off again for the next one.
        for (const bool on : { true, false }) {
            SCOPED_TRACE(on ? "ticking" : "unticking");
            runs = 0;
            form->con_sign = 5;
            row.change(box);
            // The accessible action goes through the same path as a click:
            // nothing is left queued that could run the handler again.
            Pump_For(Settle_Ms);
            EXPECT_EQ(runs, 1);
            EXPECT_EQ(form->Check4.Value() != 0, on);
            EXPECT_EQ(form->con_sign, 0);
            EXPECT_EQ(form->Timer3.Enabled(), on);
            EXPECT_EQ(form->Command7.Enabled(), !on);
            EXPECT_EQ(form->Text4.Enabled(), on);
        }
    }
}

// The action starts real polling, as ticking by hand does.
TEST_F(Auto_Send_Test, AccessibleToggleStartsAndStopsPolling)
{
    Open_Port();
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(form->Check4.Widget());
    ASSERT_TRUE(a && a->actionInterface());
    // Set directly so the first tick does not wait out the 2000 design interval; the field gets
    // the same value because each tick takes its interval from there.
    form->Timer3.Set_Interval(20);
    form->Text4.Set_Text(QStringLiteral("20"));
    a->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    ASSERT_TRUE(Pump_Until([&] { return form->fasong_num >= 2; }, Limit_Ms));
    a->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    ASSERT_FALSE(form->Timer3.Enabled());
    const int sent = form->fasong_num;
    Pump_For(Settle_Ms);
    EXPECT_EQ(form->fasong_num, sent);
}

TEST_F(Auto_Send_Test, EachTickTakesTheIntervalFromTheField)
{
    struct Row { const char* text; int32_t interval; };
    // Differs from every interval a row can set, so a kept interval cannot be mistaken for a taken
    // one.
    constexpr int32_t before = 321;
    // The upper limit applies before rounding: "65499.6" is accepted and becomes 65500, while
    // "65500" itself is refused. Trailing text and inner blanks do not spoil a number.
    const Row rows[] = {
        { "500", 500 },
        { "", before },
        { "0", before },
        { "65500", before },
        { "65499.6", 65500 },
        { "750ms", 750 },
        { "-100", before },
        { "abc", before },
        { "1 000", 1000 },
    };
    Click_Check4();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        // Puts the interval back to 321 first; otherwise the row after "500" would start from 500.
        form->Text4.Set_Text(QString::number(before));
        form->Timer3_Timer();
        ASSERT_EQ(form->Timer3.Interval(), before);
        form->Text4.Set_Text(QString::fromUtf8(r.text));
        form->Timer3_Timer();
        EXPECT_EQ(form->Timer3.Interval(), r.interval);
        EXPECT_TRUE(form->Timer3.Enabled());
    }
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Auto_Send_Test, IntervalRoundedToZeroStopsSendingForTheRun)
{
    Open_Port();
    Start_Auto("0.4");
    // The one send is the tick made by hand in Start_Auto. 0.4 is above zero and so accepted, then
    // rounds to 0, and a timer with interval 0 stays enabled without ticking.
    EXPECT_EQ(form->fasong_num, 1);
    EXPECT_EQ(form->Timer3.Interval(), 0);
    EXPECT_TRUE(form->Timer3.Enabled());
    Pump_For(Settle_Ms);
    EXPECT_EQ(form->fasong_num, 1);

    Click_Check4();
    EXPECT_TRUE(form->Command7.Enabled());
    // The field is read only on a tick, so a usable text does not help.
    Click_Check4();
    form->Text4.Set_Text(QStringLiteral("20"));
    EXPECT_TRUE(form->Timer3.Enabled());
    EXPECT_EQ(form->Timer3.Interval(), 0);
    Pump_For(Settle_Ms);
    EXPECT_EQ(form->fasong_num, 1);
    Expect_Whole_Frames();
}

TEST_F(Auto_Send_Test, TimerSendsWholeFramesOnTheLine)
{
    Open_Port();
    Start_Auto("20");
    ASSERT_TRUE(Collect_Until([&] { return form->fasong_num >= 6; }));
    Click_Check4();
    const int16_t sent = form->fasong_num;
    Expect_Whole_Frames();
    Pump_For(Settle_Ms);
    EXPECT_EQ(form->fasong_num, sent);
    // Expect_Whole_Frames has already drained the line, so any byte here would come from a send
    // after the box was unticked.
    EXPECT_TRUE(com1->Read_Available().isEmpty());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Auto_Send_Test, NothingIsSentWhileABoxIsOpen)
{
    Open_Port();
    Start_Auto("20");
    ASSERT_TRUE(Collect_Until([&] { return form->fasong_num >= 3; }));

    // Neither value can pass the checks for 0 below unless the box callback really ran.
    int16_t during_box = -1;
    qsizetype line_during_box = -1;
    on_box = [&](const platform::toolkit::Msg_Request&) {
        const int16_t at_open = form->fasong_num;
        // Ten times the 20 interval, long enough for several ticks to show if they were sending.
        Pump_For(200);   // the operator reads the box
        line += com1->Read_Available();
        during_box = int16_t(form->fasong_num - at_open);
        // Frames sent before the box opened may be read only now; subtracting 8 bytes for each
        // leaves just what was sent while it was open.
        line_during_box = line.size() - 8 * at_open;
    };
    form->guanyu_Click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(during_box, 0);
    EXPECT_EQ(line_during_box, 0);

    const int16_t at_close = form->fasong_num;
    // Three further sends show that polling resumes by itself once the box is closed.
    EXPECT_TRUE(Collect_Until([&] { return form->fasong_num >= at_close + 3; }));
    Click_Check4();
    Expect_Whole_Frames();
}
