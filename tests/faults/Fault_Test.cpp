// Faults of the line and the device on real pseudo-terminals: what the
// operator is told, that the window goes on working, and that nothing spins.
#include "tests/support/Form_Fixture.h"
#include "tests/support/Foreign_Words.h"
#include "tests/support/Frame.h"
#include "platform/comm/DeviceMap.h"
#include "tests/faults/Helpers.h"
#include "tests/faults/Idle.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTest>

#include <algorithm>
#include <clocale>
#include <string>
#include <iostream>
#include <cerrno>
#include <memory>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tk = platform::toolkit;

namespace {

// Far below one core: only a handler or notifier that spins comes near it.
constexpr double Idle_Cpu_Limit_S = 0.5;

QString Slave(const Pty& p) { return QString::fromStdString(p.Slave_Path()); }

void Map_Com1(const Pty& p) { qputenv("KELMORA_COM1", QByteArray::fromStdString(p.Slave_Path())); }

int Hex_Log_Bytes(Form1& form)
{
    return int(form.Text1.Text().split(QLatin1Char(' '), Qt::SkipEmptyParts).size());
}

// A status tick still runs by itself, a click still works, and one second
// of event loop costs far less than a core.
void Expect_Responsive_And_Idle(Form1& form)
{
    form.setWindowTitle(QStringLiteral("-"));
    EXPECT_TRUE(Pump_Until([&] { return form.windowTitle() != QStringLiteral("-"); }, Limit_Ms))
        << "the status tick no longer runs";
    form.Text1.Set_Text(QStringLiteral("x"));
    QTest::mouseClick(form.Command9.Widget(), Qt::LeftButton);
    EXPECT_TRUE(form.Text1.Text().isEmpty()) << "a click on 清除窗口 did nothing";
    const double cpu = Cpu_Seconds_In_Event_Loop(1000);
    EXPECT_LT(cpu, Idle_Cpu_Limit_S) << "CPU seconds in one second of idle event loop";
}

using Faults = Form_Fixture;

// Answers requests with +infinity, a value the readings reject. The reply
// comes in two parts: the first already holds the rejected byte, and the
// rest follows once the box it causes is open.
//
// A send puts the next byte at position 0, so a reply lands where the
// readings look only if a send came after the window took the last reply
// whole. The instrument starts a reply only at such a send; answering on a
// clock instead lets a reply's rest and the next one's start reach the
// window between two sends, a state a busy machine falls into and never
// leaves, and no box comes. It runs on the window's thread: the send and
// the box are its cues.
class Infinity_Instrument {
public:
    Infinity_Instrument(int master_fd, Form1& form)
        : fd_(master_fd), form_(form), requests_(master_fd, QSocketNotifier::Read)
    {
        // The requests are read only so that the line never fills.
        QObject::connect(&requests_, &QSocketNotifier::activated, &requests_, [this] {
            char buf[256];
            while (::read(fd_, buf, sizeof buf) > 0) {
            }
        });
        QObject::connect(&form.MSComm1, &platform::comm::MSComm::Input_Taken, &requests_,
                         [this](const QByteArray& bytes) { taken_ += int(bytes.size()); });
        QObject::connect(&form.MSComm1, &platform::comm::MSComm::Output_Written, &requests_, [this] { Sent(); });
    }
    int Written() const { return written_; }
    int Replies() const { return replies_; }
    // Every box the window opens; the first while a reply is half written
    // lets its rest go.
    void Box_Opened()
    {
        if (!rest_due_)
            return;
        rest_due_ = false;
        Write(Reply().mid(4));
    }

private:
    static QByteArray Reply() { return With_Crc(QByteArray::fromHex("0303047F800000")); }
    void Sent()
    {
        // Nothing since the send stored, and every byte written already taken.
        if (rest_due_ || taken_ != written_ || form_.recv_len != 0)
            return;
        ++replies_;
        rest_due_ = true;
        Write(Reply().left(4));
    }
    void Write(const QByteArray& bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0) {
                done += n;
                written_ += int(n);
            } else if (n < 0 && errno == EAGAIN) {
                pollfd p { fd_, POLLOUT, 0 };
                (void)::poll(&p, 1, Limit_Ms);
            } else if (n < 0 && errno != EINTR) {
                return;
            }
        }
    }

    int fd_;
    Form1& form_;
    QSocketNotifier requests_;
    bool rest_due_ = false;
    int taken_ = 0;
    int written_ = 0;
    int replies_ = 0;
};

} // namespace

TEST_F(Faults, LostLineIsToldOnceAndANewDeviceOpensAgain)
{
    Open_Port();
    form->Command7_Click();
    ASSERT_EQ(com1->Read_Exactly(8), Default_Frame);

    com1->Close_Master();
    ASSERT_TRUE(Pump_Until([&] { return !boxes.empty(); }, Limit_Ms));
    Pump_For(Settle_Ms);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains(Slave(*com1))) << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("已断开：伪终端的另一端已关闭"))) << boxes[0].text.toStdString();
    EXPECT_EQ(Foreign_Words(boxes[0].text, { Slave(*com1) }), QStringList()) << boxes[0].text.toStdString();
    EXPECT_FALSE(form->MSComm1.PortOpen());
    EXPECT_TRUE(form->Command1.Enabled());
    EXPECT_FALSE(form->Command19.Enabled());
    form->Timer1_Timer();
    EXPECT_TRUE(form->windowTitle().endsWith(QStringLiteral(",closed"))) << form->windowTitle().toStdString();
    Expect_Responsive_And_Idle(*form);
    EXPECT_EQ(boxes.size(), 1u);

    // The device comes back under a new name: the open button takes it.
    Pty again;
    Map_Com1(again);
    QTest::mouseClick(form->Command1.Widget(), Qt::LeftButton);
    ASSERT_TRUE(form->MSComm1.PortOpen());
    QTest::mouseClick(form->Command7.Widget(), Qt::LeftButton);
    EXPECT_EQ(again.Read_Exactly(8), Default_Frame);
    form->Timer1_Timer();
    EXPECT_TRUE(form->windowTitle().endsWith(QStringLiteral(",opened")));
    EXPECT_EQ(boxes.size(), 1u);
}

// An instrument that does not read fills the driver's output buffer; the
// line is still there, so the port stays open and nothing is told.
TEST_F(Faults, AFullOutputBufferIsNotALostLine)
{
    Open_Port();
    // Far more than a pseudo-terminal's buffer holds, then requests on top.
    const QByteArray flood(1 << 20, char(0x55));
    (void)form->MSComm1.Set_Output(flood);
    for (int i = 0; i < 20; ++i) {
        form->Command7_Click();
        Pump_For(10);
    }
    Pump_For(Settle_Ms);
    EXPECT_TRUE(form->MSComm1.PortOpen());
    EXPECT_EQ(Box_Texts(), std::vector<QString>());

    // Once the instrument reads again, the next request still goes out whole.
    while (!com1->Read_Exactly(1 << 16, Settle_Ms).isEmpty()) {
    }
    form->Command7_Click();
    const QByteArray tail = com1->Read_Exactly(1 << 16, Settle_Ms * 2);
    EXPECT_TRUE(tail.endsWith(Default_Frame)) << tail.right(16).toHex(' ').toStdString();
    EXPECT_TRUE(form->MSComm1.PortOpen());
    EXPECT_EQ(Box_Texts(), std::vector<QString>());
}

TEST_F(Faults, EveryLossDuringAutomaticSendingIsToldOnce)
{
    Open_Port();
    form->Text4.Set_Text(QStringLiteral("10"));
    QTest::mouseClick(form->Check4.Widget(), Qt::LeftButton);
    ASSERT_NE(form->Check4.Value(), 0);

    std::vector<std::unique_ptr<Pty>> lines;
    Pty* line = com1.get();
    for (size_t round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        if (round > 0) {
            lines.push_back(std::make_unique<Pty>());
            line = lines.back().get();
            Map_Com1(*line);
            QTest::mouseClick(form->Command1.Widget(), Qt::LeftButton);
            ASSERT_TRUE(form->MSComm1.PortOpen()) << boxes.back().text.toStdString();
        }
        // Automatic requests reach the line.
        ASSERT_GE(line->Read_Exactly(16, Limit_Ms).size(), 16);

        line->Close_Master();
        ASSERT_TRUE(Pump_Until([&] { return boxes.size() > round; }, Limit_Ms));
        // Sending goes on into the closed port without another word.
        const int16_t sent = form->fasong_num;
        ASSERT_TRUE(Pump_Until([&] { return form->fasong_num >= sent + 3; }, Limit_Ms));
        Pump_For(Settle_Ms);
        ASSERT_EQ(boxes.size(), round + 1);
        EXPECT_TRUE(boxes[round].text.contains(Slave(*line))) << boxes[round].text.toStdString();
        EXPECT_EQ(Foreign_Words(boxes[round].text, { Slave(*line) }), QStringList()) << boxes[round].text.toStdString();
        EXPECT_FALSE(form->MSComm1.PortOpen());
        EXPECT_TRUE(form->Command1.Enabled());
        Expect_Responsive_And_Idle(*form);
        EXPECT_EQ(boxes.size(), round + 1);
    }
}

TEST_F(Faults, FailedOpenNamesTheDeviceAndWhy)
{
    struct Row {
        const char* what;
        // Brings the fault about; returns the texts the box must contain.
        std::function<QStringList()> cause;
        std::function<void()> cure;
    };
    const QString missing = QStringLiteral("/dev/kelmora-faults-no-such-device");
    QProcess holder;
    const Row rows[] = {
        { "device missing",
          [&] {
              qputenv("KELMORA_COM1", missing.toUtf8());
              return QStringList { missing, QStringLiteral("设备不存在") };
          },
          [&] { Map_Com1(*com1); } },
        { "device held by another program",
          [&] {
              holder.start(Helper_Program(PORT_HOLDER), { Slave(*com1) });
              EXPECT_TRUE(holder.waitForStarted(Limit_Ms));
              EXPECT_TRUE(holder.waitForReadyRead(Limit_Ms));
              EXPECT_EQ(holder.readLine().trimmed(), QByteArray("OPEN"));
              return QStringList { Slave(*com1), QString::number(holder.processId()),
                                   QStringLiteral("锁定") };
          },
          [&] {
              holder.closeWriteChannel();
              EXPECT_TRUE(holder.waitForFinished(Limit_Ms));
          } },
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        boxes.clear();
        const QStringList expected = r.cause();
        QTest::mouseClick(form->Command1.Widget(), Qt::LeftButton);
        ASSERT_EQ(boxes.size(), 1u);
        for (const QString& part : expected)
            EXPECT_TRUE(boxes[0].text.contains(part)) << boxes[0].text.toStdString() << " lacks " << part.toStdString();
        // The holder is named by its process name, as the kernel keeps it.
        const QString holder_name = QFileInfo(QStringLiteral(PORT_HOLDER)).fileName().left(15);
        EXPECT_EQ(Foreign_Words(boxes[0].text, { expected[0], holder_name }), QStringList()) << boxes[0].text.toStdString();
        EXPECT_EQ(boxes[0].buttons, tk::Msg_Buttons::OK);
        EXPECT_FALSE(form->MSComm1.PortOpen());
        EXPECT_TRUE(form->Command1.Enabled());
        Expect_Responsive_And_Idle(*form);
        EXPECT_EQ(boxes.size(), 1u);

        // Once the fault is gone the same button opens the port.
        r.cure();
        QTest::mouseClick(form->Command1.Widget(), Qt::LeftButton);
        EXPECT_TRUE(form->MSComm1.PortOpen()) << (boxes.size() > 1 ? boxes.back().text.toStdString() : "");
        QTest::mouseClick(form->Command19.Widget(), Qt::LeftButton);
        EXPECT_FALSE(form->MSComm1.PortOpen());
    }
}

// What the operator is told names the full path tried and the true cause,
// in the window's language, also where the C library speaks English.
TEST_F(Faults, OpenFailureReasonsAreTrueAndChinese)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString plain = dir.filePath(QStringLiteral("plain-file"));
    {
        QFile f(plain);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a device");
    }
    const QString loop = dir.filePath(QStringLiteral("loop"));
    ASSERT_TRUE(QFile::link(loop + QStringLiteral("-back"), loop));
    ASSERT_TRUE(QFile::link(loop, loop + QStringLiteral("-back")));
    const QString too_long = dir.filePath(QString(300, QLatin1Char('x')));
    const QByteArray odd = QFile::encodeName(dir.path()) + "/no\xff" "device";
    const QString start = platform::comm::Start_Directory();
    struct Row {
        const char* what;
        QByteArray mapped;   // KELMORA_COM1
        QString tried;       // the full path the box must show
        QString reason;      // the cause it must give
    };
    const Row rows[] = {
        { "bare name under /dev", "kelmora-faults-bare",
          QStringLiteral("/dev/kelmora-faults-bare"), QStringLiteral("设备不存在") },
        { "relative path from the start directory", "kelmora-faults-dir/com1",
          start + QStringLiteral("/kelmora-faults-dir/com1"), QStringLiteral("设备不存在") },
        { "a plain file", QFile::encodeName(plain), plain, QStringLiteral("不是设备文件") },
        { "a path through a plain file", QFile::encodeName(plain + QStringLiteral("/com1")),
          plain + QStringLiteral("/com1"), QStringLiteral("不是文件夹") },
        { "a device that is no serial line", "/dev/null", QStringLiteral("/dev/null"), QStringLiteral("不是串口") },
        { "a loop of symlinks", QFile::encodeName(loop), loop, QStringLiteral("打开设备失败（符号链接层数过多）") },
        { "a name too long", QFile::encodeName(too_long), too_long, QStringLiteral("打开设备失败（文件名太长）") },
        { "a name with a byte that is not UTF-8", odd, dir.path() + QStringLiteral("/no\\xffdevice"),
          QStringLiteral("设备不存在") },
    };
    // The C library's own texts are English under C.
    struct C_Locale {
        const std::string was = std::setlocale(LC_ALL, nullptr);
        C_Locale() { std::setlocale(LC_ALL, "C"); }
        ~C_Locale() { std::setlocale(LC_ALL, was.c_str()); }
    } c_locale;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        boxes.clear();
        qputenv("KELMORA_COM1", r.mapped);
        QTest::mouseClick(form->Command1.Widget(), Qt::LeftButton);
        ASSERT_EQ(boxes.size(), 1u);
        const QString& text = boxes[0].text;
        EXPECT_TRUE(text.contains(r.tried + QStringLiteral("：") )) << text.toStdString();
        EXPECT_TRUE(text.contains(r.reason)) << text.toStdString();
        EXPECT_EQ(Foreign_Words(text, { r.tried }), QStringList()) << text.toStdString();
        EXPECT_FALSE(text.contains(QChar::ReplacementCharacter)) << text.toStdString();
        EXPECT_FALSE(form->MSComm1.PortOpen());
        EXPECT_TRUE(form->Command1.Enabled());
    }
}

// A device is opened by the bytes it was named with, UTF-8 or not.
TEST_F(Faults, ADeviceNamedWithBytesThatAreNotUtf8Opens)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray link = QFile::encodeName(dir.path()) + "/com\xff" "1";
    ASSERT_EQ(::symlink(com1->Slave_Path().c_str(), link.constData()), 0);
    // The temporary folder's own clean-up cannot name it.
    const std::unique_ptr<const char, int (*)(const char*)> remove_link(link.constData(), ::unlink);
    qputenv("KELMORA_COM1", link);
    Open_Port();
    EXPECT_EQ(form->MSComm1.Device_Path(), dir.path() + QStringLiteral("/com\\xff1"));
    form->Command7_Click();
    EXPECT_EQ(com1->Read_Exactly(8), Default_Frame);
    EXPECT_EQ(Box_Texts(), std::vector<QString>());
}

TEST(Device_Map, NamesAndPathsMapToTheFullPathTried)
{
    const QString start = platform::comm::Start_Directory();
    ASSERT_TRUE(start.startsWith(QLatin1Char('/')));
    // Moving away afterwards changes nothing: the start directory was read once.
    const QString here = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QStringLiteral("/tmp")));
    struct Row { const char* mapped; QString device; };
    const Row rows[] = {
        { "", QStringLiteral("/dev/ttyS0") },
        { "ttyUSB0", QStringLiteral("/dev/ttyUSB0") },
        { "/dev/pts/7", QStringLiteral("/dev/pts/7") },
        { "com1/port", start + QStringLiteral("/com1/port") },
        { "./port", start + QStringLiteral("/./port") },
        { "../port", start + QStringLiteral("/../port") },
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.mapped);
        if (*r.mapped)
            qputenv("KELMORA_COM1", r.mapped);
        else
            qunsetenv("KELMORA_COM1");
        EXPECT_EQ(platform::comm::Device_For_Port(1), r.device);
    }
    qunsetenv("KELMORA_COM1");
    EXPECT_EQ(platform::comm::Device_For_Port(2), QStringLiteral("/dev/ttyS1"));
    EXPECT_EQ(platform::comm::Device_For_Port(0), QString());
    QDir::setCurrent(here);
}

// Run as another user, the window meets a device it may not open, or one
// under a directory it may not enter.
TEST(Faults_Permission, DeviceWithoutAccessSaysPermission)
{
    const bool root = ::geteuid() == 0;
    if (root) {
        const int rc = QProcess::execute(QStringLiteral("setpriv"),
            { "--reuid=nobody", "--regid=nogroup", "--clear-groups", "true" });
        if (rc != 0)
            GTEST_SKIP() << "cannot run a program as the user nobody (setpriv failed)";
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    enum class Cause { Device_Closed, Group_Device, Dir_Closed, Stale_Lock };
    struct Row {
        const char* what;
        Cause cause;
        QString reason;
        gid_t group = 0;     // the device's group, for a group's device
        bool root_only = false;
    };
    // Only a device its group may read and write is opened by joining the group.
    const Row rows[] = {
        { "device without rights", Cause::Device_Closed,
          root ? QStringLiteral("没有读写该设备的权限（只有用户 root 可以读写它）")
               : QStringLiteral("没有读写该设备的权限（设备属于用户") },
        { "device of the group dialout", Cause::Group_Device,
          QStringLiteral("没有读写该设备的权限（可将用户加入 dialout 组）"), 20, true },
        { "device of another group", Cause::Group_Device,
          QStringLiteral("没有读写该设备的权限（可将用户加入 tty 组）"), 5, true },
        { "directory without rights", Cause::Dir_Closed, QStringLiteral("没有进入设备所在文件夹的权限") },
        // Left by a root process that was killed: the user may not remove it.
        { "another user's stale lock", Cause::Stale_Lock, QStringLiteral("已结束"), 0, true },
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.root_only && !root)
            continue;   // only root gives a device away or leaves a lock the user may not remove
        Pty line;
        QString device = Slave(line);
        const QString closed = dir.filePath(QStringLiteral("closed"));
        QString lock;
        QString expected_detail, lock_pid;
        if (r.cause == Cause::Stale_Lock) {
            ASSERT_EQ(::chmod(line.Slave_Path().c_str(), 0666), 0);
            QProcess gone;
            gone.start(QStringLiteral("sleep"), { QStringLiteral("0.1") });
            ASSERT_TRUE(gone.waitForStarted(Limit_Ms));
            const qint64 dead_pid = gone.processId();
            ASSERT_TRUE(gone.waitForFinished(Limit_Ms));
            ASSERT_GT(dead_pid, 0);
            const QString lock_name = QStringLiteral("LCK..") + device.mid(5).replace(QLatin1Char('/'), QLatin1Char('_'));
            if (QFile::exists(QStringLiteral("/run/lock/") + lock_name)) {
                // Someone else's lock on this number; ours would not be the cause.
                std::cerr << "skipped: " << lock_name.toStdString() << " already exists\n";
                continue;
            }
            lock = QStringLiteral("/run/lock/") + lock_name;
            QFile f(lock);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // As the port library writes it: the pid right-aligned, then the program.
            f.write(QStringLiteral("%1\nkilled\n").arg(dead_pid, 10).toLatin1());
            f.close();
            // Found under /var/lock or /run/lock, which is often the same.
            expected_detail = lock_name;
            lock_pid = QString::number(dead_pid);
        } else if (r.cause == Cause::Dir_Closed) {
            ASSERT_TRUE(QDir().mkpath(closed));
            device = closed + QStringLiteral("/com1");
            ASSERT_EQ(::symlink(line.Slave_Path().c_str(), QFile::encodeName(device).constData()), 0);
            // The temporary directory above must stay enterable for nobody.
            ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(closed).constData(), root ? 0700 : 0), 0);
        } else if (r.cause == Cause::Group_Device) {
            ASSERT_EQ(::chown(line.Slave_Path().c_str(), 0, r.group), 0);
            ASSERT_EQ(::chmod(line.Slave_Path().c_str(), 0660), 0);
        } else {
            // Root passes every permission check, so the window runs as nobody
            // against a root-only device; anyone else gets a device it has no
            // rights on itself.
            ASSERT_EQ(::chmod(line.Slave_Path().c_str(), root ? 0600 : 0), 0);
            if (!root)
                expected_detail = QStringLiteral("权限为 0000）");
        }
        QString program = Helper_Program(OPEN_PROBE);
        QStringList args;
        if (root) {
            program = Reachable_By_Nobody(program);
            ASSERT_FALSE(program.isEmpty()) << "the user nobody can reach no copy of " OPEN_PROBE;
            args = QStringList { "--reuid=nobody", "--regid=nogroup", "--clear-groups", program };
            program = QStringLiteral("setpriv");
        }
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KELMORA_COM1"), device);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The user nobody has no home or runtime folder of ours to write to.
        env.insert(QStringLiteral("HOME"), QStringLiteral("/tmp"));
        if (root)
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Runtime_Dir_For_Nobody());
        probe.setProcessEnvironment(env);
        probe.start(program, args);
        ASSERT_TRUE(probe.waitForFinished(Limit_Ms * 2));
        if (r.cause == Cause::Dir_Closed)
            ::chmod(QFile::encodeName(closed).constData(), 0700);
        if (!lock.isEmpty())
            QFile::remove(lock);
        const QString out = QString::fromUtf8(probe.readAllStandardOutput());
        const std::string all = out.toStdString() + QString::fromUtf8(probe.readAllStandardError()).toStdString();
        ASSERT_EQ(probe.exitStatus(), QProcess::NormalExit) << all;
        ASSERT_EQ(probe.exitCode(), 0) << all;

        const QStringList box_lines = out.split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^BOX ")));
        ASSERT_EQ(box_lines.size(), 1) << all;
        EXPECT_TRUE(box_lines[0].contains(device + QStringLiteral("："))) << all;
        EXPECT_TRUE(box_lines[0].contains(QStringLiteral("权限"))) << all;
        EXPECT_TRUE(box_lines[0].contains(r.reason)) << all;
        EXPECT_TRUE(box_lines[0].contains(expected_detail)) << all;
        EXPECT_TRUE(box_lines[0].contains(lock_pid)) << all;
        EXPECT_EQ(box_lines[0].contains(QStringLiteral("dialout")), r.group == 20) << all;
        // The names of the device's owner and group are names, not words.
        struct stat st {};
        ASSERT_EQ(::stat(line.Slave_Path().c_str(), &st), 0);
        const passwd* owner = ::getpwuid(st.st_uid);
        const group* owner_group = ::getgrgid(st.st_gid);
        EXPECT_EQ(Foreign_Words(box_lines[0].mid(4), { device, QStringLiteral("/var/lock/") + expected_detail,
                                                       QStringLiteral("/run/lock/") + expected_detail,
                                                       QString::fromLocal8Bit(owner ? owner->pw_name : ""),
                                                       QString::fromLocal8Bit(owner_group ? owner_group->gr_name : "") }),
                  QStringList()) << all;
        EXPECT_TRUE(out.contains(QStringLiteral("OPEN 0\n"))) << all;
        EXPECT_TRUE(out.contains(QStringLiteral("TICK 1\n"))) << all;
        EXPECT_TRUE(out.contains(QStringLiteral("CLICK 1\n"))) << all;
        const QRegularExpression cpu_line(QStringLiteral("^CPU ([0-9.]+)$"), QRegularExpression::MultilineOption);
        const auto m = cpu_line.match(out);
        ASSERT_TRUE(m.hasMatch()) << all;
        EXPECT_LT(m.captured(1).toDouble(), Idle_Cpu_Limit_S) << all;
    }
}

// What the process itself lacks: a controlling terminal for /dev/tty, a lock
// folder it may write (each made read-only in a mount namespace of its own).
TEST(Faults_Process, WhatTheProcessLacksIsNamed)
{
    const QStringList lock_dirs = { "/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp",
                                    "/tmp", "/var/tmp", "/var/lock/lockdev", "/run/lock" };
    // Root makes a mount namespace; anyone else a user namespace with one.
    const QStringList unshare = ::geteuid() == 0 ? QStringList { "unshare", "-m" } : QStringList { "unshare", "-rm" };
    // The program is opened before the folders are covered (a build tree
    // under /tmp would vanish under its tmpfs) and started through that
    // descriptor.
    const QString read_only_locks = QStringLiteral(
        "exec 3<\"$1\" || exit 4; shift; "
        "for d in %1; do if [ -d \"$d\" ]; then mount -t tmpfs -o ro tmpfs \"$d\" || exit 3; fi; done; "
        "exec /proc/self/fd/3 \"$@\"")
        .arg(lock_dirs.join(QLatin1Char(' ')));
    struct Row {
        const char* what;
        QStringList wrapper;   // runs the probe
        QString device;
        QString reason;
    };
    Pty line;
    ASSERT_EQ(::chmod(line.Slave_Path().c_str(), 0666), 0);
    const Row rows[] = {
        { "/dev/tty without a controlling terminal", { "setsid", "-w" }, QStringLiteral("/dev/tty"),
          QStringLiteral("本程序没有控制终端") },
        { "no lock folder may be written", unshare + QStringList { "sh", "-c", read_only_locks, "sh" },
          Slave(line), QStringLiteral("无法建立锁文件：锁文件夹（") },
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        if (QProcess::execute(r.wrapper[0], r.wrapper.mid(1) + QStringList { "/bin/true" }) != 0) {
            std::cerr << "skipped: " << r.wrapper.join(QLatin1Char(' ')).left(40).toStdString() << " does not run here\n";
            continue;
        }
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KELMORA_COM1"), r.device);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The port library's last lock folder is the temporary one.
        env.remove(QStringLiteral("TMPDIR"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        probe.setProcessEnvironment(env);
        probe.start(r.wrapper[0], r.wrapper.mid(1) + QStringList { Helper_Program(OPEN_PROBE) });
        ASSERT_TRUE(probe.waitForFinished(Limit_Ms * 2));
        const QString out = QString::fromUtf8(probe.readAllStandardOutput());
        const std::string all = out.toStdString() + QString::fromUtf8(probe.readAllStandardError()).toStdString();
        ASSERT_EQ(probe.exitCode(), 0) << all;
        const QStringList box_lines = out.split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^BOX ")));
        ASSERT_EQ(box_lines.size(), 1) << all;
        EXPECT_TRUE(box_lines[0].contains(r.device + QStringLiteral("：") + r.reason)) << all;
        // Longest first, so /tmp does not take the end off /var/tmp.
        QStringList names = QStringList { r.device } + lock_dirs;
        std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
        EXPECT_EQ(Foreign_Words(box_lines[0].mid(4), names), QStringList()) << all;
        EXPECT_TRUE(out.contains(QStringLiteral("OPEN 0\n"))) << all;
    }
}

TEST_F(Faults, BoxesNeverStackWhileRejectedRepliesKeepComing)
{
    // No status tick, so the hex log is never cut and counts every byte.
    form->Timer1.Set_Enabled(false);
    Open_Port();
    Infinity_Instrument instrument(com1->Master_Fd(), *form);

    int depth = 0;
    int deepest = 0;
    on_box = [&](const tk::Msg_Request&) {
        ++depth;
        deepest = std::max(deepest, depth);
        instrument.Box_Opened();
        // The operator reads the box for a while; events go on meanwhile.
        Pump_For(Settle_Ms);
        --depth;
    };

    form->Text4.Set_Text(QStringLiteral("10"));
    QTest::mouseClick(form->Check4.Widget(), Qt::LeftButton);
    ASSERT_TRUE(Pump_Until([&] { return boxes.size() >= 6; }, Limit_Ms * 2))
        << boxes.size() << " boxes for " << instrument.Replies() << " replies; sent " << form->fasong_num;
    QTest::mouseClick(form->Check4.Widget(), Qt::LeftButton);
    ASSERT_EQ(form->Check4.Value(), 0);

    // Once the line is quiet every byte written has been read and logged.
    ASSERT_TRUE(Pump_Until([&] { return Hex_Log_Bytes(*form) == instrument.Written(); }, Limit_Ms * 2))
        << Hex_Log_Bytes(*form) << " of " << instrument.Written() << " bytes logged";
    Pump_For(Settle_Ms * 2);
    EXPECT_EQ(Hex_Log_Bytes(*form), instrument.Written());
    EXPECT_EQ(instrument.Written(), instrument.Replies() * 9);
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(depth, 0);
    for (const auto& b : boxes) {
        EXPECT_EQ(b.text, QStringLiteral("输入浮点数据错误，请重新输入！   "));
        EXPECT_EQ(b.title, QStringLiteral("提示"));
    }
    EXPECT_LE(form->recv_len, Recv_Buf_Last + 1);
    on_box = nullptr;
    form->Timer1.Set_Enabled(true);
    Expect_Responsive_And_Idle(*form);
}
