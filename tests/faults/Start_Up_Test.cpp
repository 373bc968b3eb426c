// Few file descriptors and readers that go away: the program takes all the
// descriptors it may at start and ignores SIGPIPE; where the hard limit
// itself is too low for the save dialog, the dialog is refused with a box
// instead of GLib ending the process with the port's lock file left behind.
#include "tests/faults/Helpers.h"
#include "tests/support/Foreign_Words.h"
#include "tests/support/Named_Row.h"
#include "tools/harness/Pty.h"
#include "tools/harness/Pump.h"
#include "tools/harness/Xvfb.h"
#include "tests/support/Probe_Output.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The soft limit each child here starts with, and the hard limit too in the rows with hard_too
// set. The expected box text and the row names spell out 20, so they must change with it.
constexpr rlim_t Few = 20;

// A failed query gives 0, which both callers find too low, so the test is skipped rather than
// failed.
rlim_t Hard_Limit()
{
    struct rlimit lim {};
    return ::getrlimit(RLIMIT_NOFILE, &lim) == 0 ? lim.rlim_max : 0;
}

// `ulimit -n` for the child only: the modifier runs between fork and exec.
void Limit_Child(QProcess& p, rlim_t soft, rlim_t hard)
{
    // Must be set before start(). The limits are captured by value because the modifier runs only
    // after this function has returned; it runs in the child, so the test process keeps its own
    // limits.
    p.setChildProcessModifier([soft, hard] {
        const struct rlimit lim { soft, hard };
        (void)::setrlimit(RLIMIT_NOFILE, &lim);
    });
}

// The rest of the first line that starts with `key`, with each run of blanks made one space. Empty
// if the process is gone or no line matches.
QByteArray Proc_Line(pid_t pid, const char* file, const QByteArray& key)
{
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& l : f.readAll().split('\n')) {
        if (l.startsWith(key))
            return l.mid(key.size()).simplified();
    }
    return {};
}

// The mask is hexadecimal with signal n at bit n - 1: SIGTERM, 15, is bit 14, or 0x4000. A line
// that can't be read counts as 0, so the signal is taken as not in the mask.
bool Signal_In_Mask(pid_t pid, const char* field, int sig)
{
    return (Proc_Line(pid, "status", field).toULongLong(nullptr, 16) >> (sig - 1)) & 1u;
}

// Where the port library keeps the lock of a /dev/pts device.
QString Lock_File(const std::string& device)
{
    // Drops "/dev/" and flattens the rest: /dev/pts/3 becomes LCK..pts_3.
    QString flat = QString::fromStdString(device).mid(5);
    flat.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QStringLiteral("/run/lock/LCK..") + flat;
}

} // namespace

TEST(Start_Up, TheProgramTakesEveryDescriptorItMayAndIgnoresSigpipe)
{
    const rlim_t hard = Hard_Limit();
    if (hard <= Few)
        GTEST_SKIP() << "the hard limit of open files is " << hard << ": nothing to raise";
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    // Only the soft limit is lowered, so finding it equal to the hard one later shows that the
    // program raised it itself.
    Limit_Child(program, Few, hard);
    program.start(Helper_Program(KELMORA_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(Limit_Ms));
    const pid_t pid = pid_t(program.processId());
    // The termination handler comes after the start-up settings.
    bool ready = false;
    for (int waited = 0; !ready && waited < Limit_Ms; waited += 10) {
        ready = Signal_In_Mask(pid, "SigCgt:", SIGTERM);
        if (!ready)
            ::usleep(10 * 1000);
    }
    ASSERT_TRUE(ready) << "the program never set up its signals";
    // The columns are soft limit, hard limit and unit, as in "20 4096 files".
    const QList<QByteArray> limits = Proc_Line(pid, "limits", "Max open files").split(' ');
    ASSERT_GE(limits.size(), 2);
    EXPECT_EQ(limits[0], QByteArray::number(qulonglong(hard))) << "soft limit";
    EXPECT_EQ(limits[1], QByteArray::number(qulonglong(hard))) << "hard limit";
    EXPECT_TRUE(Signal_In_Mask(pid, "SigIgn:", SIGPIPE)) << "SIGPIPE still ends the program";
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_TRUE(program.waitForFinished(Limit_Ms));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
}

namespace {

struct Few_Descriptors_Case : Named_Row {
    // Replaces the offscreen platform set for every row.
    bool real_display;   // xcb on a private Xvfb, else offscreen
    bool hard_too;       // `ulimit -n 20` sets both limits
};

class Few_Descriptors : public ::testing::TestWithParam<Few_Descriptors_Case> {};

} // namespace

// The window with COM1 open chooses "保存窗口到文件" and the real dialog.
TEST_P(Few_Descriptors, TheSaveDialogNeverEndsTheProgram)
{
    const auto& c = GetParam();
    const rlim_t hard = c.hard_too ? Few : Hard_Limit();
    // The soft-limit rows expect a finished save, so they need a hard limit well above Few: at
    // least 80.
    if (!c.hard_too && hard < 4 * Few)
        GTEST_SKIP() << "the hard limit of open files is " << hard;
    // Declared before the probe, so it is destroyed after it and the display outlasts its client.
    std::unique_ptr<Xvfb_Server> server;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (c.real_display) {
        server = std::make_unique<Xvfb_Server>();
        QString error;
        if (!server->Start(&error))
            GTEST_SKIP() << "no private X server: " << error.toStdString();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), server->Display());
    }
    env.insert(QStringLiteral("LANG"), QStringLiteral("C"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    Pty line;
    env.insert(QStringLiteral("KELMORA_COM1"), QString::fromStdString(line.Slave_Path()));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("log.txt"));

    QProcess probe;
    // Reports and error output land in one text, which the failure messages print whole.
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.setProcessEnvironment(env);
    Limit_Child(probe, Few, hard);
    probe.start(Helper_Program(SAVE_PROBE), { "--open", "--real-dialog", target });
    ASSERT_TRUE(probe.waitForFinished(Limit_Ms * 3)) << "the probe hangs";
    const QString out = QString::fromLocal8Bit(probe.readAll());
    ASSERT_EQ(probe.exitStatus(), QProcess::NormalExit) << out.toStdString();
    EXPECT_EQ(probe.exitCode(), 0) << out.toStdString();
    // Without this the missing lock file below would prove nothing, as the port might never have
    // been open.
    EXPECT_EQ(Line_After(out, QStringLiteral("OPEN ")).toStdString(), "1") << out.toStdString();
    EXPECT_EQ(Line_After(out, QStringLiteral("CLOSED ")).toStdString(), "1") << out.toStdString();
    EXPECT_FALSE(QFile::exists(Lock_File(line.Slave_Path()))) << "the port's lock file was left behind";

    const QString box = Line_After(out, QStringLiteral("BOX ["));
    if (c.hard_too) {
        // Only the start is compared; what follows the limit is left open, apart from the check
        // for foreign words.
        EXPECT_TRUE(box.startsWith(QStringLiteral("无法打开保存对话框：本程序打开的文件太多（上限 20 个，")))
            << out.toStdString();
        EXPECT_TRUE(Foreign_Words(box, {}).isEmpty()) << box.toStdString();
        EXPECT_FALSE(out.contains(QStringLiteral("DIALOG\n"))) << out.toStdString();
        // The test never creates the target, so a refused dialog must leave no file there.
        EXPECT_EQ(Line_After(out, QStringLiteral("AFTER ")).toStdString(), "missing");
    } else {
        // Raised at start: the dialog has all it needs and the save is done.
        EXPECT_TRUE(box.isEmpty()) << box.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("DIALOG\n"))) << out.toStdString();
        // Checks that a regular file is there now, not its mode or contents.
        EXPECT_TRUE(Line_After(out, QStringLiteral("AFTER ")).startsWith(QStringLiteral("reg "))) << out.toStdString();
    }
}

// Both platforms crossed with both kinds of limit; the flags are real_display, then hard_too.
INSTANTIATE_TEST_SUITE_P(Saving, Few_Descriptors, ::testing::Values(
    Few_Descriptors_Case { { "OffscreenBothLimits20" }, false, true },
    Few_Descriptors_Case { { "OffscreenSoftLimit20" }, false, false },
    Few_Descriptors_Case { { "XvfbBothLimits20" }, true, true },
    Few_Descriptors_Case { { "XvfbSoftLimit20" }, true, false }),
    Row_Name);
