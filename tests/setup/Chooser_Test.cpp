// The button row under the window and the device chooser, driven through
// the real dialog: the list of adapters (a folder standing in for
// /dev/serial/by-id, a pseudo-terminal as the adapter), what it says about
// the sources, saving, and the next open taking the choice.
#include "operator/Device_Chooser.h"
#include "operator/Form1.h"
#include "tools/harness/Pty.h"
#include "tools/harness/Pump.h"
#include "tests/setup/Settings_Fixture.h"
#include "platform/comm/Serial_Devices.h"
#include "platform/toolkit/Toolkit.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QAccessible>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <sys/stat.h>

#include <vector>

namespace comm = platform::comm;
namespace tk = platform::toolkit;

namespace {

// The fixture points the device scan at a temporary folder of links and a pseudo-terminal, then
// starts the real window, so a test decides what the chooser can list. A test opens the dialog by
// clicking the window's button, edits the port fields, and ends with OK, Cancel or Return. It then
// compares the settings file byte for byte, the collected message boxes, or the device the port
// would open. The scan has to be in place before the window starts and is put back after it stops.
// List changes arrive through the event loop, so the tests pump events while they wait for them.
const QString Ftdi_Link = QStringLiteral("usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0");

// The window and its message boxes come from the base. Members outlive TearDown, so the
// pseudo-terminal and the folder of links are still there while the window shuts down.
class Chooser : public ::testing::Test, protected Boxed_Window {
protected:
    void SetUp() override
    {
        // A fatal assertion here ends SetUp before any link is made, for without the folder the
        // remaining steps have nothing to work on.
        ASSERT_TRUE(by_id.isValid());
        // QFile::link takes the target first and the link's name second, so the stable name points
        // at the pseudo-terminal's path, as a by-id link points at its tty.
        ASSERT_TRUE(QFile::link(QString::fromStdString(adapter.Slave_Path()), by_id.filePath(Ftdi_Link)));
        // The reported port carries the path the link resolves to, not the link itself. That
        // shared path is what lets the tests expect the link's row to show the maker, product and
        // serial number given here.
        comm::Set_Device_Scan({ by_id.path(), [this] {
            return QList<comm::Port_Info> { { QString::fromStdString(adapter.Slave_Path()),
                                              QStringLiteral("FT232R USB UART"), QStringLiteral("FTDI"),
                                              QStringLiteral("A1B2C3") } };
        } });
        Start_Window();
    }
    void TearDown() override
    {
        // The window goes first because the scan's callback captures this fixture and reads its
        // adapter. Resetting the scan then drops the callback before the fixture is destroyed.
        Stop_Window();
        comm::Set_Device_Scan({});
    }

    // Opens the chooser as the operator does.
    Device_Chooser* Open_Chooser()
    {
        // A real mouse click goes through the button's own signal, so a broken connection between
        // button and chooser fails the tests too.
        QTest::mouseClick(form->device_button.Widget(), Qt::LeftButton);
        // The chooser pointer is tested before the dialog is touched, since it is null until one
        // is open. On a timeout the caller gets null and is expected to stop with ASSERT_NE.
        if (!Pump_Until([&] { return form->device_chooser && form->device_chooser->Dialog()->isVisible(); }, Limit_Ms))
            return nullptr;
        return form->device_chooser;
    }
    static QAbstractButton* Button(Device_Chooser* d, QDialogButtonBox::StandardButton which)
    {
        // Anything other than Ok yields the Cancel button, so these two are the values to pass.
        return qobject_cast<QAbstractButton*>(which == QDialogButtonBox::Ok ? d->Dialog()->Ok_Button()
                                                                            : d->Dialog()->Cancel_Button());
    }
    static QComboBox* Field(Device_Chooser* d, int16_t port)
    {
        // Ports are numbered from 1, as in COM1, and Device_Row turns that number into the
        // dialog's own row. The cast gives null if the field were no longer a combo box.
        return qobject_cast<QComboBox*>(d->Dialog()->Field(d->Device_Row(port)));
    }
    static QString Note(Device_Chooser* d, int16_t port, Device_Chooser::Note note)
    {
        return d->Dialog()->Note(d->Device_Row(port), note);
    }
    static bool Note_Hidden(Device_Chooser* d, int16_t port, Device_Chooser::Note note)
    {
        // isHidden reports whether the label itself was hidden, whatever its parents' state, so
        // the answer does not depend on the dialog being on screen.
        return d->Dialog()->Note_Label(d->Device_Row(port), note)->isHidden();
    }
    // The window's chooser pointer going null marks the end of the dialog. After this returns
    // true, a Device_Chooser pointer obtained earlier must not be used again.
    bool Closed() { return Pump_Until([&] { return !form->device_chooser; }, Limit_Ms); }
    // Matches on the edit role, which holds the bare path, because the display role puts a
    // description in front of it. Gives the first match, or -1, so a caller can wait for a row to
    // appear or to vanish.
    static int Row_Of(QComboBox* field, const QString& path)
    {
        for (int i = 0; i < field->count(); ++i)
            if (field->itemData(i, Qt::EditRole).toString() == path)
                return i;
        return -1;
    }

    Settings_Home home;
    Pty adapter;
    QTemporaryDir by_id;
};

TEST_F(Chooser, ButtonRowSitsUnderTheDesignAboveTheCheckLine)
{
    QWidget* client = form->centralWidget();
    QPushButton* button = form->device_button.Widget();
    EXPECT_EQ(button->text(), QStringLiteral("串口设备…"));
    EXPECT_EQ(client->size(), QSize(606, 489));
    // The three rectangles are all mapped into the form's coordinates, as each widget's own
    // position is relative to its parent and could not be compared directly.
    const QRect design(client->mapTo(form.get(), QPoint(0, 0)), client->size());
    QWidget* const strip_row = form->strip.Button_Row();
    const QRect row(strip_row->mapTo(form.get(), QPoint(0, 0)), strip_row->size());
    const QRect line(form->check_status.Widget()->mapTo(form.get(), QPoint(0, 0)), form->check_status.Widget()->size());
    // QRect::bottom() is top + height - 1, the last row of pixels inside. A strict comparison
    // therefore lets the two areas touch but not share a pixel row.
    EXPECT_GT(row.top(), design.bottom());
    EXPECT_LT(row.bottom(), line.top());
    EXPECT_TRUE(row.contains(QRect(button->mapTo(form.get(), QPoint(0, 0)), button->size())));
    // Equal minimum and maximum sizes mean that the window cannot be resized.
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    // Tab goes from the designed controls' last to the row.
    form->activateWindow();
    // Qt gives a focus widget only while one of its windows is active, so the Tab below needs this
    // wait.
    ASSERT_TRUE(Pump_Until([&] { return QApplication::activeWindow() == form.get(); }, Limit_Ms));
    form->Text15.Set_Focus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), button);
    EXPECT_FALSE(button->accessibleName().isEmpty());
    EXPECT_FALSE(strip_row->accessibleName().isEmpty());
    // The first button of the row, always shown.
    EXPECT_TRUE(strip_row->isVisible());
    EXPECT_LT(button->x(), form->readings->Record_Button()->x());
}

TEST_F(Chooser, ChosenAdapterIsSavedAndTheNextOpenTakesIt)
{
    Device_Chooser* d = Open_Chooser();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Dialog()->windowTitle(), QStringLiteral("串口设备"));
    EXPECT_EQ(d->Dialog()->windowModality(), Qt::WindowModal);
    QComboBox* com1 = Field(d, 1);
    const QString link = by_id.filePath(Ftdi_Link);
    const int row = Row_Of(com1, link);
    ASSERT_GE(row, 0) << "the adapter is listed by its stable name";
    // An editable combo box takes its item text from the edit role, so choosing the row puts the
    // path alone in the field, while the drop-down list shows the longer description.
    EXPECT_EQ(com1->itemText(row), link);
    EXPECT_EQ(com1->itemData(row, Qt::DisplayRole).toString(),
              QStringLiteral("FT232R USB UART · FTDI · A1B2C3 — ") + link);
    com1->setCurrentIndex(row);
    EXPECT_EQ(com1->currentText(), link);
    // The detail line describes the device behind the link and adds the path it resolves to at
    // present, here the pseudo-terminal's.
    EXPECT_EQ(Note(d, 1, Device_Chooser::Detail),
              QStringLiteral("FT232R USB UART · FTDI · A1B2C3（%1）").arg(QString::fromStdString(adapter.Slave_Path())));
    // Nothing is saved yet, so this note still gives the default although the field already holds
    // the link.
    EXPECT_EQ(Note(d, 1, Device_Chooser::Now), QStringLiteral("现在打开：/dev/ttyS0（默认）"));
    EXPECT_TRUE(Note_Hidden(d, 1, Device_Chooser::Overrides));

    Button(d, QDialogButtonBox::Ok)->click();
    ASSERT_TRUE(Closed());
    // The exact text matters: COM2 was left alone and must not appear as a line of its own.
    EXPECT_EQ(home.Read(), "[ports]\nCOM1=" + QFile::encodeName(link) + "\n");
    EXPECT_TRUE(boxes.empty());

    // The next open is on the adapter; the handlers are the designed ones.
    form->Command1_Click();
    // If the port did not open, the last message box is added to the failure, as it is likely to
    // hold the reason.
    ASSERT_TRUE(form->MSComm1.PortOpen()) << (boxes.empty() ? "" : boxes.back().toStdString());
    form->Command7_Click();
    // Eight bytes are one whole request: six of address, function and data, then two of CRC.
    EXPECT_EQ(adapter.Read_Exactly(8, Limit_Ms).size(), 8);
}

TEST_F(Chooser, SaysWhatEachNameOpensNowAndWhatWinsOverTheFile)
{
    // A second pseudo-terminal supplies a command line device that differs from both names in the
    // file.
    Pty other;
    home.Write(QByteArray("[ports]\nCOM1=ttyUSB7\nCOM2=ttyUSB8\n"));
    {
        Device_Chooser* d = Open_Chooser();
        ASSERT_NE(d, nullptr);
        // The field keeps the name as written while the note gives the path it leads to: ttyUSB7
        // has no slash and is taken under /dev, giving /dev/ttyUSB7.
        EXPECT_EQ(Field(d, 1)->currentText(), QStringLiteral("ttyUSB7"));
        EXPECT_EQ(Note(d, 1, Device_Chooser::Now), QStringLiteral("现在打开：/dev/ttyUSB7（设置文件）"));
        EXPECT_EQ(Note(d, 2, Device_Chooser::Now), QStringLiteral("现在打开：/dev/ttyUSB8（设置文件）"));
        EXPECT_EQ(Note(d, 1, Device_Chooser::Detail), QStringLiteral("该设备现在不存在"));
        EXPECT_TRUE(d->Dialog()->Footer().contains(home.File()));
        // Closing without saving leaves the file as written, so the second half starts from the
        // same two names.
        d->Dialog()->reject();
        ASSERT_TRUE(Closed());
    }
    // The stronger sources are set between two openings, so the difference in the notes comes from
    // them alone: port 1 gets a command line device, port 2 an environment variable.
    comm::Set_Command_Line_Device(1, QString::fromStdString(other.Slave_Path()));
    qputenv("KELMORA_COM2", "ttyACM0");
    Device_Chooser* d = Open_Chooser();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Note(d, 1, Device_Chooser::Now), QStringLiteral("现在打开：%1（命令行）").arg(QString::fromStdString(other.Slave_Path())));
    EXPECT_EQ(Note(d, 2, Device_Chooser::Now), QStringLiteral("现在打开：/dev/ttyACM0（环境变量）"));
    // The overriding note was hidden with no stronger source present. Here it must show and name
    // the option or variable that wins.
    EXPECT_FALSE(Note_Hidden(d, 1, Device_Chooser::Overrides));
    EXPECT_TRUE(Note(d, 1, Device_Chooser::Overrides).contains(QStringLiteral("--com1"))) << Note(d, 1, Device_Chooser::Overrides).toStdString();
    EXPECT_TRUE(Note(d, 2, Device_Chooser::Overrides).contains(QStringLiteral("KELMORA_COM2")));
    // The field still edits what the file says.
    EXPECT_EQ(Field(d, 2)->currentText(), QStringLiteral("ttyUSB8"));
}

TEST_F(Chooser, AnyTypedPathIsSavedAndCancelSavesNothing)
{
    {
        Device_Chooser* d = Open_Chooser();
        ASSERT_NE(d, nullptr);
        Field(d, 1)->lineEdit()->clear();
        QTest::keyClicks(Field(d, 1)->lineEdit(), QStringLiteral("lab/com1"));
        Button(d, QDialogButtonBox::Cancel)->click();
        ASSERT_TRUE(Closed());
        // The file did not exist before, so Cancel must not even leave an empty one behind.
        EXPECT_FALSE(QFile::exists(home.File()));
    }
    Device_Chooser* d = Open_Chooser();
    ASSERT_NE(d, nullptr);
    Field(d, 1)->lineEdit()->clear();
    QTest::keyClicks(Field(d, 1)->lineEdit(), QStringLiteral("lab/com1"));
    Field(d, 2)->lineEdit()->clear();
    // Return is sent to the line edit, not to a button, so this also covers the key passing from
    // the field to the dialog.
    QTest::keyClick(Field(d, 2)->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(Closed()) << "Return in a field is OK";
    // An emptied field writes no COM2 line at all, rather than one with an empty value, and the
    // port falls back to its default as checked below.
    EXPECT_EQ(home.Read(), QByteArray("[ports]\nCOM1=lab/com1\n"));
    // A relative name with a slash is taken from the start directory, unlike a bare name such as
    // ttyUSB7, which goes under /dev.
    EXPECT_EQ(comm::Device_For_Port(1), comm::Start_Directory() + QStringLiteral("/lab/com1"));
    EXPECT_EQ(comm::Device_For_Port(2), QStringLiteral("/dev/ttyS1"));
}

TEST_F(Chooser, ListFollowsAdaptersPluggedInAndOut)
{
    Device_Chooser* d = Open_Chooser();
    ASSERT_NE(d, nullptr);
    QComboBox* com1 = Field(d, 1);
    // Counting first lets the test demand exactly one more row later, so a device listed both by
    // its link and by its own path would fail.
    const int before = com1->count();
    com1->lineEdit()->clear();
    QTest::keyClicks(com1->lineEdit(), QStringLiteral("typed"));
    Pty second;
    const QString link = by_id.filePath(QStringLiteral("usb-Prolific_PL2303-if00-port0"));
    ASSERT_TRUE(QFile::link(QString::fromStdString(second.Slave_Path()), link));
    // The dialog is told of the new link through events, so the list can change only while they
    // are pumped.
    ASSERT_TRUE(Pump_Until([&] { return Row_Of(com1, link) >= 0; }, Limit_Ms));
    EXPECT_EQ(com1->count(), before + 1);
    // Rebuilding a combo box's items can easily replace its edit text, so the typed name is
    // checked after a row is added and again after it is removed.
    EXPECT_EQ(com1->currentText(), QStringLiteral("typed"));
    ASSERT_TRUE(QFile::remove(link));
    ASSERT_TRUE(Pump_Until([&] { return Row_Of(com1, link) < 0; }, Limit_Ms));
    EXPECT_EQ(com1->currentText(), QStringLiteral("typed"));
}

TEST_F(Chooser, FileThatCannotBeWrittenIsReportedAndTheChoiceStays)
{
    // A plain file takes the name of the folder that should hold the settings file, so the folder
    // cannot be made. This fails for any user, even one whom permissions would not stop.
    QFile blocker(home.Home() + QStringLiteral("/kelmora"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Device_Chooser* d = Open_Chooser();
    ASSERT_NE(d, nullptr);
    Field(d, 1)->setEditText(QStringLiteral("ttyUSB0"));
    Button(d, QDialogButtonBox::Ok)->click();
    // The click returns with the box already recorded, so nothing is pumped here. The assertion is
    // fatal because the next line indexes the list.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], QStringLiteral("无法保存设置文件 %1：路径中有一部分不是文件夹").arg(home.File()));
    EXPECT_TRUE(d->Dialog()->isVisible());
    EXPECT_EQ(Field(d, 1)->currentText(), QStringLiteral("ttyUSB0"));
}

TEST_F(Chooser, KeyboardAndScreenReaderReachEveryControl)
{
    Device_Chooser* d = Open_Chooser();
    ASSERT_NE(d, nullptr);
    QWidget* com1 = Field(d, 1);
    QWidget* com2 = Field(d, 2);
    EXPECT_EQ(com1->accessibleName(), QStringLiteral("COM1 的设备"));
    EXPECT_EQ(com2->accessibleName(), QStringLiteral("COM2 的设备"));
    d->Dialog()->activateWindow();
    ASSERT_TRUE(Pump_Until([&] { return QApplication::activeWindow() == d->Dialog(); }, Limit_Ms));
    // An editable combo box may hand the focus to the line edit inside it, so a child with the
    // focus counts as the field having it.
    auto within = [](QWidget* w) {
        QWidget* f = QApplication::focusWidget();
        return f && (f == w || w->isAncestorOf(f));
    };
    EXPECT_TRUE(within(com1)) << "the dialog opens in the COM1 field";
    // Down each port's rows (its device, then its line), then OK and Cancel, and round again.
    std::vector<QWidget*> order;
    // Builds the expected Tab order from the dialog's own row lookups, so a new kind of line row
    // is covered once Line_Rows counts it.
    for (int16_t port : { 1, 2 }) {
        order.push_back(Field(d, port));
        for (int which = 0; which < Device_Chooser::Line_Rows; ++which)
            order.push_back(d->Dialog()->Field(d->Line_Row_Of(port, Device_Chooser::Line_Row(which))));
    }
    std::vector<QWidget*> reached;
    // Focus starts on order[0], so Tab number i lands on order[i] and is stored as reached[i - 1].
    // With n rows, n - 1 Tabs reach the last, two more reach the buttons and one returns to COM1,
    // n + 2 in all.
    for (size_t i = 0; i < order.size() + 2; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached.push_back(QApplication::focusWidget());
    }
    for (size_t i = 1; i < order.size(); ++i)
        EXPECT_TRUE(order[i] == reached[i - 1] || order[i]->isAncestorOf(reached[i - 1])) << i;
    auto* ok = Button(d, QDialogButtonBox::Ok);
    auto* cancel = Button(d, QDialogButtonBox::Cancel);
    const size_t n = order.size();
    // Either order of OK and Cancel will do, since a button box arranges them by the platform's
    // style.
    EXPECT_TRUE((reached[n - 1] == ok && reached[n] == cancel) || (reached[n - 1] == cancel && reached[n] == ok));
    EXPECT_TRUE(within(com1)) << "and round again";
    // Our own captions, whatever Qt's translations say.
    EXPECT_EQ(ok->text(), QStringLiteral("确定"));
    EXPECT_EQ(cancel->text(), QStringLiteral("取消"));
    // Every control a keyboard reaches has a name of its own for a screen reader.
    for (QWidget* w : d->Dialog()->findChildren<QWidget*>()) {
        // Skips widgets that Tab does not stop at, and hidden ones such as notes with nothing to
        // say, as a screen reader user would not land on them.
        if (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisibleTo(d->Dialog()))
            continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(a, nullptr);
        EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << w->metaObject()->className() << ' ' << w->objectName().toStdString();
    }
}

// Devices that keep coming and going (a new one every 10 ms) never keep the
// list from following them: it is told within a moment all the same.
TEST_F(Chooser, ListFollowsTheDevicesWhileTheyKeepChanging)
{
    Device_Chooser* d = Open_Chooser();
    ASSERT_NE(d, nullptr);
    QComboBox* com1 = Field(d, 1);
    const QString churn = by_id.filePath(QStringLiteral("usb-churn"));
    QTimer churning;
    churning.setInterval(10);
    // Each tick flips the link: remove fails when it is absent, and it is then created. The folder
    // thus changes every 10 ms, and a list that waited for a longer quiet spell would never be
    // refreshed.
    QObject::connect(&churning, &QTimer::timeout, [&] {
        if (!QFile::remove(churn))
            QFile::link(QString::fromStdString(adapter.Slave_Path()), churn);
    });
    churning.start();
    Pty second;
    const QString link = by_id.filePath(QStringLiteral("usb-Prolific_PL2303-if00-port0"));
    ASSERT_TRUE(QFile::link(QString::fromStdString(second.Slave_Path()), link));
    QElapsedTimer since;
    since.start();
    // The result is kept and checked after the printing, so the time is reported on failure as
    // well.
    const bool listed = Pump_Until([&] { return Row_Of(com1, link) >= 0; }, Limit_Ms);
    std::printf("listed %lld ms after it appeared, while devices changed every 10 ms\n", since.elapsed());
    EXPECT_TRUE(listed);
    EXPECT_TRUE(churning.isActive()) << "the devices were still changing";
}

// Another program changes COM2 while the dialog is open; OK with only COM1
// changed writes COM1 on top of the file as it is then, and their COM2 stays.
TEST_F(Chooser, OkWritesOnlyWhatWasChangedOnTopOfTheFileAsItIsThen)
{
    home.Write("[ports]\nCOM1=ttyUSB7\nCOM2=ttyUSB8\n");
    Device_Chooser* d = Open_Chooser();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Field(d, 2)->currentText(), QStringLiteral("ttyUSB8"));
    // The rewrite happens with the dialog already filled, so its COM2 field still shows ttyUSB8
    // while the file says ttyACM5.
    home.Write("; theirs\n[ports]\nCOM1=ttyUSB7\nCOM2=ttyACM5\n");
    Field(d, 1)->lineEdit()->clear();
    QTest::keyClicks(Field(d, 1)->lineEdit(), QStringLiteral("lab/com1"));
    Button(d, QDialogButtonBox::Ok)->click();
    ASSERT_TRUE(Closed());
    // COM2 is ttyACM5 here although the dialog displayed ttyUSB8: an untouched field is not
    // written back, and the other program's comment line survives.
    EXPECT_EQ(home.Read(), QByteArray("; theirs\n[ports]\nCOM1=lab/com1\nCOM2=ttyACM5\n"));
    EXPECT_TRUE(boxes.empty());
}

// A name that is not UTF-8 is shown escaped, kept as its bytes when left
// alone, and the escapes typed are bytes again.
TEST_F(Chooser, NamesThatAreNotUtf8AreShownEscapedAndKept)
{
    home.Write("[ports]\nCOM1=/tmp/dev-\xff\nCOM2=/tmp/b\n");
    {
        Device_Chooser* d = Open_Chooser();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(Field(d, 1)->currentText(), QStringLiteral("/tmp/dev-\\xff"));
        EXPECT_EQ(Note(d, 1, Device_Chooser::Now), QStringLiteral("现在打开：/tmp/dev-\\xff（设置文件）"));
        // Changing COM2 forces a real write, which shows that COM1's raw byte passes through
        // saving and is not replaced by its escaped form.
        Field(d, 2)->setEditText(QStringLiteral("/tmp/c"));
        Button(d, QDialogButtonBox::Ok)->click();
        ASSERT_TRUE(Closed());
        EXPECT_EQ(home.Read(), QByteArray("[ports]\nCOM1=/tmp/dev-\xff\nCOM2=/tmp/c\n"));
    }
    Device_Chooser* d = Open_Chooser();
    ASSERT_NE(d, nullptr);
    // The doubled backslash makes this the four typed characters \xfe, which must reach the file
    // as the single byte 0xFE.
    Field(d, 1)->setEditText(QStringLiteral("/tmp/dev-\\xfe"));
    Button(d, QDialogButtonBox::Ok)->click();
    ASSERT_TRUE(Closed());
    EXPECT_EQ(home.Read(), QByteArray("[ports]\nCOM1=/tmp/dev-\xfe\nCOM2=/tmp/c\n"));
    EXPECT_EQ(comm::Choose_Device(1).name, QByteArray("/tmp/dev-\xfe"));
}

// A FIFO where the file should be: the dialog opens at once and says why
// it cannot read it, and OK says why it cannot save; the FIFO stays.
TEST_F(Chooser, SettingsFileThatIsAFifoIsToldNeverWaitedFor)
{
    // mkfifo does not create missing folders, so the settings folder is made first.
    ASSERT_TRUE(QDir().mkpath(home.Home() + QStringLiteral("/kelmora")));
    const QByteArray fifo = QFile::encodeName(home.File());
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    // Opening a FIFO for reading normally blocks until a writer appears, which would hang the
    // test. The watchdog is set up before the dialog opens and tells whether that happened.
    Fifo_Watchdog watchdog(fifo);
    Device_Chooser* d = Open_Chooser();
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(watchdog.Fired()) << "the dialog waited in open";
    const QString why = QStringLiteral("这是一个命名管道，不是普通文件");
    EXPECT_EQ(d->Dialog()->Footer(), QStringLiteral("无法读取设置文件 %1：%2").arg(home.File(), why));
    Field(d, 1)->setEditText(QStringLiteral("ttyUSB0"));
    Button(d, QDialogButtonBox::Ok)->click();
    EXPECT_FALSE(watchdog.Fired());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], QStringLiteral("无法保存设置文件 %1：%2").arg(home.File(), why));
    EXPECT_TRUE(d->Dialog()->isVisible());
    struct stat st {};
    // lstat looks at the name without opening it, so the check cannot block. It shows that the
    // save did not put a regular file in the FIFO's place.
    ASSERT_EQ(::lstat(fifo.constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

} // namespace
