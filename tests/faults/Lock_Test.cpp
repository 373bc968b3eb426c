// A device another program holds is its own: its lock file refuses the open
// whatever the format and age and is left as it was; a lock whose program is
// gone is taken over; one device under two names is one device.
#include "tests/faults/Helpers.h"
#include "tests/faults/Lock_Name.h"
#include "tests/support/Form_Fixture.h"
#include "tests/support/Foreign_Words.h"
#include "tests/support/Named_Row.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

QString Slave(const Pty& p) { return QString::fromStdString(p.Slave_Path()); }

// The lock's first number: the pid of the process that holds it.
qint64 Lock_Owner(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readAll().simplified().split(' ').value(0).toLongLong();
}

// A lock left by a process that is gone, e.g. one a test killed: pseudo-
// terminal numbers come round again, so a new line may find it. The port
// library would take it over; the test clears it to start from nothing.
void Clear_If_Stale(const QString& file)
{
    const qint64 pid = Lock_Owner(file);
    if (QFile::exists(file) && pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        QFile::remove(file);
}

// A pid that was in use a moment ago and is no longer.
qint64 Dead_Pid()
{
    QProcess gone;
    gone.start(QStringLiteral("true"), QStringList());
    if (!gone.waitForStarted(Limit_Ms))
        return 0;
    const qint64 pid = gone.processId();
    gone.waitForFinished(Limit_Ms);
    return pid;
}

// The same texts the holder writes, for a process that is gone.
QByteArray Lock_Text(const QByteArray& format, qint64 pid)
{
    if (format == "plain")
        return QByteArray::number(pid).rightJustified(10, ' ') + '\n';
    if (format == "minicom")
        return QByteArray::number(pid).rightJustified(10, ' ') + " minicom root\n";
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return QByteArray::number(pid) + "\ntrue\n" + host + '\n';
}

bool Set_Age(const QString& file, int seconds)
{
    timeval then[2] {};
    ::gettimeofday(&then[0], nullptr);
    then[0].tv_sec -= seconds;
    then[1] = then[0];
    return ::utimes(QFile::encodeName(file).constData(), then) == 0;
}

struct File_State {
    QByteArray bytes;
    ino_t inode = 0;
    timespec mtime {};
    bool operator==(const File_State& o) const
    {
        return bytes == o.bytes && inode == o.inode && mtime.tv_sec == o.mtime.tv_sec
            && mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

File_State State_Of(const QString& file)
{
    File_State s;
    QFile f(file);
    if (f.open(QIODevice::ReadOnly))
        s.bytes = f.readAll();
    struct stat st {};
    if (::stat(QFile::encodeName(file).constData(), &st) == 0) {
        s.inode = st.st_ino;
        s.mtime = st.st_mtim;
    }
    return s;
}

// A test's own lock goes when the test ends, even a failed one, and only
// while it still names the process the test gave it to.
struct Lock_Left {
    QString file;
    qint64 pid = 0;
    ~Lock_Left()
    {
        if (pid > 0 && Lock_Owner(file) == pid)
            QFile::remove(file);
    }
};

// The folder the port library makes its locks in when it may write there.
const QString Library_Lock_Dir = QStringLiteral("/var/lock");

struct Lock_Case : Named_Row {
    const char* format;     // as faults_port_holder writes it
    const char* dir;        // where the other program keeps its lock
    int age_s;              // how old its lock looks
    bool holder_alive;
    bool through_link;      // Kelmora opens a symlink to the device
};

class Lock_Formats : public Form_Fixture, public ::testing::WithParamInterface<Lock_Case> {};

} // namespace

TEST_P(Lock_Formats, ALiveHoldersLockRefusesAndStaysAsItWasAGoneHoldersIsTaken)
{
    const Lock_Case& c = GetParam();
    if (!QFileInfo(Library_Lock_Dir).isWritable())
        GTEST_SKIP() << Library_Lock_Dir.toStdString() << " is not writable: the port library locks elsewhere";
    const QString device = Slave(*com1);
    const QString lock = QString::fromUtf8(c.dir) + QLatin1Char('/') + Lock_Name(device);
    const QString ours = Library_Lock_Dir + QLatin1Char('/') + Lock_Name(device);
    Clear_If_Stale(lock);
    Clear_If_Stale(ours);
    ASSERT_FALSE(QFile::exists(lock)) << lock.toStdString() << " is someone else's";
    QTemporaryDir links;
    ASSERT_TRUE(links.isValid());
    QString opened = device;
    if (c.through_link) {
        opened = links.filePath(QStringLiteral("by-id-port0"));
        ASSERT_TRUE(QFile::link(device, opened));
        qputenv("KELMORA_COM1", QFile::encodeName(opened));
    }

    Lock_Left left { lock };
    QProcess holder;
    qint64& holder_pid = left.pid;
    if (c.holder_alive) {
        holder.start(Helper_Program(PORT_HOLDER), { QStringLiteral("--lock"), QString::fromUtf8(c.format), lock, device });
        ASSERT_TRUE(holder.waitForStarted(Limit_Ms));
        ASSERT_TRUE(holder.waitForReadyRead(Limit_Ms));
        ASSERT_EQ(holder.readLine().trimmed(), QByteArray("OPEN"));
        holder_pid = holder.processId();
    } else {
        holder_pid = Dead_Pid();
        ASSERT_GT(holder_pid, 0);
        QFile f(lock);
        ASSERT_TRUE(f.open(QIODevice::NewOnly | QIODevice::WriteOnly));
        f.write(Lock_Text(c.format, holder_pid));
    }
    if (c.age_s > 0) {
        ASSERT_TRUE(Set_Age(lock, c.age_s));
    }
    const File_State before = State_Of(lock);

    QTest::mouseClick(form->Command1.Widget(), Qt::LeftButton);

    if (c.holder_alive) {
        ASSERT_EQ(boxes.size(), 1u);
        const QString& text = boxes[0].text;
        const QString holder_name = QFileInfo(QStringLiteral(PORT_HOLDER)).fileName().left(15);
        EXPECT_TRUE(text.contains(opened + QStringLiteral("："))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("设备已被进程 %1（%2）锁定").arg(holder_pid).arg(holder_name)))
            << text.toStdString();
        EXPECT_EQ(Foreign_Words(text, { opened, holder_name }), QStringList()) << text.toStdString();
        EXPECT_FALSE(form->MSComm1.PortOpen());
        EXPECT_TRUE(State_Of(lock) == before) << lock.toStdString() << " was changed";
        EXPECT_EQ(Lock_Owner(lock), holder_pid);

        // Once the other program has let go, the same button opens it.
        holder.closeWriteChannel();
        ASSERT_TRUE(holder.waitForFinished(Limit_Ms));
        boxes.clear();
        QTest::mouseClick(form->Command1.Widget(), Qt::LeftButton);
    }
    ASSERT_TRUE(form->MSComm1.PortOpen()) << (boxes.empty() ? "" : boxes.back().text.toStdString());
    EXPECT_EQ(Box_Texts(), std::vector<QString>());
    // Ours now, under the device's own name whatever name was opened.
    EXPECT_EQ(Lock_Owner(ours), qint64(::getpid())) << ours.toStdString();
    if (lock != ours) {
        EXPECT_FALSE(QFile::exists(lock)) << lock.toStdString();
    }
    form->Command19_Click();
    EXPECT_FALSE(QFile::exists(ours)) << ours.toStdString() << " left after the close";
}

constexpr int Hour_S = 3600;

INSTANTIATE_TEST_SUITE_P(Faults, Lock_Formats, ::testing::Values(
    Lock_Case { { "PlainAlive" }, "plain", "/var/lock", 0, true, false },
    Lock_Case { { "PlainAliveHourOld" }, "plain", "/var/lock", Hour_S, true, false },
    Lock_Case { { "MinicomAlive" }, "minicom", "/var/lock", 0, true, false },
    Lock_Case { { "MinicomAliveHourOld" }, "minicom", "/var/lock", Hour_S, true, false },
    Lock_Case { { "LibraryAlive" }, "library", "/var/lock", 0, true, false },
    Lock_Case { { "LibraryAliveHourOld" }, "library", "/var/lock", Hour_S, true, false },
    Lock_Case { { "PlainAliveInTmp" }, "plain", "/tmp", 0, true, false },
    Lock_Case { { "PlainAliveOpenedThroughALink" }, "plain", "/var/lock", 0, true, true },
    Lock_Case { { "MinicomAliveHourOldOpenedThroughALink" }, "minicom", "/var/lock", Hour_S, true, true },
    Lock_Case { { "PlainGone" }, "plain", "/var/lock", 0, false, false },
    Lock_Case { { "PlainGoneHourOld" }, "plain", "/var/lock", Hour_S, false, false },
    Lock_Case { { "MinicomGone" }, "minicom", "/var/lock", 0, false, false },
    Lock_Case { { "MinicomGoneHourOld" }, "minicom", "/var/lock", Hour_S, false, false },
    Lock_Case { { "LibraryGone" }, "library", "/var/lock", 0, false, false },
    Lock_Case { { "LibraryGoneHourOld" }, "library", "/var/lock", Hour_S, false, false },
    Lock_Case { { "PlainGoneInTmp" }, "plain", "/tmp", 0, false, false },
    Lock_Case { { "MinicomGoneOpenedThroughALink" }, "minicom", "/var/lock", 0, false, true }),
    Row_Name);

namespace {

using Two_Names = Form_Fixture;

bool Wait_For_Line(QProcess& p, const QByteArray& line, QByteArray* seen)
{
    while (!seen->contains(line + '\n')) {
        if (!p.waitForReadyRead(Limit_Ms))
            return false;
        *seen += p.readAllStandardOutput();
    }
    return true;
}

} // namespace

// A symlink (as /dev/serial/by-id/... is) and the device it leads to: whichever
// another Kelmora opened first, the other name is refused, as root too
// (root is not held back by the exclusive open).
TEST_F(Two_Names, OneDeviceUnderTwoNamesIsOpenedOnce)
{
    QTemporaryDir links;
    ASSERT_TRUE(links.isValid());
    const QString device = Slave(*com1);
    const QString link = links.filePath(QStringLiteral("usb-adapter-if00-port0"));
    ASSERT_TRUE(QFile::link(device, link));
    struct Row {
        const char* what;
        QString first;      // the other Kelmora's COM1
        QString second;     // ours
    };
    const Row rows[] = {
        { "the link first", link, device },
        { "the device first", device, link },
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        boxes.clear();
        Lock_Left left { Library_Lock_Dir + QLatin1Char('/') + Lock_Name(device) };
        QProcess other;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KELMORA_COM1"), r.first);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        other.setProcessEnvironment(env);
        other.start(Helper_Program(SIGNAL_CHILD), QStringList());
        QByteArray seen;
        ASSERT_TRUE(Wait_For_Line(other, "OPEN 1", &seen)) << seen.toStdString();
        left.pid = other.processId();

        qputenv("KELMORA_COM1", QFile::encodeName(r.second));
        QTest::mouseClick(form->Command1.Widget(), Qt::LeftButton);
        ASSERT_EQ(boxes.size(), 1u);
        const QString& text = boxes[0].text;
        const QString other_name = QFileInfo(QStringLiteral(SIGNAL_CHILD)).fileName().left(15);
        EXPECT_TRUE(text.contains(r.second + QStringLiteral("："))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("设备已被进程 %1（%2）锁定").arg(other.processId()).arg(other_name)))
            << text.toStdString();
        EXPECT_FALSE(form->MSComm1.PortOpen());

        // The other one ends: its lock goes with it and ours may be taken.
        ASSERT_EQ(::kill(pid_t(other.processId()), SIGTERM), 0);
        ASSERT_TRUE(other.waitForFinished(Limit_Ms));
        boxes.clear();
        ASSERT_TRUE(Form_Harness::Open_Port()) << (boxes.empty() ? "" : boxes.back().text.toStdString());

        // And now another Kelmora is the one refused, under either name.
        for (const QString& name : { r.first, r.second }) {
            QProcess late;
            env.insert(QStringLiteral("KELMORA_COM1"), name);
            late.setProcessEnvironment(env);
            late.start(Helper_Program(OPEN_PROBE), QStringList());
            ASSERT_TRUE(late.waitForFinished(Limit_Ms * 2));
            const QString out = QString::fromUtf8(late.readAllStandardOutput());
            EXPECT_TRUE(out.contains(QStringLiteral("OPEN 0\n"))) << name.toStdString() << out.toStdString();
            EXPECT_TRUE(out.contains(QStringLiteral("设备已被进程 %1（").arg(::getpid()))) << out.toStdString();
        }
        form->Command19_Click();
    }
}

// A name in a lock folder that is no plain file (here a link to another
// device, as anyone may plant in /tmp) is never opened or removed: it is a
// lock we cannot read, and it refuses the open.
using Planted_Lock = Form_Fixture;

TEST_F(Planted_Lock, ALinkUnderALockNameIsNeitherFollowedNorRemoved)
{
    const QString device = Slave(*com1);
    const QString planted = QStringLiteral("/tmp/") + Lock_Name(device);
    ASSERT_FALSE(QFileInfo::exists(planted) || QFileInfo(planted).isSymLink()) << planted.toStdString();
    ASSERT_TRUE(QFile::link(Slave(*com2), planted));
    QTest::mouseClick(form->Command1.Widget(), Qt::LeftButton);
    const bool still_there = QFileInfo(planted).isSymLink();
    QFile::remove(planted);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("设备已被其他程序锁定（锁文件 %1）").arg(planted)))
        << boxes[0].text.toStdString();
    EXPECT_TRUE(still_there);
    EXPECT_FALSE(form->MSComm1.PortOpen());
}

// A lock of a live program that belongs to another user: the kernel refuses
// to signal it (EPERM), and it is still alive. The holder is process 1,
// which is always there and never the window's user: the window runs as
// nobody when the test runs as root.
TEST(Lock_Of_Another_User, ALiveLockWeMayNotSignalRefusesTheOpen)
{
    const bool root = ::geteuid() == 0;
    struct stat init {};
    ASSERT_EQ(::stat("/proc/1", &init), 0);
    if (!root && init.st_uid == ::geteuid())
        GTEST_SKIP() << "process 1 belongs to this user: no other user's process to hold the lock";
    if (!QFileInfo(Library_Lock_Dir).isWritable())
        GTEST_SKIP() << Library_Lock_Dir.toStdString() << " is not writable: the port library locks elsewhere";
    QString program = Helper_Program(OPEN_PROBE);
    QStringList args;
    if (root) {
        if (QProcess::execute(QStringLiteral("setpriv"), { "--reuid=nobody", "--regid=nogroup", "--clear-groups", "true" }) != 0)
            GTEST_SKIP() << "cannot run a program as the user nobody (setpriv failed)";
        program = Reachable_By_Nobody(program);
        ASSERT_FALSE(program.isEmpty()) << "the user nobody can reach no copy of " OPEN_PROBE;
        args = QStringList { "--reuid=nobody", "--regid=nogroup", "--clear-groups", program };
        program = QStringLiteral("setpriv");
    }
    Pty line;
    ASSERT_EQ(::chmod(line.Slave_Path().c_str(), 0666), 0);
    const QString device = Slave(line);
    const QString lock = Library_Lock_Dir + QLatin1Char('/') + Lock_Name(device);
    Clear_If_Stale(lock);
    ASSERT_FALSE(QFile::exists(lock)) << lock.toStdString() << " is someone else's";
    Lock_Left left { lock, 1 };
    {
        QFile f(lock);
        ASSERT_TRUE(f.open(QIODevice::NewOnly | QIODevice::WriteOnly));
        f.write(Lock_Text("plain", 1));
    }
    ASSERT_EQ(::chmod(QFile::encodeName(lock).constData(), 0644), 0);
    const File_State before = State_Of(lock);
    QFile comm(QStringLiteral("/proc/1/comm"));
    ASSERT_TRUE(comm.open(QIODevice::ReadOnly));
    const QString holder_name = QString::fromLocal8Bit(comm.readAll().trimmed());

    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KELMORA_COM1"), device);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), QStringLiteral("/tmp"));
    if (root)
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Runtime_Dir_For_Nobody());
    probe.setProcessEnvironment(env);
    probe.start(program, args);
    ASSERT_TRUE(probe.waitForFinished(Limit_Ms * 2));
    const QString out = QString::fromUtf8(probe.readAllStandardOutput());
    const std::string all = out.toStdString() + probe.readAllStandardError().toStdString();
    ASSERT_EQ(probe.exitCode(), 0) << all;
    EXPECT_TRUE(out.contains(QStringLiteral("OPEN 0\n"))) << all;
    EXPECT_TRUE(out.contains(QStringLiteral("设备已被进程 1（%1）锁定").arg(holder_name))) << all;
    EXPECT_TRUE(State_Of(lock) == before) << lock.toStdString() << " was changed";
}
