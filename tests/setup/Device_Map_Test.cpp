// Which device COM1 and COM2 open: the command line, the environment, the
// settings file, the default, first to last; and the window opening what
// they say at each open.
#include "operator/Form1.h"
#include "tests/support/Named_Row.h"
#include "tools/harness/Pty.h"
#include "tools/harness/Pump.h"
#include "tests/setup/Settings_Fixture.h"
#include "platform/toolkit/Toolkit.h"

#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace comm = platform::comm;
namespace tk = platform::toolkit;
using Source = comm::Device_Source;

namespace {

struct Order_Row : Named_Row {
    const char* command_line;
    const char* environment;
    const char* file;
    QString device;   // a leading '~' stands for the start folder
    Source source;
};

const Order_Row Orders[] = {
    { { "command_line_first" }, "/dev/ttyUSB3", "/dev/ttyUSB2", "/dev/ttyUSB1", "/dev/ttyUSB3", Source::Command_Line },
    { { "environment_before_the_file" }, "", "/dev/ttyUSB2", "/dev/ttyUSB1", "/dev/ttyUSB2", Source::Environment },
    { { "file_before_the_default" }, "", "", "/dev/ttyUSB1", "/dev/ttyUSB1", Source::Settings_File },
    { { "default_last" }, "", "", "", "/dev/ttyS0", Source::Default },
    { { "bare_name_from_the_command_line" }, "ttyACM0", "", "", "/dev/ttyACM0", Source::Command_Line },
    { { "bare_name_in_the_file" }, "", "", "ttyUSB0", "/dev/ttyUSB0", Source::Settings_File },
    { { "relative_path_in_the_file" }, "", "", "lab/com1", "~/lab/com1", Source::Settings_File },
    { { "relative_path_from_the_command_line" }, "./com1", "", "", "~/./com1", Source::Command_Line },
};

class Device_Order : public ::testing::TestWithParam<Order_Row> {};

TEST_P(Device_Order, FirstSourceThatNamesADeviceWins)
{
    const Order_Row& r = GetParam();
    Settings_Home home;
    comm::Set_Command_Line_Device(1, QString::fromUtf8(r.command_line));
    if (*r.environment)
        qputenv("KELMORA_COM1", r.environment);
    if (*r.file)
        home.Write(QByteArray("[ports]\nCOM1=") + r.file + "\n");
    QString device = r.device;
    if (device.startsWith(QLatin1Char('~')))
        device = comm::Start_Directory() + device.mid(1);
    const comm::Device_Choice c = comm::Choose_Device(1);
    EXPECT_EQ(c.device(), device);
    EXPECT_EQ(c.source, r.source);
    EXPECT_EQ(c.fault, QString());
    EXPECT_EQ(comm::Device_For_Port(1), device);
    // COM2 has sources of its own.
    EXPECT_EQ(comm::Choose_Device(2).device(), QStringLiteral("/dev/ttyS1"));
    EXPECT_EQ(comm::Choose_Device(2).source, Source::Default);
}

INSTANTIATE_TEST_SUITE_P(Rows, Device_Order, ::testing::ValuesIn(Orders), Row_Name);

// The window as the desktop menu starts it: no variables, the settings
// file alone decides, read again at every open.
class Window_Devices : public ::testing::Test, protected Boxed_Window {
protected:
    void SetUp() override
    {
        Start_Window();
    }
    void TearDown() override { Stop_Window(); }

    // Opens COM1, sends the default request and says which line it came on.
    int Line_Of_Request(std::vector<Pty*> lines)
    {
        form->Command1_Click();
        if (!form->MSComm1.PortOpen())
            return -1;
        form->Command7_Click();
        int found = -1;
        Pump_Until([&] {
            for (size_t i = 0; i < lines.size(); ++i)
                if (!lines[i]->Read_Available().isEmpty())
                    found = int(i);
            return found >= 0;
        }, Limit_Ms);
        form->Command19_Click();
        return found;
    }

    Settings_Home home;
};

TEST_F(Window_Devices, EachOpenTakesTheSourcesAsTheyAreThen)
{
    Pty a, b, c;
    home.Write(QByteArray("[ports]\nCOM1=") + a.Slave_Path().c_str() + "\n");
    EXPECT_EQ(Line_Of_Request({ &a, &b, &c }), 0);
    // Changed while the window runs: the next open follows the file.
    home.Write(QByteArray("[ports]\nCOM1=") + b.Slave_Path().c_str() + "\n");
    EXPECT_EQ(Line_Of_Request({ &a, &b, &c }), 1);
    qputenv("KELMORA_COM1", QByteArray::fromStdString(a.Slave_Path()));
    EXPECT_EQ(Line_Of_Request({ &a, &b, &c }), 0);
    comm::Set_Command_Line_Device(1, QString::fromStdString(c.Slave_Path()));
    EXPECT_EQ(Line_Of_Request({ &a, &b, &c }), 2);
    EXPECT_TRUE(boxes.empty()) << boxes.front().toStdString();
}

// A file that cannot be read says so rather than opening the default,
// which may be another instrument's line.
TEST_F(Window_Devices, UnreadableSettingsFileStopsTheOpenAndSaysWhy)
{
    ASSERT_TRUE(QDir().mkpath(home.File()));
    form->Command1_Click();
    EXPECT_FALSE(form->MSComm1.PortOpen());
    EXPECT_TRUE(form->Command1.Enabled());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], QStringLiteral("无法打开串口 COM1：无法读取设置文件 %1（这是一个文件夹）").arg(home.File()));
    // Where the environment decides, the file is not needed.
    Pty line;
    qputenv("KELMORA_COM1", QByteArray::fromStdString(line.Slave_Path()));
    form->Command1_Click();
    EXPECT_TRUE(form->MSComm1.PortOpen());
    EXPECT_EQ(boxes.size(), 1u);
    // Closed while the line still exists: its lock must not outlive it, or
    // another test's new terminal of the same number would find it taken.
    form->Command19_Click();
}

// A FIFO where the file should be is never opened: the open says why at
// once, the window never waits for a writer that does not come.
TEST_F(Window_Devices, SettingsFileThatIsAFifoNeverHangsTheWindow)
{
    ASSERT_TRUE(QDir().mkpath(home.Home() + QStringLiteral("/kelmora")));
    const QByteArray fifo = QFile::encodeName(home.File());
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    Fifo_Watchdog watchdog(fifo);
    form->Command1_Click();
    EXPECT_FALSE(watchdog.Fired()) << "the window waited in open";
    EXPECT_FALSE(form->MSComm1.PortOpen());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], QStringLiteral("无法打开串口 COM1：无法读取设置文件 %1（这是一个命名管道，不是普通文件）").arg(home.File()));
}

// A file an editor began with the byte order mark is read like any other.
TEST_F(Window_Devices, SettingsFileWithAByteOrderMarkIsRead)
{
    Pty a, b;
    home.Write(QByteArray("\xEF\xBB\xBF[ports]\nCOM1=") + a.Slave_Path().c_str() + "\n");
    EXPECT_EQ(Line_Of_Request({ &a, &b }), 0);
    EXPECT_TRUE(boxes.empty()) << boxes.front().toStdString();
}

// A name in the file that is not UTF-8 is opened by its own bytes, and so is
// a file found through an XDG_CONFIG_HOME that is not.
TEST_F(Window_Devices, BytesThatAreNotUtf8AreOpenedAsTheyAre)
{
    Pty a, b;
    const QByteArray link = QFile::encodeName(home.Home()) + "/dev-\xff";
    ASSERT_EQ(::symlink(a.Slave_Path().c_str(), link.constData()), 0);
    // A decoded name would become dev-\xef\xbf\xbd: make that a different line.
    const QByteArray mangled = QFile::encodeName(home.Home()) + "/dev-\xef\xbf\xbd";
    ASSERT_EQ(::symlink(b.Slave_Path().c_str(), mangled.constData()), 0);
    home.Write("[ports]\nCOM1=" + link + "\n");
    EXPECT_EQ(comm::Choose_Device(1).name, link);
    EXPECT_EQ(Line_Of_Request({ &a, &b }), 0);

    const QByteArray config = QFile::encodeName(home.Home()) + "/conf-\xff";
    ASSERT_EQ(::mkdir(config.constData(), 0700), 0);
    ASSERT_EQ(::mkdir((config + "/kelmora").constData(), 0700), 0);
    ASSERT_TRUE(Write_Bytes(config + "/kelmora/kelmora.conf", QByteArray("[ports]\nCOM1=") + b.Slave_Path().c_str() + "\n"));
    qputenv("XDG_CONFIG_HOME", config);
    EXPECT_EQ(comm::Settings_File_Path(), config + "/kelmora/kelmora.conf");
    EXPECT_EQ(comm::Choose_Device(1).source, Source::Settings_File);
    EXPECT_EQ(Line_Of_Request({ &a, &b }), 1);
    EXPECT_TRUE(boxes.empty()) << boxes.front().toStdString();
}

} // namespace
