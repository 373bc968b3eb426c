// Names that are not UTF-8, through the real program's command line: the
// device --com1 names and the file --record names are opened by the bytes
// they came as, and shown with those bytes escaped. A preloaded driver
// opens the port and sends once, as the operator would.
#include "tools/harness/Pty.h"

#include "readings/Record_Format.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QTemporaryDir>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int Limit_Ms = 20000;
const QByteArray Request = QByteArray::fromHex("030300100002c42c");
const QByteArray Reply = QByteArray::fromHex("030304414800004dd9");

QByteArray File_Bytes(const QByteArray& name)
{
    QByteArray out;
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return out;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
        out.append(buf, qsizetype(n));
    ::close(fd);
    return out;
}

struct Ran {
    bool ended = false;
    int status = -1;
    QByteArray out;
    QByteArray request;   // what came on the line
};

// The program with `args` as bytes, answering the default request once on
// `line`, until it ends.
Ran Run_Program(const std::vector<QByteArray>& args, const QByteArray& config_home, Pty& line)
{
    std::vector<QByteArray> env_keep;
    for (char** e = environ; *e; ++e) {
        const QByteArray v(*e);
        if (!v.startsWith("KELMORA_COM") && !v.startsWith("QT_QPA_PLATFORM=") && !v.startsWith("LD_PRELOAD=")
            && !v.startsWith("XDG_CONFIG_HOME=") && !v.startsWith("ASAN_OPTIONS="))
            env_keep.push_back(v);
    }
    env_keep.push_back("QT_QPA_PLATFORM=offscreen");
    env_keep.push_back("LD_PRELOAD=" DRIVER_FILE);
    env_keep.push_back("XDG_CONFIG_HOME=" + config_home);
    env_keep.push_back("ASAN_OPTIONS=" + qgetenv("ASAN_OPTIONS") + ":verify_asan_link_order=0");
    std::vector<char*> envp, argv;
    for (QByteArray& e : env_keep)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<QByteArray> all { QByteArray(KELMORA_PROGRAM) };
    all.insert(all.end(), args.begin(), args.end());
    for (QByteArray& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    Ran r;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return r;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return r;
    }
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(Limit_Ms * 3);
    bool answered = false, open = true;
    while (open && std::chrono::steady_clock::now() < give_up) {
        pollfd p[2] = { { out[0], POLLIN, 0 }, { line.Master_Fd(), POLLIN, 0 } };
        if (::poll(p, answered ? 1 : 2, 100) <= 0)
            continue;
        char buf[4096];
        if (p[0].revents) {
            const ssize_t n = ::read(out[0], buf, sizeof buf);
            if (n > 0)
                r.out.append(buf, qsizetype(n));
            else if (n == 0 || errno != EINTR)
                open = false;
        }
        if (!answered && (p[1].revents & POLLIN)) {
            const ssize_t n = ::read(line.Master_Fd(), buf, sizeof buf);
            if (n > 0)
                r.request.append(buf, qsizetype(n));
            if (r.request.size() >= Request.size()) {
                line.Write(Reply);
                answered = true;
            }
        }
    }
    ::close(out[0]);
    int status = 0;
    if (open)
        ::kill(pid, SIGKILL);
    if (::waitpid(pid, &status, 0) == pid) {
        r.ended = !open && WIFEXITED(status);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return r;
}

// QTemporaryDir removes names by their text, which these bytes are not:
// they are removed by their bytes, whatever the test found.
struct Removed_By_Bytes {
    std::vector<QByteArray> names;
    ~Removed_By_Bytes()
    {
        for (const QByteArray& n : names)
            ::unlink(n.constData());
    }
};

} // namespace

TEST(Byte_Names, ComOneAndRecordNamesAreOpenedByTheirBytes)
{
    QTemporaryDir dir;
    const QByteArray folder = dir.path().toUtf8();
    Pty line;
    const QByteArray device = folder + "/dev-\xff";
    ASSERT_EQ(::symlink(line.Slave_Path().c_str(), device.constData()), 0);
    const QByteArray record = folder + "/real-\xff.csv";
    // The names a program that decoded them would have made, too.
    const Removed_By_Bytes removed { { device, record, folder + "/real-\xef\xbf\xbd.csv" } };
    const Ran r = Run_Program({ "--com1", device, "--record", record }, folder, line);
    ASSERT_TRUE(r.ended) << r.out.toStdString();
    EXPECT_EQ(r.status, 0) << r.out.toStdString();
    EXPECT_EQ(r.request.toHex(' ').toStdString(), Request.toHex(' ').toStdString()) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("Text13=12.500\n")) << r.out.toStdString();
    const QByteArray rows = File_Bytes(record);
    EXPECT_TRUE(rows.startsWith(QByteArray(readings::Record_Header) + '\n')) << rows.toStdString();
    EXPECT_TRUE(rows.contains(",03 03 04 41 48 00 00 4D D9,正常,")) << rows.toStdString();
    // Nothing made under the name the bytes would decode to.
    struct stat st {};
    EXPECT_NE(::stat((folder + "/real-\xef\xbf\xbd.csv").constData(), &st), 0);
}

TEST(Byte_Names, ARecordThatCannotBeMadeIsShownWithItsBytesEscaped)
{
    QTemporaryDir dir;
    const QByteArray folder = dir.path().toUtf8();
    Pty line;
    const QByteArray record = folder + "/no-\xff/real.csv";
    const Ran r = Run_Program({ "--com1", QByteArray::fromStdString(line.Slave_Path()), "--record", record }, folder, line);
    ASSERT_TRUE(r.ended) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(("无法记录到 " + folder + "/no-\\xff/real.csv：").constData())) << r.out.toStdString();
}
