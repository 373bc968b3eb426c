// "查找仪器…" in the real window on the real simulator: the dialog finds the
// unit, "使用" fills the window so that the next send reads it, and a stopped
// or refused search leaves the window as it was.

#include "find/Find_Text.h"
#include "operator/Form1.h"
#include "platform/comm/DeviceMap.h"
#include "platform/comm/Port_Options.h"
#include "platform/toolkit/Find_Dialog.h"
#include "tests/find/Sim_Process.h"
#include "tools/harness/Form_Harness.h"
#include "tools/harness/Pump.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

namespace tk = platform::toolkit;

// Runs each test on a simulator process and the real window, with the search driven through the
// dialog's own widgets. A test starts the simulator with Start_On, opens the port if it needs one,
// gets the dialog from Open_Dialog, ticks its choices with Choose and runs the search. Message
// boxes the window raises are collected in boxes, so a test can check that none, or exactly one,
// appeared.
class Find_Window : public ::testing::Test, protected Form_Harness {
protected:
    void TearDown() override
    {
        // The window goes first, while the simulator still exists: sim is a member and is
        // destroyed only after TearDown. The device mapping, the framing and the environment
        // variable outlive the window, so they are cleared here to keep them out of the next test.
        Close_Window();
        platform::comm::Set_Command_Line_Device(2, {});
        platform::comm::Forget_Run_Framing(1);
        qunsetenv("KELMORA_COM1");
    }

    void Start_On(const QStringList& sim_args)
    {
        sim = std::make_unique<Sim_Process>(sim_args);
        // An empty device path ends the helper before a window is opened on it.
        ASSERT_FALSE(sim->Device().isEmpty());
        Open_Window_On(sim->Device().toStdString());
    }

    // Clicks the window's button and returns the dialog pointer the form holds right afterwards.
    // The click returns while the dialog is still open, which lets the test go on to drive it.
    // Callers check for null before using the result.
    tk::Find_Dialog* Open_Dialog()
    {
        form->find_button.Widget()->setFocus();
        static_cast<QPushButton*>(form->find_button.Widget())->click();
        return form->find_dialog;
    }

    // Ticks exactly the given bauds, parities and stop bits, and the range.
    static void Choose(tk::Find_Dialog* d, const QList<int32_t>& bauds, const QList<char>& parities,
                       const QList<int>& stops, int first, int last, bool stop_at_first = true)
    {
        // Walks all the listed values, not just the wanted ones, so that ticks already in the
        // dialog are cleared. An empty list therefore unticks its whole group.
        for (int32_t b : find::Common_Bauds)
            d->Baud_Box(b)->setChecked(bauds.contains(b));
        for (char p : find::Parities)
            d->Parity_Box(p)->setChecked(parities.contains(p));
        for (int s : find::Stop_Bits)
            d->Stop_Bits_Box(s)->setChecked(stops.contains(s));
        d->First_Field()->setValue(first);
        d->Last_Field()->setValue(last);
        d->findChild<QCheckBox*>(QStringLiteral("find_stop_at_first"))->setChecked(stop_at_first);
    }

    // True means only that the search is no longer running. A search that is refused at the start
    // also gives true, so callers check rows, boxes or status for the outcome.
    static bool Run_To_End(tk::Find_Dialog* d)
    {
        d->Start_Button()->click();
        return Pump_Until([d] { return !d->Running(); }, 4 * Limit_Ms);
    }

    static QString Cell(tk::Find_Dialog* d, int row, int column)
    {
        // A table cell without an item gives a null pointer, which is read here as empty text.
        const QTableWidgetItem* item = d->Table()->item(row, column);
        return item ? item->text() : QString();
    }

    QString Title()
    {
        // Called directly so that the title is brought up to date without waiting for the timer.
        form->Timer1_Timer();
        return form->windowTitle();
    }

    std::unique_ptr<Sim_Process> sim;
};

TEST_F(Find_Window, FindsTheUnitAndUseFillsTheWindowSoTheNextSendReadsIt)
{
    // The unit's address 200 lies inside the range 195 to 205 searched below, and its speed is the
    // second of the two ticked, so 9600 is tried before the match.
    Start_On({ "--unit", "200", "--baud", "19200", "--parity", "even", "--value", "12.5" });
    ASSERT_TRUE(Open_Port());
    tk::Find_Dialog* d = Open_Dialog();
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->windowModality(), Qt::WindowModal);
    EXPECT_EQ(d->Port_Field()->itemText(0), QStringLiteral("COM1（%1）").arg(sim->Device()));
    // A pty shows even parity as none, so only even is tried.
    Choose(d, { 9600, 19200 }, { 'e' }, { 1 }, 195, 205);
    ASSERT_TRUE(Run_To_End(d));
    EXPECT_TRUE(form->MSComm1.PortOpen()) << "the window's port is open again after the search";

    // At 9600 the reply is noise: a hint, not a find.
    ASSERT_EQ(d->Row_Count(), 2);
    EXPECT_EQ(Cell(d, 0, 1), QStringLiteral("9600"));
    EXPECT_TRUE(Cell(d, 0, 4).startsWith(QStringLiteral("有应答但"))) << Cell(d, 0, 4).toStdString();
    EXPECT_EQ(Cell(d, 1, 0), QStringLiteral("200 (0xC8)"));
    EXPECT_EQ(Cell(d, 1, 1), QStringLiteral("19200"));
    EXPECT_EQ(Cell(d, 1, 2), QStringLiteral("偶"));
    EXPECT_EQ(Cell(d, 1, 4), QStringLiteral("正常应答"));
    EXPECT_TRUE(Cell(d, 1, 6).startsWith(QStringLiteral("ABCD 12.500"))) << Cell(d, 1, 6).toStdString();
    // A hint row cannot be taken over into the window; only the row with a proper reply enables
    // the button.
    d->Select_Row(0);
    EXPECT_FALSE(d->Use_Button()->isEnabled());
    d->Select_Row(1);
    ASSERT_TRUE(d->Use_Button()->isEnabled());
    d->Use_Button()->click();
    // The form's pointer turning null is the sign that the dialog is gone, so d is not used after
    // this.
    ASSERT_TRUE(Pump_Until([&] { return !form->find_dialog; }, Limit_Ms));

    // Address 200 is written in the field as hexadecimal C8.
    EXPECT_EQ(form->Text6.Text(), QStringLiteral("C8"));
    // Mark 6 stands for 19200, and no other mark may stay set beside it.
    for (int i = 0; i < Baud_Rates; ++i)
        EXPECT_EQ(form->bt[i].Checked(), i == 6) << i;
    EXPECT_EQ(form->MSComm1.Settings(), QStringLiteral("19200,e,8,1"));
    EXPECT_TRUE(form->MSComm1.PortOpen());
    EXPECT_TRUE(Title().contains(QStringLiteral("19200,e,8,1"))) << Title().toStdString();

    // The send uses the address and settings just filled in, so the simulator's 12.5 arrives only
    // if both are right.
    form->Command7_Click();
    EXPECT_TRUE(Pump_Until([&] { return form->Text13.Text() == QStringLiteral("12.500"); }, Limit_Ms))
        << form->Text13.Text().toStdString();
    // The message is evaluated only when the check fails, that is when boxes has a first element.
    EXPECT_TRUE(boxes.empty()) << boxes.front().text.toStdString();
}

TEST_F(Find_Window, TwoUnitsOnOneLineAreBothListed)
{
    // Unit 3 has no line settings of its own and is expected at 9600 without parity, while unit 9
    // sits at 19200 with odd parity. One pass has to cover both.
    Start_On({ "--unit", "3", "--unit", "9@19200,o,1", "--value", "1" });
    tk::Find_Dialog* d = Open_Dialog();
    ASSERT_TRUE(d);
    // The last argument turns off stopping at the first find; otherwise unit 3 would end the
    // search before 19200 is tried.
    Choose(d, { 9600, 19200 }, { 'n', 'o' }, { 1 }, 1, 10, false);
    ASSERT_TRUE(Run_To_End(d));
    QStringList found;
    // Hints can take up rows too, so only rows with a normal reply are collected. They are
    // compared in table order, 9600 before 19200.
    for (int row = 0; row < d->Row_Count(); ++row)
        if (Cell(d, row, 4) == QStringLiteral("正常应答"))
            found << Cell(d, row, 0) + QLatin1Char(' ') + Cell(d, row, 1) + Cell(d, row, 2);
    EXPECT_EQ(found, (QStringList { QStringLiteral("3 (0x03) 9600无"), QStringLiteral("9 (0x09) 19200奇") }));
    // Two speeds, two parities and ten addresses were all gone through, so the bar must stand at
    // its end.
    EXPECT_EQ(d->Progress()->value(), d->Progress()->maximum());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Find_Window, AStoppedSearchLeavesPortTitleMarksAndPollingAsTheyWere)
{
    Start_On({ "--unit", "3" });
    ASSERT_TRUE(Open_Port());
    form->bt_Click(7);   // 38400, so "as before" is not the default
    // Ticking the box starts Timer3, the polling that the dialog must suspend and later resume.
    QTest::mouseClick(form->Check4.Widget(), Qt::LeftButton);
    ASSERT_TRUE(form->Timer3.Enabled());
    // Title, settings and address are taken before the dialog opens, as the state to compare with
    // after it closes.
    const QString title = Title();
    const QString settings = form->MSComm1.Settings();
    const QString unit = form->Text6.Text();

    tk::Find_Dialog* d = Open_Dialog();
    ASSERT_TRUE(d);
    EXPECT_FALSE(form->Timer3.Enabled()) << "polling stops while the dialog is open";
    // Unit 3 is outside 100 to 247, so no find can end the search before the stop button is
    // pressed.
    Choose(d, { 9600 }, { 'n' }, { 1 }, 100, 247);
    d->Start_Button()->click();
    ASSERT_TRUE(d->Running());
    EXPECT_FALSE(form->MSComm1.PortOpen()) << "the window's port is closed for the search";
    // Waits until some probes are done, so the stop comes in the middle of a search.
    ASSERT_TRUE(Pump_Until([&] { return d->Progress()->value() >= 3; }, Limit_Ms));
    d->Stop_Button()->click();
    // Stopped within the probe on the line, the port given back at once.
    EXPECT_FALSE(d->Running());
    EXPECT_TRUE(form->MSComm1.PortOpen());
    EXPECT_TRUE(d->Status()->text().startsWith(QStringLiteral("已停止"))) << d->Status()->text().toStdString();
    // The bar must not move during the settling time, which shows that no probe goes on after the
    // stop.
    const int shown = d->Progress()->value();
    Pump_For(Settle_Ms);
    EXPECT_EQ(d->Progress()->value(), shown);

    d->reject();
    ASSERT_TRUE(Pump_Until([&] { return !form->find_dialog; }, Limit_Ms));
    EXPECT_EQ(Title(), title);
    EXPECT_EQ(form->MSComm1.Settings(), settings);
    EXPECT_EQ(form->Text6.Text(), unit);
    // Mark 7 is the 38400 chosen at the beginning.
    for (int i = 0; i < Baud_Rates; ++i)
        EXPECT_EQ(form->bt[i].Checked(), i == 7) << i;
    EXPECT_TRUE(form->Timer3.Enabled());
    EXPECT_TRUE(form->comm1.Checked());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Find_Window, ClosingWhileSearchingStopsItAndGivesThePortBack)
{
    Start_On({ "--unit", "3" });
    ASSERT_TRUE(Open_Port());
    tk::Find_Dialog* d = Open_Dialog();
    ASSERT_TRUE(d);
    Choose(d, { 9600 }, { 'n' }, { 1 }, 100, 247);
    d->Start_Button()->click();
    ASSERT_TRUE(d->Running());
    // Closes the dialog without pressing stop first; the range again leaves out unit 3, so the
    // search is still under way.
    d->reject();
    ASSERT_TRUE(Pump_Until([&] { return !form->find_dialog; }, Limit_Ms));
    EXPECT_TRUE(form->MSComm1.PortOpen());
    EXPECT_EQ(form->MSComm1.Settings(), QStringLiteral("9600,n,8,1"));
}

TEST_F(Find_Window, APortThatCannotBeOpenedIsRefusedWithABoxAndTheWindowKeepsItsPort)
{
    Start_On({ "--unit", "3" });
    ASSERT_TRUE(Open_Port());
    // Gives the second port a path that does not exist, while the window itself stays on port 1.
    // TearDown removes the mapping.
    platform::comm::Set_Command_Line_Device(2, QStringLiteral("/nonexistent/kelmora-no-port"));
    tk::Find_Dialog* d = Open_Dialog();
    ASSERT_TRUE(d);
    d->Port_Field()->setCurrentIndex(1);
    // Passes because the refused search is not running; the box and the empty table below show the
    // refusal.
    ASSERT_TRUE(Run_To_End(d));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("无法打开串口 "))) << boxes[0].text.toStdString();
    EXPECT_EQ(boxes[0].icon, tk::Msg_Icon::Critical);
    EXPECT_EQ(d->Row_Count(), 0);
    EXPECT_TRUE(form->MSComm1.PortOpen());
    EXPECT_EQ(form->MSComm1.CommPort(), 1);
}

TEST_F(Find_Window, NothingChosenIsSaidAndNothingStarts)
{
    Start_On({ "--unit", "3" });
    ASSERT_TRUE(Open_Port());
    tk::Find_Dialog* d = Open_Dialog();
    ASSERT_TRUE(d);
    // Only the speeds are left empty; parity, stop bits and range are valid, so the missing speed
    // alone must prevent the start.
    Choose(d, {}, { 'n' }, { 1 }, 1, 247);
    d->Start_Button()->click();
    EXPECT_FALSE(d->Running());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(form->MSComm1.PortOpen());
}

TEST_F(Find_Window, EveryControlHasANameAndTheKeyboardReachesThem)
{
    Start_On({ "--unit", "3" });
    EXPECT_FALSE(form->find_button.Widget()->accessibleName().isEmpty());
    // Tab moves from the device button straight to the find button.
    EXPECT_EQ(form->device_button.Widget()->nextInFocusChain(), form->find_button.Widget());
    tk::Find_Dialog* d = Open_Dialog();
    ASSERT_TRUE(d);
    int focusable = 0;
    for (QWidget* w : d->findChildren<QWidget*>()) {
        // Counts what Tab can reach, leaving out scroll bars and the inner parts of spin boxes and
        // combo boxes, which belong to a control that is checked itself.
        if (w->focusPolicy() & Qt::TabFocus && !w->inherits("QScrollBar") && w->parentWidget()
            && !w->parentWidget()->inherits("QAbstractSpinBox") && !w->parentWidget()->inherits("QComboBox")) {
            ++focusable;
            EXPECT_FALSE(w->accessibleName().isEmpty()) << w->metaObject()->className() << " "
                                                        << w->objectName().toStdString();
        }
    }
    // Keeps the loop from passing merely because it found few or no controls.
    EXPECT_GE(focusable, 20);
    EXPECT_TRUE(d->Start_Button()->isDefault());
    EXPECT_FALSE(d->Stop_Button()->isEnabled());
    EXPECT_FALSE(d->Use_Button()->isEnabled());

    // By keyboard: Space ticks a box, Return starts, Escape closes (and
    // stops what runs).
    d->activateWindow();
    // Keyboard focus needs an active window, so the key presses wait for it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(d));
    QCheckBox* odd = d->Parity_Box('o');
    ASSERT_FALSE(odd->isChecked());
    odd->setFocus();
    QTest::keyClick(odd, Qt::Key_Space);
    EXPECT_TRUE(odd->isChecked());
    // Starting at 100 skips unit 3, so the search is still running when Escape arrives.
    d->First_Field()->setValue(100);
    // Return is pressed in the address field, not on the button, and must still start the search.
    QTest::keyClick(d->First_Field(), Qt::Key_Return);
    EXPECT_TRUE(d->Running());
    QTest::keyClick(d, Qt::Key_Escape);
    ASSERT_TRUE(Pump_Until([&] { return !form->find_dialog; }, Limit_Ms));
}

} // namespace
