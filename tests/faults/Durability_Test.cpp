// The save as the file system sees it, through libkelmora_fs_faults.so
// preloaded into the window's process: the new text reaches the disk
// before it takes the old file's name, and a disk that fails at any step
// (full, failing, a network file system's late error on close) leaves the
// old file as it was and no temporary file, with a box that says why. This
// runs everywhere: no file system needs to be mounted.
#include "tests/faults/Helpers.h"
#include "tests/support/Foreign_Words.h"
#include "tests/support/Named_Row.h"
#include "tests/support/Run.h"

#include "operator/Strings.h"
#include "platform/text/Errno_Reason.h"
#include "tests/support/Probe_Output.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <sys/stat.h>

namespace {

const QByteArray Old_Contents = "old contents\n";

// The probe saving a log of `log_bytes` to `target` with the shim's
// `faults` (KELMORA_FS_FAIL) and its calls in the folder traced to `trace`.
Run_Result Save_With_Faults(const QString& target, const QString& faults, const QString& trace, int log_bytes = 1000)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    env.insert(QStringLiteral("LD_PRELOAD"), Helper_Program(FS_FAULTS));
    // A sanitized program wants its runtime first; the shim is plain C.
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
    env.insert(QStringLiteral("KELMORA_FS_FAIL"), faults);
    env.insert(QStringLiteral("KELMORA_FS_TRACE"), trace);
    env.insert(QStringLiteral("KELMORA_FS_TRACE_PATH"), QFileInfo(target).absolutePath());
    return Run_Program(Helper_Program(SAVE_PROBE), { QStringLiteral("--log"), QString::number(log_bytes), target },
                       {}, env);
}

QStringList Read_Lines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList Leftovers(const QString& folder)
{
    return QDir(folder).entryList({ QStringLiteral(".kelmora-save-*") }, QDir::Files | QDir::Hidden | QDir::System);
}

// The index of the first trace line that starts with `call` and names `part`.
qsizetype Find(const QStringList& lines, const QString& call, const QString& part, qsizetype from = 0)
{
    for (qsizetype i = from; i < lines.size(); ++i) {
        if (lines[i].startsWith(call + QLatin1Char(' ')) && lines[i].contains(part))
            return i;
    }
    return -1;
}

} // namespace

// The new text is written and synced, its descriptor closed, and only then
// renamed over the old file; then the folder is synced so the name lasts.
TEST(Save_Durability, TheNewFileIsSyncedAndClosedBeforeItTakesTheName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QTemporaryDir trace_dir;
    const QString target = dir.filePath(QStringLiteral("log.txt"));
    const QString trace = trace_dir.filePath(QStringLiteral("trace"));
    const Run_Result r = Save_With_Faults(target, {}, trace);
    ASSERT_TRUE(r.finished && r.exit_code == 0) << r.output.toStdString();
    EXPECT_TRUE(Line_After(r.output, QStringLiteral("BOX [")).isEmpty()) << r.output.toStdString();
    ASSERT_TRUE(Line_After(r.output, QStringLiteral("AFTER ")).startsWith(QStringLiteral("reg "))) << r.output.toStdString();

    const QStringList calls = Read_Lines(trace);
    const QString all = calls.join(QLatin1Char('\n'));
    const QString temp = QStringLiteral("/.kelmora-save-");
    const qsizetype write = Find(calls, QStringLiteral("write"), temp);
    const qsizetype sync = Find(calls, QStringLiteral("fsync"), temp);
    const qsizetype close = Find(calls, QStringLiteral("close"), temp);
    const qsizetype rename = Find(calls, QStringLiteral("rename"), temp);
    ASSERT_GE(write, 0) << all.toStdString();
    ASSERT_GE(sync, 0) << "the new file is never synced\n" << all.toStdString();
    ASSERT_GE(close, 0) << all.toStdString();
    ASSERT_GE(rename, 0) << all.toStdString();
    EXPECT_LT(write, sync) << all.toStdString();
    EXPECT_EQ(Find(calls, QStringLiteral("write"), temp, sync), -1) << "written after its sync\n" << all.toStdString();
    EXPECT_LT(sync, rename) << "renamed before it was synced\n" << all.toStdString();
    EXPECT_LT(close, rename) << "renamed while still open\n" << all.toStdString();
    EXPECT_TRUE(calls[rename].endsWith(QLatin1Char(' ') + target)) << calls[rename].toStdString();
    // The folder itself, after the rename.
    const qsizetype folder_sync = Find(calls, QStringLiteral("fsync"), QLatin1Char(' ') + dir.path(), rename);
    ASSERT_GE(folder_sync, 0) << "the folder is not synced after the rename\n" << all.toStdString();
    EXPECT_EQ(calls[folder_sync], QStringLiteral("fsync ") + dir.path());
}

namespace {

struct Disk_Fault : Named_Row {
    const char* faults;   // KELMORA_FS_FAIL, PATH appended: the folder
    int error;            // what the box names (ENOSPC: the disk is full)
    int log_bytes;
};

class Save_On_A_Failing_Disk : public ::testing::TestWithParam<Disk_Fault> {};

} // namespace

// The shim's full disk where no small file system can be mounted, and the
// errors that come only at the sync or the close.
TEST_P(Save_On_A_Failing_Disk, KeepsTheOldFileAndSaysWhy)
{
    const Disk_Fault& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QTemporaryDir trace_dir;
    const QString target = dir.filePath(QStringLiteral("log.txt"));
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        ASSERT_EQ(old.write(Old_Contents), Old_Contents.size());
    }
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);
    const QString faults = QString::fromUtf8(c.faults) + dir.path() + QLatin1Char('/');
    const Run_Result r = Save_With_Faults(target, faults, trace_dir.filePath(QStringLiteral("trace")), c.log_bytes);
    ASSERT_TRUE(r.finished && r.exit_code == 0) << r.output.toStdString();

    const QString reason = c.error == ENOSPC ? platform::text::Errno_Reason(ENOSPC)
                                             : strings::Save_Other.arg(platform::text::Errno_Reason(c.error));
    const QString box = Line_After(r.output, QStringLiteral("BOX ["));
    EXPECT_EQ(box.toStdString(), (strings::Save_Failed.arg(target, reason) + QLatin1Char(']')).toStdString())
        << r.output.toStdString();
    EXPECT_TRUE(Foreign_Words(box, { target }).isEmpty()) << box.toStdString();
    EXPECT_EQ(Line_After(r.output, QStringLiteral("AFTER ")).toStdString(),
              "reg 640 " + Old_Contents.toBase64().toStdString())
        << "the old file (mode, base64 contents) changed";
    EXPECT_TRUE(Leftovers(dir.path()).isEmpty()) << Leftovers(dir.path()).join(' ').toStdString();
    EXPECT_EQ(Line_After(r.output, QStringLiteral("CLOSED ")).toStdString(), "1");
}

INSTANTIATE_TEST_SUITE_P(Saving, Save_On_A_Failing_Disk, ::testing::Values(
    Disk_Fault { { "NoSpaceAtAll" }, "write:ENOSPC:0b:", ENOSPC, 1000 },
    // 8 KiB of the new text go in, then the disk is full.
    Disk_Fault { { "LessSpaceThanTheLog" }, "write:ENOSPC:8192b:", ENOSPC, 20000 },
    // Space allocated only at the sync (delayed allocation, thin volumes).
    Disk_Fault { { "FullOnlyAtTheSync" }, "fsync:ENOSPC:0:", ENOSPC, 1000 },
    Disk_Fault { { "SyncFails" }, "fsync:EIO:0:", EIO, 1000 },
    // A network file system reports a lost write when the file is closed.
    Disk_Fault { { "CloseReportsTheLostWrite" }, "close:EIO:0:", EIO, 1000 },
    Disk_Fault { { "QuotaOnClose" }, "close:EDQUOT:0:", EDQUOT, 1000 },
    Disk_Fault { { "RenameFails" }, "rename:EIO:0:", EIO, 1000 }),
    Row_Name);

// Saved and renamed, but the folder's sync fails: the text is in the file,
// and the box says the system could not confirm it is on the disk.
TEST(Save_Durability, AFolderThatCannotBeSyncedIsToldAfterTheSave)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QTemporaryDir trace_dir;
    const QString target = dir.filePath(QStringLiteral("log.txt"));
    // The second sync in the folder is the folder's own.
    const Run_Result r = Save_With_Faults(target, QStringLiteral("fsync:EIO:1:") + dir.path(),
                                          trace_dir.filePath(QStringLiteral("trace")));
    ASSERT_TRUE(r.finished && r.exit_code == 0) << r.output.toStdString();
    EXPECT_EQ(Line_After(r.output, QStringLiteral("BOX [")).toStdString(),
              (strings::Save_Not_Synced.arg(target, platform::text::Errno_Reason(EIO)) + QLatin1Char(']')).toStdString())
        << r.output.toStdString();
    EXPECT_TRUE(Line_After(r.output, QStringLiteral("AFTER ")).startsWith(QStringLiteral("reg "))) << r.output.toStdString();
    EXPECT_TRUE(Leftovers(dir.path()).isEmpty());
}
