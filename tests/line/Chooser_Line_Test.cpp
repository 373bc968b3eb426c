// A port's line in the device chooser and the settings file: what the file
// says is shown, what OK writes is what the next open runs, and the
// command line and the environment still win over the file.
#include "tests/setup/Settings_Fixture.h"
#include "operator/Device_Chooser.h"
#include "platform/comm/Port_Options.h"
#include "tools/harness/Pty.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTest>

namespace comm = platform::comm;

namespace {

// Each test drives the real window through its chooser, with COM1 pointed at a pseudo-terminal, so
// a saved setting can be followed from the dialog to the file and on to an open port.
class Chooser_Line : public ::testing::Test, protected Boxed_Window {
protected:
    void SetUp() override
    {
        // Set before the window starts and removed only after it has stopped, so the window never
        // runs without its COM1 device.
        qputenv("KELMORA_COM1", QByteArray::fromStdString(adapter.Slave_Path()));
        Start_Window();
    }
    void TearDown() override
    {
        Stop_Window();
        qunsetenv("KELMORA_COM1");
    }
    Device_Chooser* Open_Chooser()
    {
        QTest::mouseClick(form->device_button.Widget(), Qt::LeftButton);
        // The pointer alone is not enough: the dialog must also be visible before a test touches
        // its fields. On a timeout the caller gets null, which each test asserts against.
        if (!Pump_Until([&] { return form->device_chooser && form->device_chooser->Dialog()->isVisible(); }, Limit_Ms))
            return nullptr;
        return form->device_chooser;
    }
    static QWidget* Row_Field(Device_Chooser* d, int16_t port, Device_Chooser::Line_Row which)
    {
        // The field comes back as a plain QWidget, so callers cast it to the control they expect;
        // a row of another kind gives null.
        return d->Dialog()->Field(d->Line_Row_Of(port, which));
    }
    void Ok(Device_Chooser* d)
    {
        qobject_cast<QAbstractButton*>(d->Dialog()->Ok_Button())->click();
        // OK has finished only when the form has dropped its chooser. The pointer passed in is
        // spent by then, and a test that goes on calls Open_Chooser again.
        ASSERT_TRUE(Pump_Until([&] { return !form->device_chooser; }, Limit_Ms));
    }

    Settings_Home home;
    Pty adapter;
};

TEST_F(Chooser_Line, ChosenBesideTheDeviceSavedAndRunAtTheNextOpen)
{
    Device_Chooser* d = Open_Chooser();
    ASSERT_NE(d, nullptr);
    auto* parity = qobject_cast<QComboBox*>(Row_Field(d, 1, Device_Chooser::Parity_Row));
    auto* stop = qobject_cast<QComboBox*>(Row_Field(d, 1, Device_Chooser::Stop_Bits_Row));
    auto* reconnect = qobject_cast<QCheckBox*>(Row_Field(d, 1, Device_Chooser::Reconnect_Row));
    auto* echo = qobject_cast<QCheckBox*>(Row_Field(d, 2, Device_Chooser::Echo_Row));
    ASSERT_TRUE(parity && stop && reconnect && echo);
    // A file without them shows the defaults.
    EXPECT_EQ(parity->currentText(), QStringLiteral("无校验"));
    EXPECT_EQ(stop->currentText(), QStringLiteral("1 位"));
    EXPECT_FALSE(reconnect->isChecked());
    EXPECT_FALSE(echo->isChecked());
    // Each named for a screen reader, with its port.
    EXPECT_EQ(parity->accessibleName(), QStringLiteral("COM1 的校验"));
    EXPECT_EQ(echo->accessibleName(), QStringLiteral("COM2 的回显抑制"));

    // Chosen by the shown text, not by position. A text that is missing gives index -1, which
    // clears the selection, and the file comparison below would fail.
    parity->setCurrentIndex(parity->findText(QStringLiteral("偶校验")));
    stop->setCurrentIndex(stop->findText(QStringLiteral("2 位")));
    reconnect->setChecked(true);
    echo->setChecked(true);
    Ok(d);
    // The whole file is compared, so it also proves that rows left at their defaults, such as
    // COM1_ECHO and COM2_PARITY, are not written.
    EXPECT_EQ(home.Read(), "[ports]\nCOM1_PARITY=even\nCOM1_RECONNECT=true\nCOM1_STOP_BITS=2\nCOM2_ECHO=true\n");
    EXPECT_TRUE(boxes.empty());

    // Read back in the same run, without a restart. COM1's echo stays false although COM2's was
    // ticked: the ports do not share values.
    const comm::Port_Options one = comm::Options_For_Port(1);
    EXPECT_EQ(one.framing, (comm::Framing { QSerialPort::EvenParity, QSerialPort::TwoStop }));
    EXPECT_TRUE(one.reconnect);
    EXPECT_FALSE(one.echo);
    EXPECT_TRUE(comm::Options_For_Port(2).echo);

    form->Command1_Click();
    ASSERT_TRUE(form->MSComm1.PortOpen()) << (boxes.empty() ? "" : boxes.back().toStdString());
    EXPECT_EQ(form->MSComm1.Settings(), QStringLiteral("9600,e,8,2"));
    // The tick is called by hand so that the title is brought up to date at once.
    form->Timer1_Timer();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("当前使用端口：COM1,9600,e,8,2,opened"));

    // Shown again as saved; an unchanged OK writes nothing new.
    d = Open_Chooser();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(qobject_cast<QComboBox*>(Row_Field(d, 1, Device_Chooser::Parity_Row))->currentText(),
              QStringLiteral("偶校验"));
    EXPECT_TRUE(qobject_cast<QCheckBox*>(Row_Field(d, 2, Device_Chooser::Echo_Row))->isChecked());
    // The file changes behind the open dialog, which still shows even parity. If OK wrote every
    // row and not just the changed ones, even would replace odd here and the other keys would come
    // back.
    home.Write("[ports]\nCOM1_PARITY=odd\n");
    Ok(d);
    EXPECT_EQ(home.Read(), "[ports]\nCOM1_PARITY=odd\n");
}

TEST_F(Chooser_Line, SaysWhereAnotherSourceWinsOverTheFile)
{
    qputenv("KELMORA_COM1_PARITY", "even");
    comm::Port_Option_Values command;
    command.echo = true;
    comm::Set_Command_Line_Options(2, command);
    Device_Chooser* d = Open_Chooser();
    ASSERT_NE(d, nullptr);
    // Captures d by reference, so after the chooser is opened again below, the same lambda reads
    // the new dialog.
    auto note = [&](int16_t port, Device_Chooser::Line_Row which) {
        return d->Dialog()->Note(d->Line_Row_Of(port, which), 0);
    };
    EXPECT_EQ(note(1, Device_Chooser::Parity_Row),
              QStringLiteral("环境变量 KELMORA_COM1_PARITY 优先于设置文件：这里保存的值要在该变量未设置时才生效。"));
    EXPECT_EQ(note(2, Device_Chooser::Echo_Row),
              QStringLiteral("命令行的 --com2-echo 优先于设置文件：这里保存的值要在不带 --com2-echo 启动时才生效。"));
    EXPECT_EQ(note(1, Device_Chooser::Stop_Bits_Row), QString());
    EXPECT_TRUE(d->Dialog()->Note_Label(d->Line_Row_Of(1, Device_Chooser::Stop_Bits_Row), 0)->isHidden());
    // The run's own choice ranks above the environment: KELMORA_COM1_PARITY is still set, yet the
    // parity note must now name the run's choice instead.
    comm::Set_Run_Framing(1, {});
    qobject_cast<QAbstractButton*>(d->Dialog()->Cancel_Button())->click();
    ASSERT_TRUE(Pump_Until([&] { return !form->device_chooser; }, Limit_Ms));
    d = Open_Chooser();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(note(1, Device_Chooser::Parity_Row), QStringLiteral("本次运行中查找仪器选定的校验和停止位优先于设置文件，直到程序退出。"));
    // These choices are held outside the form, so closing the window does not clear them; left in
    // place they would reach later tests.
    comm::Forget_Run_Framing(1);
    comm::Set_Command_Line_Options(2, {});
    qunsetenv("KELMORA_COM1_PARITY");
}

TEST_F(Chooser_Line, FileRoundTripAndWhatWinsOverIt)
{
    // The lower-case key, the spaces around the equals sign and "yes" for true must all be
    // accepted without a fault.
    home.Write("[ports]\ncom1_parity = odd\nCOM1_STOP_BITS=2\nCOM1_ECHO=yes\n");
    comm::Port_Options o = comm::Options_For_Port(1);
    EXPECT_EQ(o.framing, (comm::Framing { QSerialPort::OddParity, QSerialPort::TwoStop }));
    EXPECT_TRUE(o.echo);
    EXPECT_TRUE(o.fault.isEmpty());
    qputenv("KELMORA_COM1_PARITY", "even");
    EXPECT_EQ(comm::Options_For_Port(1).framing.parity, QSerialPort::EvenParity);
    comm::Port_Option_Values command;
    command.parity = QSerialPort::NoParity;
    comm::Set_Command_Line_Options(1, command);
    EXPECT_EQ(comm::Options_For_Port(1).framing.parity, QSerialPort::NoParity);
    // Each value is settled by itself: the command line gives only parity, so parity is none while
    // the stop bits still come from the file's 2.
    EXPECT_EQ(comm::Options_For_Port(1).framing.stop_bits, QSerialPort::TwoStop);
    // Both overrides must go before the next step; either one would hide the bad word in the file
    // and the open would not be refused.
    comm::Set_Command_Line_Options(1, {});
    qunsetenv("KELMORA_COM1_PARITY");

    // A word that means nothing refuses the open and says where; one a
    // higher source overrides is no matter.
    home.Write("[ports]\nCOM1_PARITY=evn\n");
    form->Command1_Click();
    EXPECT_FALSE(form->MSComm1.PortOpen());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("设置文件中 COM1_PARITY 的值“evn”无效"))) << boxes[0].toStdString();
    qputenv("KELMORA_COM1_PARITY", "none");
    // The file still says "evn", but the environment's "none" is used in its place, so there is no
    // fault and the same window can now open the port.
    EXPECT_TRUE(comm::Options_For_Port(1).fault.isEmpty());
    form->Command1_Click();
    EXPECT_TRUE(form->MSComm1.PortOpen());
    qunsetenv("KELMORA_COM1_PARITY");
}

} // namespace
