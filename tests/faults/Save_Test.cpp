// Saving the log where the file system says no: a full disk, and a target
// that is not a regular file. The old file stays byte for byte as it was,
// what is there stays what it was, and the box says why, in Chinese.
#include "tests/faults/Helpers.h"
#include "tests/support/Form_Fixture.h"
#include "tests/support/Foreign_Words.h"
#include "tests/support/Named_Row.h"
#include "tests/support/Run.h"
#include "tests/support/Probe_Output.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tk = platform::toolkit;

namespace {

const QByteArray Old_Contents = "old contents\n";

// How this user gets a mount namespace of its own in which it may mount a
// tmpfs: as root directly, as a user through a user namespace. Empty where
// neither works.
QStringList Private_Mounts()
{
    static const QStringList found = [] {
        QTemporaryDir dir;
        QList<QStringList> tries;
        if (::geteuid() == 0)
            tries << QStringList { QStringLiteral("-m") };
        tries << QStringList { QStringLiteral("-rm") };
        for (const QStringList& t : tries) {
            const Run_Result r = Run_Program(QStringLiteral("unshare"),
                t + QStringList { "mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", dir.path() });
            if (r.finished && r.exit_code == 0)
                return t;
        }
        return QStringList();
    }();
    return found;
}

// In a private mount namespace: a 64 KiB tmpfs holding the old file (mode
// 640) and a filler that takes all space but `free_bytes`; then the window
// saves a log of `log_bytes` over the old file, and the script lists what
// the folder holds afterwards.
const char* const Full_Disk_Script = R"sh(set -e
mount -t tmpfs -o size=64k tmpfs "$1"
printf 'old contents\n' > "$1/log.txt"
chmod 640 "$1/log.txt"
dd if=/dev/zero of="$1/fill" bs=4096 2>/dev/null || true
if [ "$4" -gt 0 ]; then truncate -s -"$4" "$1/fill"; fi
echo "FREE $(df -B1 --output=avail "$1" | tail -n 1 | tr -d ' ')"
"$2" --log "$3" "$1/log.txt"
echo "LEFT $(ls -A "$1" | tr '\n' ' ')"
)sh";

struct Full_Disk_Case : Named_Row {
    int free_bytes;
    int log_bytes;
};

class Full_Disk : public ::testing::TestWithParam<Full_Disk_Case> {};

TEST_P(Full_Disk, LeavesTheOldFileAsItWasAndSaysTheDiskIsFull)
{
    const QStringList unshare = Private_Mounts();
    if (unshare.isEmpty())
        GTEST_SKIP() << "neither unshare -m nor unshare -rm may mount a tmpfs here"
                        " (the same full disk runs through the shim: Saving/Save_On_A_Failing_Disk)";
    QTemporaryDir mount_point;
    ASSERT_TRUE(mount_point.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The system's texts are English here; ours must not be.
    env.insert(QStringLiteral("LANG"), QStringLiteral("C"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    const Run_Result r = Run_Program(QStringLiteral("unshare"), unshare + QStringList {
        "sh", "-c", Full_Disk_Script, "sh", mount_point.path(), Helper_Program(SAVE_PROBE),
        QString::number(GetParam().log_bytes), QString::number(GetParam().free_bytes) }, {}, env);
    ASSERT_TRUE(r.finished) << r.output.toStdString();
    ASSERT_EQ(r.exit_code, 0) << r.output.toStdString();
    ASSERT_LT(Line_After(r.output, QStringLiteral("FREE ")).toInt(), GetParam().log_bytes) << r.output.toStdString();

    const QString path = mount_point.filePath(QStringLiteral("log.txt"));
    const QString box = Line_After(r.output, QStringLiteral("BOX ["));
    EXPECT_EQ(box.toStdString(), QStringLiteral("无法保存到文件 %1：磁盘已满]").arg(path).toStdString())
        << r.output.toStdString();
    EXPECT_TRUE(Foreign_Words(box, { path }).isEmpty()) << box.toStdString();
    EXPECT_EQ(Line_After(r.output, QStringLiteral("AFTER ")).toStdString(),
              "reg 640 " + Old_Contents.toBase64().toStdString())
        << "the old file (mode, base64 contents) changed";
    EXPECT_EQ(Line_After(r.output, QStringLiteral("LEFT ")).toStdString(), "fill log.txt ")
        << "a temporary file left behind";
    EXPECT_EQ(Line_After(r.output, QStringLiteral("CLOSED ")).toStdString(), "1");
}

INSTANTIATE_TEST_SUITE_P(Saving, Full_Disk, ::testing::Values(
    Full_Disk_Case { { "NoSpaceLeft" }, 0, 1000 },
    // The first 8 KiB of the new text go in, the rest does not.
    Full_Disk_Case { { "LessSpaceThanTheLog" }, 8192, 20000 }),
    Row_Name);

// The probe with its own locale, saving to `target`.
Run_Result Save_Under_C(const QString& target)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    return Run_Program(Helper_Program(SAVE_PROBE), { target }, {}, env);
}

using Save_Faults = Form_Fixture;

struct Node {
    dev_t dev = 0;
    ino_t ino = 0;
    mode_t mode = 0;
    dev_t rdev = 0;
    bool operator==(const Node&) const = default;
};

Node Lstat(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return { st.st_dev, st.st_ino, st.st_mode, st.st_rdev };
}

QStringList Leftovers(const QString& folder)
{
    return QDir(folder).entryList({ QStringLiteral(".kelmora-save-*") }, QDir::Files | QDir::Hidden | QDir::System);
}

} // namespace

// Each is refused without being opened (a FIFO with no reader would block
// the window for good) and is still there, the same node, afterwards.
TEST_F(Save_Faults, ATargetThatIsNotARegularFileIsRefusedUnopened)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0666), 0);
    // Our end of it: a program that opened it to write would not block, and
    // what it wrote would be waiting here.
    const int fifo_reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fifo_reader, 0);
    const QString socket_path = dir.filePath(QStringLiteral("socket"));
    const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    const QByteArray sock_name = QFile::encodeName(socket_path);
    ASSERT_LT(size_t(sock_name.size()), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, sock_name.constData(), size_t(sock_name.size()));
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const QString folder = dir.filePath(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString link = dir.filePath(QStringLiteral("null-link"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), link));

    struct Row {
        const char* what;
        QString path;
        const char* reason;
    };
    const Row rows[] = {
        { "/dev/null", QStringLiteral("/dev/null"), "这是一个设备，不是普通文件" },
        { "a link to /dev/null", link, "这是一个设备，不是普通文件" },
        { "a FIFO", fifo, "这是一个命名管道，不是普通文件" },
        { "a socket", socket_path, "这是一个套接字，不是普通文件" },
        { "a folder", folder, "这是一个文件夹，不是文件" },
    };
    const Node dev_null = Lstat(QStringLiteral("/dev/null"));
    ASSERT_TRUE(S_ISCHR(dev_null.mode));
    form->Text1.Set_Text(QStringLiteral("3 3 4 41 48 0 0 "));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const Node before = Lstat(r.path);
        boxes.clear();
        tk::Set_Save_Dialog_Hook([&](const tk::Save_Request&) { return r.path; });
        form->savechuangkou.Action()->trigger();
        tk::Set_Save_Dialog_Hook({});
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text.toStdString(),
                  QStringLiteral("无法保存到文件 %1：%2").arg(r.path, QString::fromUtf8(r.reason)).toStdString());
        EXPECT_EQ(boxes[0].icon, tk::Msg_Icon::Critical);
        EXPECT_TRUE(Lstat(r.path) == before) << "the node was replaced";
        EXPECT_TRUE(Lstat(QStringLiteral("/dev/null")) == dev_null);
    }
    char byte = 0;
    EXPECT_EQ(::read(fifo_reader, &byte, 1), 0) << "something was written into the FIFO";
    ::close(fifo_reader);
    ::close(sock);
    EXPECT_TRUE(Leftovers(dir.path()).isEmpty()) << Leftovers(dir.path()).join(' ').toStdString();
    EXPECT_TRUE(Leftovers(QStringLiteral("/dev")).isEmpty());
}

// A link to a regular file is written through: the link stays, the file it
// names gets the new text and keeps its mode, and its owner where we are
// root and may keep it.
TEST_F(Save_Faults, ALinkToARegularFileIsWrittenThroughAndTheFileKeepsItsMode)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("real.txt"));
    const QString link = dir.filePath(QStringLiteral("link.txt"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Old_Contents);
    }
    const QByteArray encoded = QFile::encodeName(file);
    ASSERT_EQ(::chmod(encoded.constData(), 0604), 0);
    const bool root = ::geteuid() == 0;
    const uid_t owner = root ? 65534 : ::geteuid();
    if (root) {
        ASSERT_EQ(::chown(encoded.constData(), owner, gid_t(-1)), 0);
    }
    ASSERT_TRUE(QFile::link(QStringLiteral("real.txt"), link));

    form->Text1.Set_Text(QStringLiteral("1 2 3 "));
    tk::Set_Save_Dialog_Hook([&](const tk::Save_Request&) { return link; });
    form->savechuangkou.Action()->trigger();
    tk::Set_Save_Dialog_Hook({});
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0].text.toStdString());
    EXPECT_EQ(QFileInfo(link).symLinkTarget().toStdString(), file.toStdString());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("1 2 3 "));
    struct stat st {};
    ASSERT_EQ(::stat(encoded.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(st.st_uid, owner);
    EXPECT_TRUE(Leftovers(dir.path()).isEmpty()) << Leftovers(dir.path()).join(' ').toStdString();
}

// Under the C locale the system's own texts are English; every reason the
// box gives is ours and Chinese all the same.
TEST(Save_Reasons, AreChineseUnderTheCLocale)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("file"));
    ASSERT_TRUE(QFile(file).open(QIODevice::WriteOnly));
    const QString loop = dir.filePath(QStringLiteral("loop"));
    ASSERT_TRUE(QFile::link(loop, loop));
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0666), 0);
    const QString closed = dir.filePath(QStringLiteral("closed"));
    const QString read_only = dir.filePath(QStringLiteral("read-only"));
    ASSERT_TRUE(QDir().mkdir(closed) && QDir().mkdir(read_only));
    ASSERT_EQ(::chmod(QFile::encodeName(closed).constData(), 0), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(read_only).constData(), 0555), 0);
    // Root passes every permission check.
    const bool user = ::geteuid() != 0;

    struct Row {
        const char* what;
        QString path;
        const char* reason;
        bool applies = true;
    };
    const Row rows[] = {
        { "a missing folder", dir.filePath(QStringLiteral("none/a.txt")), "文件夹不存在" },
        { "a file as a folder", file + QStringLiteral("/a.txt"), "路径中有一部分不是文件夹" },
        { "a name too long", dir.filePath(QString(300, QLatin1Char('a'))), "写入失败（文件名太长）" },
        { "a link to itself", loop, "写入失败（符号链接层数过多）" },
        { "a FIFO", fifo, "这是一个命名管道，不是普通文件" },
        { "a folder we may not enter", closed + QStringLiteral("/a.txt"), "没有进入该文件夹的权限", user },
        { "a folder we may not write", read_only + QStringLiteral("/a.txt"), "没有在该文件夹中写入的权限", user },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        if (!r.applies)
            continue;
        const Run_Result run = Save_Under_C(r.path);
        ASSERT_TRUE(run.finished) << run.output.toStdString();
        const QString box = Line_After(run.output, QStringLiteral("BOX ["));
        EXPECT_EQ(box.toStdString(),
                  QStringLiteral("无法保存到文件 %1：%2]").arg(r.path, QString::fromUtf8(r.reason)).toStdString());
        EXPECT_TRUE(Foreign_Words(box, { r.path }).isEmpty()) << box.toStdString();
    }
    ::chmod(QFile::encodeName(closed).constData(), 0700);
}
