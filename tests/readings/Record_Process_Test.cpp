// The record of a window in a process of its own: killed while it polls, it
// has lost no row that was decided; on a full disk it stops with one box and
// keeps every row before it. The test is the instrument on the pseudo-terminal.
#include "tools/harness/Pty.h"

#include "readings/Record_Format.h"
#include "platform/text/Errno_Reason.h"

#include "tests/support/Reference_Crc.h"
#include "tests/support/Bytes.h"
#include "tests/support/Port_Lock.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int Limit_Ms = 20000;

// Answers the first `answered` requests at once with a sound reading, then
// nothing (or everything, with answered < 0).
class Instrument {
public:
    Instrument(int master, int answered) : master_(master), answered_limit_(answered)
    {
        thread_ = std::thread([this] { Run(); });
    }
    ~Instrument()
    {
        stop_ = true;
        thread_.join();
    }
    int Answered() const { return answered_; }

private:
    void Run()
    {
        const QByteArray reply = With_Crc(Hex("03 03 04 41 48 00 00"));
        QByteArray pending;
        while (!stop_) {
            pollfd p { master_, POLLIN, 0 };
            if (::poll(&p, 1, 5) <= 0)
                continue;
            char buf[256];
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) {
                // The other end closed: wait for the stop.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            pending.append(buf, int(n));
            while (pending.size() >= 8) {
                pending.remove(0, 8);
                if (answered_limit_ >= 0 && answered_ >= answered_limit_)
                    continue;
                if (::write(master_, reply.constData(), size_t(reply.size())) == reply.size())
                    ++answered_;
            }
        }
    }

    int master_;
    int answered_limit_;
    std::atomic<bool> stop_ { false };
    std::atomic<int> answered_ { 0 };
    std::thread thread_;
};

QProcessEnvironment Child_Environment(const Pty& line)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KELMORA_COM1"), QString::fromStdString(line.Slave_Path()));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

bool Wait_For(QProcess& p, const QByteArray& line, QByteArray* seen)
{
    while (!seen->contains(line)) {
        if (!p.waitForReadyRead(Limit_Ms))
            return false;
        *seen += p.readAllStandardOutput();
    }
    return true;
}

// Whether process `pid` (not ours) has ended: gone, or a zombie its new
// parent has not reaped yet.
bool Wait_Until_Gone(pid_t pid)
{
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(Limit_Ms);
    while (std::chrono::steady_clock::now() < give_up) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray text = stat.readAll();
        const qsizetype close = text.lastIndexOf(')');
        if (close < 0 || text.mid(close + 2, 1) == "Z")
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

int Count_Rows(const QList<QByteArray>& lines, const QByteArray& verdict)
{
    int n = 0;
    for (const QByteArray& l : lines)
        n += l.split(',').value(3) == verdict;
    return n;
}

} // namespace

TEST(Record_Process, SigkillLosesNoDecidedRow)
{
    constexpr int Answered = 40;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.csv"));
    Pty line;
    Instrument instrument(line.Master_Fd(), Answered);
    QProcess child;
    child.setProcessEnvironment(Child_Environment(line));
    // Slow enough polling that every reply comes before the next request,
    // even in a sanitized build.
    child.start(QStringLiteral(RECORD_CHILD), { path, QStringLiteral("50") });
    QByteArray seen;
    ASSERT_TRUE(Wait_For(child, "RECORDING\n", &seen)) << seen.toStdString();
    const QByteArray sound = QStringLiteral("正常").toUtf8();
    const QByteArray timeout = QStringLiteral("超时").toUtf8();
    const QRegularExpression writer_line(QStringLiteral("WRITER (\\d+)\n"));
    const auto writer_match = writer_line.match(QString::fromLatin1(seen));
    ASSERT_TRUE(writer_match.hasMatch()) << seen.toStdString();
    const pid_t writer = pid_t(writer_match.captured(1).toInt());
    // Killed the moment the window has decided all the answered readings
    // and a few timeouts, before the rows can all have reached the file.
    int64_t decided = 0;
    const QRegularExpression rows_line(QStringLiteral("ROWS (\\d+)\n"));
    while (decided < Answered + 5) {
        ASSERT_TRUE(child.waitForReadyRead(Limit_Ms)) << seen.toStdString();
        seen += child.readAllStandardOutput();
        for (auto it = rows_line.globalMatch(QString::fromLatin1(seen)); it.hasNext();)
            decided = std::max<int64_t>(decided, it.next().captured(1).toLongLong());
    }
    const qint64 killed = child.processId();
    ASSERT_EQ(::kill(pid_t(killed), SIGKILL), 0);
    ASSERT_TRUE(child.waitForFinished(Limit_Ms));
    Remove_Lock_Left_By(line.Slave_Path(), killed);
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    seen += child.readAllStandardOutput();
    for (auto it = rows_line.globalMatch(QString::fromLatin1(seen)); it.hasNext();)
        decided = std::max<int64_t>(decided, it.next().captured(1).toLongLong());
    // The writer outlives the window: it writes what it was handed, then ends.
    ASSERT_TRUE(Wait_Until_Gone(writer)) << "the record's writer " << writer << " is still running";
    EXPECT_EQ(instrument.Answered(), Answered);

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.endsWith('\n')) << "a torn last row";
    QList<QByteArray> lines = bytes.split('\n');
    lines.removeLast();
    // The header and every row decided before the kill (a row may have been
    // decided in the moment between the last report and the kill).
    ASSERT_GE(lines.size(), decided + 1);
    EXPECT_EQ(lines[0], QByteArray(readings::Record_Header));
    int last_sound = 0;
    for (int i = 1; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i].toStdString());
        const QList<QByteArray> fields = lines[i].split(',');
        ASSERT_EQ(fields.size(), 8);
        EXPECT_TRUE(fields[3] == sound || fields[3] == timeout);
        if (fields[3] == sound) {
            last_sound = i;
            EXPECT_EQ(fields[5], QByteArray("12.500"));
        }
    }
    EXPECT_EQ(Count_Rows(lines, sound), Answered);
    EXPECT_EQ(Count_Rows(lines.mid(last_sound + 1), timeout), lines.size() - last_sound - 1);
}

namespace {

// How this user can mount a small tmpfs of its own, or an empty list.
QStringList Private_Mount_Command()
{
    const QStringList flags = ::geteuid() == 0 ? QStringList { QStringLiteral("-m") }
                                               : QStringList { QStringLiteral("-rm") };
    QProcess probe;
    probe.start(QStringLiteral("unshare"), flags + QStringList { QStringLiteral("sh"), QStringLiteral("-c"),
        QStringLiteral("d=$(mktemp -d) && mount -t tmpfs -o size=16k tmpfs \"$d\" && umount \"$d\"; r=$?; rmdir \"$d\"; exit $r") });
    if (!probe.waitForFinished(Limit_Ms) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return {};
    return QStringList { QStringLiteral("unshare") } + flags;
}

} // namespace

namespace {

// A record on a disk that fills up: it stops with one box, naming the file
// and the full disk, and the file holds the header and complete rows only,
// as many as the box says.
// With `rotated`, the file was emptied under the record first, as a log
// rotator does: the count is still true, and no NUL byte fills the file.
void Expect_Stopped_By_A_Full_Disk(QProcess& child, const QTemporaryDir& dir, bool rotated = false)
{
    QByteArray seen;
    ASSERT_TRUE(Wait_For(child, "RECORDING\n", &seen)) << seen.toStdString();
    if (rotated) {
        ASSERT_TRUE(Wait_For(child, "ROTATED\n", &seen)) << seen.toStdString();
    }
    ASSERT_TRUE(Wait_For(child, "FILE ", &seen)) << seen.toStdString();
    ASSERT_TRUE(child.waitForFinished(Limit_Ms));
    seen += child.readAllStandardOutput();
    EXPECT_EQ(child.exitCode(), 0) << seen.toStdString();

    const QString out = QString::fromUtf8(seen);
    EXPECT_EQ(out.count(QStringLiteral("BOX ")), 1) << seen.toStdString();
    const QRegularExpression box(QStringLiteral("BOX 记录已停止：无法写入 (.*)：(.*)。此前的 (\\d+) 行已保存在文件中。\n"));
    const auto m = box.match(out);
    ASSERT_TRUE(m.hasMatch()) << seen.toStdString();
    EXPECT_EQ(m.captured(1), dir.filePath(QStringLiteral("record.csv")));
    EXPECT_EQ(m.captured(2), platform::text::Errno_Reason(ENOSPC));
    const QRegularExpression file(QStringLiteral("FILE (\\d+) (\\d) (\\d+) (\\d+) (\\d+)\n"));
    const auto f = file.match(out);
    ASSERT_TRUE(f.hasMatch()) << seen.toStdString();
    const int lines = f.captured(1).toInt();
    // Every row the box counts is there and complete, the header above them.
    EXPECT_GT(lines, 10);
    EXPECT_EQ(f.captured(2), QStringLiteral("1")) << "the file ends in a torn row";
    EXPECT_EQ(f.captured(3).toInt(), lines);
    EXPECT_EQ(f.captured(4).toInt(), 0) << "NUL bytes in the file";
    EXPECT_EQ(f.captured(5).toInt(), 1) << "headers in the file";
    EXPECT_EQ(m.captured(3).toInt(), lines - 1);
}

// The environment of a child with libkelmora_fs_faults.so preloaded.
QProcessEnvironment With_Fs_Faults(QProcessEnvironment env, const QString& faults, const QString& trace,
                                   const QString& trace_part)
{
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(FS_FAULTS));
    // A sanitized program wants its runtime first; the shim is plain C.
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
    env.insert(QStringLiteral("KELMORA_FS_FAIL"), faults);
    env.insert(QStringLiteral("KELMORA_FS_TRACE"), trace);
    env.insert(QStringLiteral("KELMORA_FS_TRACE_PATH"), trace_part);
    return env;
}

} // namespace

namespace {

const char* const No_Small_Disk
    = "neither unshare -m (as root) nor unshare -rm (user namespaces) can mount a tmpfs here"
      " (the same full disk runs through the shim: FullDiskStopsTheRecordWithOneBoxWithoutAMount)";

// Starts the record's child in a mount namespace of its own, recording into
// a 16 KiB tmpfs mounted over `dir`, with `more` after its file and rate.
void Start_On_A_Small_Disk(QProcess& child, const QStringList& unshare, const QTemporaryDir& dir, Pty& line,
                           const QString& more = {})
{
    child.setProcessEnvironment(Child_Environment(line));
    const QString script = QStringLiteral(
        "mount -t tmpfs -o size=16k tmpfs \"$1\" && exec \"$2\" \"$1/record.csv\" 10") + more;
    child.start(unshare.first(), unshare.mid(1) + QStringList { QStringLiteral("sh"), QStringLiteral("-c"), script,
        QStringLiteral("sh"), dir.path(), QStringLiteral(RECORD_CHILD) });
}

// The child records on a disk of its own until it is full; `more` goes to
// its command line, `rotated` when it empties the file on the way.
void Record_Onto_A_Small_Disk(const QString& more, bool rotated)
{
    const QStringList unshare = Private_Mount_Command();
    if (unshare.isEmpty())
        GTEST_SKIP() << No_Small_Disk;
    QTemporaryDir dir;
    Pty line;
    // Anyone may open it: under unshare -r the child is root of its own namespace.
    ASSERT_EQ(::chmod(line.Slave_Path().c_str(), 0666), 0);
    Instrument instrument(line.Master_Fd(), -1);
    QProcess child;
    Start_On_A_Small_Disk(child, unshare, dir, line, more);
    Expect_Stopped_By_A_Full_Disk(child, dir, rotated);
}

} // namespace

TEST(Record_Process, FullDiskStopsTheRecordWithOneBox)
{
    Record_Onto_A_Small_Disk({}, false);
}

// Emptied by a log rotator (truncate -s 0) while recording, then full.
TEST(Record_Process, FullDiskAfterARotationLeavesNoNulsAndATrueCount)
{
    Record_Onto_A_Small_Disk(QStringLiteral(" 6000"), true);
}

// The same where no file system can be mounted: the disk fills up through
// the preloaded shim, after the header and a few rows.
TEST(Record_Process, FullDiskStopsTheRecordWithOneBoxWithoutAMount)
{
    QTemporaryDir dir;
    QTemporaryDir trace;
    Pty line;
    Instrument instrument(line.Master_Fd(), -1);
    QProcess child;
    child.setProcessEnvironment(With_Fs_Faults(Child_Environment(line),
        QStringLiteral("write:ENOSPC:4096b:") + dir.filePath(QStringLiteral("record.csv")),
        trace.filePath(QStringLiteral("calls")), dir.path()));
    child.start(QStringLiteral(RECORD_CHILD), { dir.filePath(QStringLiteral("record.csv")), QStringLiteral("10") });
    Expect_Stopped_By_A_Full_Disk(child, dir);
}

TEST(Record_Process, FullDiskAfterARotationWithoutAMount)
{
    QTemporaryDir dir;
    QTemporaryDir trace;
    Pty line;
    Instrument instrument(line.Master_Fd(), -1);
    QProcess child;
    child.setProcessEnvironment(With_Fs_Faults(Child_Environment(line),
        QStringLiteral("write:ENOSPC:4096b:") + dir.filePath(QStringLiteral("record.csv")),
        trace.filePath(QStringLiteral("calls")), dir.path()));
    child.start(QStringLiteral(RECORD_CHILD),
                { dir.filePath(QStringLiteral("record.csv")), QStringLiteral("10"), QStringLiteral("1500") });
    Expect_Stopped_By_A_Full_Disk(child, dir, true);
}

// The writer syncs the rows it wrote (at most once a second): a crash of
// the machine loses at most that second.
TEST(Record_Process, TheWriterSyncsTheRowsItWrote)
{
    QTemporaryDir dir;
    QTemporaryDir trace;
    const QString path = dir.filePath(QStringLiteral("record.csv"));
    const QString calls = trace.filePath(QStringLiteral("calls"));
    Pty line;
    Instrument instrument(line.Master_Fd(), -1);
    QProcess child;
    child.setProcessEnvironment(With_Fs_Faults(Child_Environment(line), {}, calls, path));
    child.start(QStringLiteral(RECORD_CHILD), { path, QStringLiteral("10") });
    QByteArray seen;
    ASSERT_TRUE(Wait_For(child, "RECORDING\n", &seen)) << seen.toStdString();
    const QRegularExpression writer_line(QStringLiteral("WRITER (\\d+)\n"));
    const auto writer_match = writer_line.match(QString::fromLatin1(seen));
    ASSERT_TRUE(writer_match.hasMatch()) << seen.toStdString();
    const pid_t writer = pid_t(writer_match.captured(1).toInt());
    auto traced = [&] {
        QFile f(calls);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(QLatin1Char('\n')) : QStringList();
    };
    // Rows written, then a sync of the file that follows a write.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(Limit_Ms);
    QStringList lines;
    qsizetype first_write = -1, synced = -1;
    while (synced < 0 && std::chrono::steady_clock::now() < give_up) {
        lines = traced();
        first_write = lines.indexOf(QStringLiteral("write ") + path);
        for (qsizetype i = first_write + 1; first_write >= 0 && i < lines.size() && synced < 0; ++i) {
            if (lines[i] == QStringLiteral("fdatasync ") + path)
                synced = i;
        }
        if (synced < 0)
            child.waitForReadyRead(50);
        seen += child.readAllStandardOutput();
    }
    const qint64 ended = child.processId();
    child.kill();
    ASSERT_TRUE(child.waitForFinished(Limit_Ms));
    Remove_Lock_Left_By(line.Slave_Path(), ended);
    ASSERT_TRUE(Wait_Until_Gone(writer)) << "the record's writer " << writer << " is still running";
    ASSERT_GE(first_write, 0) << "no row written\n" << lines.join('\n').toStdString();
    EXPECT_GE(synced, 0) << "the rows are never synced\n" << lines.join('\n').toStdString();
}

// A second window recording into a file one already records to is refused
// with a box that names the first; the first records on.
TEST(Record_Process, ASecondRecorderIsRefusedNamingTheFirst)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shared.csv"));
    Pty line_a, line_b;
    Instrument instrument_a(line_a.Master_Fd(), -1), instrument_b(line_b.Master_Fd(), -1);
    QProcess a, b;
    a.setProcessEnvironment(Child_Environment(line_a));
    b.setProcessEnvironment(Child_Environment(line_b));
    a.start(QStringLiteral(RECORD_CHILD), { path, QStringLiteral("20") });
    QByteArray seen_a, seen_b;
    ASSERT_TRUE(Wait_For(a, "RECORDING\n", &seen_a)) << seen_a.toStdString();
    b.start(QStringLiteral(RECORD_CHILD), { path, QStringLiteral("20") });
    ASSERT_TRUE(b.waitForFinished(Limit_Ms));
    seen_b += b.readAllStandardOutput();
    EXPECT_EQ(b.exitCode(), 1) << seen_b.toStdString();
    const QString told = QString::fromUtf8(seen_b);
    EXPECT_FALSE(told.contains(QStringLiteral("RECORDING"))) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("BOX 无法记录到 %1：另一个记录正在写入该文件（进程 %2，readings_record")
                                  .arg(path).arg(a.processId())))
        << told.toStdString();
    // A's rows go on, after one header.
    seen_a += a.readAllStandardOutput();
    seen_a.clear();
    ASSERT_TRUE(Wait_For(a, "ROWS ", &seen_a)) << seen_a.toStdString();
    const qint64 ended = a.processId();
    ::kill(pid_t(ended), SIGTERM);
    ASSERT_TRUE(a.waitForFinished(Limit_Ms));
    Remove_Lock_Left_By(line_a.Slave_Path(), ended);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().count(readings::Record_Header), 1);
}
