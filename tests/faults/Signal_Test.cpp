// Signals from outside end the program as the close box does: Unload runs,
// the port is closed and its lock file removed, the exit status is 0, and
// another user's program can take the device afterwards. Each case runs the
// window in a child process with COM1 open on a pseudo-terminal.
#include "tests/faults/Helpers.h"
#include "tests/faults/Lock_Name.h"
#include "tests/support/Port_Lock.h"
#include "tools/harness/Pty.h"
#include "tools/harness/Pump.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString Slave(const Pty& p) { return QString::fromStdString(p.Slave_Path()); }

// Where the port library keeps the lock of a /dev/pts device.
QString Lock_File(const QString& device) { return QStringLiteral("/run/lock/") + Lock_Name(device); }

QProcessEnvironment Child_Environment(const QString& device)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KELMORA_COM1"), device);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

bool Wait_For_Line(QProcess& p, const QByteArray& line, QByteArray* seen)
{
    while (!seen->contains(line + '\n')) {
        if (!p.waitForReadyRead(Limit_Ms))
            return false;
        *seen += p.readAllStandardOutput();
    }
    return true;
}

// Another serial program, as the user nobody when we are root, opens the
// device: refused while a dead program's lock or exclusive open is left.
QString Other_User_Opens(const QString& device)
{
    QString program = Helper_Program(PORT_HOLDER);
    QStringList args { device };
    if (::geteuid() == 0) {
        if (QProcess::execute(QStringLiteral("setpriv"),
                { "--reuid=nobody", "--regid=nogroup", "--clear-groups", "true" }) != 0)
            return QStringLiteral("SKIP");
        program = Reachable_By_Nobody(program);
        if (program.isEmpty())
            return QStringLiteral("the user nobody can reach no copy of ") + QStringLiteral(PORT_HOLDER);
        args = QStringList { "--reuid=nobody", "--regid=nogroup", "--clear-groups", program, device };
        program = QStringLiteral("setpriv");
    }
    QProcess holder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), QStringLiteral("/tmp"));
    if (::geteuid() == 0)
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Runtime_Dir_For_Nobody());
    holder.setProcessEnvironment(env);
    holder.start(program, args);
    if (!holder.waitForStarted(Limit_Ms) || !holder.waitForReadyRead(Limit_Ms))
        return QStringLiteral("no answer: ") + QString::fromLocal8Bit(holder.readAllStandardError());
    const QString first = QString::fromLocal8Bit(holder.readLine().trimmed());
    holder.closeWriteChannel();
    holder.waitForFinished(Limit_Ms);
    return first;
}

// Whether `pid` has a handler for `sig`, from the SigCgt mask the kernel shows.
bool Caught(pid_t pid, int sig)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& l : status.readAll().split('\n')) {
        if (l.startsWith("SigCgt:"))
            return (l.mid(7).trimmed().toULongLong(nullptr, 16) >> (sig - 1)) & 1u;
    }
    return false;
}

bool Wait_Until_Caught(pid_t pid, int sig)
{
    for (int waited = 0; waited < Limit_Ms; waited += 10) {
        if (Caught(pid, sig))
            return true;
        ::usleep(10 * 1000);
    }
    return false;
}

} // namespace

TEST(Signals, EndTheProgramAsTheCloseBoxDoes)
{
    struct Row {
        const char* what;
        int sig;
        bool box;     // the about box is open when the signal comes
    };
    const Row rows[] = {
        { "SIGTERM", SIGTERM, false },
        { "SIGINT", SIGINT, false },
        { "SIGHUP", SIGHUP, false },
        { "SIGTERM with a box open", SIGTERM, true },
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        Pty line;
        // Anyone may open the device: only a lock or exclusive use can refuse.
        ASSERT_EQ(::chmod(line.Slave_Path().c_str(), 0666), 0);
        QProcess child;
        child.setProcessEnvironment(Child_Environment(Slave(line)));
        QStringList args;
        if (r.box)
            args << QStringLiteral("--box");
        child.start(Helper_Program(SIGNAL_CHILD), args);
        QByteArray seen;
        ASSERT_TRUE(Wait_For_Line(child, "OPEN 1", &seen)) << seen.toStdString();
        if (r.box) {
            ASSERT_TRUE(Wait_For_Line(child, "BOX", &seen)) << seen.toStdString();
        }
        const QString lock = Lock_File(Slave(line));
        const bool locked = QFile::exists(lock);
        if (QFileInfo(QStringLiteral("/run/lock")).isWritable()) {
            EXPECT_TRUE(locked) << "no lock file " << lock.toStdString() << " while the port is open";
        }

        ASSERT_EQ(::kill(pid_t(child.processId()), r.sig), 0);
        ASSERT_TRUE(child.waitForFinished(Limit_Ms));
        seen += child.readAllStandardOutput();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << seen.toStdString();
        EXPECT_EQ(child.exitCode(), 0) << seen.toStdString();
        EXPECT_TRUE(seen.contains("CLOSING\n")) << seen.toStdString();
        EXPECT_TRUE(seen.contains("EXIT 0\n")) << seen.toStdString();
        EXPECT_FALSE(QFile::exists(lock)) << lock.toStdString() << " left behind";
        const QString other = Other_User_Opens(Slave(line));
        if (other != QStringLiteral("SKIP")) {
            EXPECT_EQ(other, QStringLiteral("OPEN")) << "another user's program after the signal";
        }
    }
}

TEST(Signals, ASecondSignalDuringShutDownEndsAtOnce)
{
    Pty line;
    QProcess child;
    child.setProcessEnvironment(Child_Environment(Slave(line)));
    child.start(Helper_Program(SIGNAL_CHILD), { QStringLiteral("--slow-unload") });
    QByteArray seen;
    ASSERT_TRUE(Wait_For_Line(child, "OPEN 1", &seen)) << seen.toStdString();
    ASSERT_EQ(::kill(pid_t(child.processId()), SIGTERM), 0);
    // The close now takes a minute; the second signal does not wait for it.
    ASSERT_TRUE(Wait_For_Line(child, "CLOSING", &seen)) << seen.toStdString();
    const qint64 ended = child.processId();
    ASSERT_EQ(::kill(pid_t(ended), SIGTERM), 0);
    ASSERT_TRUE(child.waitForFinished(Limit_Ms));
    Remove_Lock_Left_By(line.Slave_Path(), ended);
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    seen += child.readAllStandardOutput();
    EXPECT_FALSE(seen.contains("EXIT")) << seen.toStdString();
}

// The program itself, as started from a terminal or a session.
TEST(Signals, TheProgramExitsWithStatusZero)
{
    for (const int sig : { SIGTERM, SIGINT, SIGHUP }) {
        SCOPED_TRACE(sig);
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(env);
        program.start(Helper_Program(KELMORA_PROGRAM), {});
        ASSERT_TRUE(program.waitForStarted(Limit_Ms));
        // A signal sent before the handler is in place would end it by the
        // signal: wait until the kernel shows it caught.
        ASSERT_TRUE(Wait_Until_Caught(pid_t(program.processId()), sig));
        ASSERT_EQ(::kill(pid_t(program.processId()), sig), 0);
        ASSERT_TRUE(program.waitForFinished(Limit_Ms));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << program.readAllStandardError().toStdString();
        EXPECT_EQ(program.exitCode(), 0);
    }
}
