// kelmora-sim as Kelmora meets it: a child process whose printed device is
// opened raw, like a serial port, and spoken to in Modbus RTU frames.

#include "tests/support/Bytes.h"
#include "tests/sim/Proc.h"
#include "tests/support/Reference_Crc.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Generous failure limits; a sanitizer build starts slowly.
constexpr int Start_Limit_Ms = 20000;
constexpr int Reply_Limit_Ms = 5000;
constexpr int Drift_Limit_Ms = 20000;

class Sim_Run {
public:
    // start() returns without waiting, so a program that cannot be started shows up later as an
    // empty Device().
    explicit Sim_Run(const QStringList& args)
    {
        proc_.start(QStringLiteral(KELMORA_SIM_PATH), args);
    }

    // Ends the child politely first and by force only after the limit. The second wait reaps it
    // and collects the last of its stderr, which is printed only when the test has already failed.
    ~Sim_Run()
    {
        if (proc_.state() != QProcess::NotRunning) {
            proc_.terminate();
            if (!proc_.waitForFinished(Start_Limit_Ms))
                proc_.kill();
            proc_.waitForFinished(Start_Limit_Ms);
        }
        if (::testing::Test::HasFailure())
            std::fprintf(stderr, "kelmora-sim stderr:\n%s\n", proc_.readAllStandardError().constData());
    }

    // The device path from the first line of stdout, or empty if none came.
    QString Device()
    {
        QElapsedTimer t;
        t.start();
        // Waits in slices of 100 ms so that a child which exits early ends the loop at once
        // instead of using up the limit. A quiet slice alone is no reason to stop.
        while (!proc_.canReadLine() && t.elapsed() < Start_Limit_Ms) {
            if (!proc_.waitForReadyRead(100) && proc_.state() == QProcess::NotRunning)
                break;
        }
        return proc_.canReadLine() ? QString::fromLocal8Bit(proc_.readLine()).trimmed() : QString();
    }

    // Waits for the end; false if it is still running at the limit.
    bool Finished()
    {
        if (proc_.state() != QProcess::NotRunning)
            proc_.waitForFinished(Start_Limit_Ms);
        return proc_.state() == QProcess::NotRunning;
    }

    // Exit code of a normal exit, -1 for a crash or no exit.
    int Exit_Code()
    {
        // A timeout and a death by signal both give -1, so a test expecting 0 or a positive code
        // fails on either.
        if (!Finished() || proc_.exitStatus() != QProcess::NormalExit)
            return -1;
        return proc_.exitCode();
    }

    // Call only while the child runs: processId() is 0 afterwards, and kill() with 0 signals the
    // caller's own process group.
    void Signal(int sig) { ::kill(pid_t(proc_.processId()), sig); }
    QProcess& Process() { return proc_; }

private:
    QProcess proc_;
};

// The client end, opened the way a serial port is: raw, no controlling tty.
class Line {
public:
    explicit Line(const QString& path)
    {
        // O_NONBLOCK keeps read() from hanging; the waiting is done by poll() in Transact.
        // O_NOCTTY keeps the device from becoming the test's controlling terminal.
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0)
            return;
        termios tio {};
        tcgetattr(fd_, &tio);
        // Frames are binary. In cooked mode the terminal would take 0x03, the first byte of most
        // frames here, as the interrupt character.
        cfmakeraw(&tio);
        cfsetspeed(&tio, B9600);
        tcsetattr(fd_, TCSANOW, &tio);
    }
    ~Line()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // The destructor closes the descriptor, so a copy would close it twice.
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    bool Is_Open() const { return fd_ >= 0; }

    // Sends the frame in one write and reads until `reply_len` bytes came.
    QByteArray Transact(const QByteArray& request, int reply_len)
    {
        // A failed or partial write gives an empty reply, which no expected frame equals.
        if (::write(fd_, request.constData(), size_t(request.size())) != request.size())
            return {};
        QByteArray reply;
        QElapsedTimer t;
        t.start();
        // On timeout whatever came so far is returned, so callers must check the size. A reply may
        // also exceed reply_len, since each read is appended whole.
        while (reply.size() < reply_len && t.elapsed() < Reply_Limit_Ms) {
            pollfd p { fd_, POLLIN, 0 };
            if (::poll(&p, 1, 50) <= 0)
                continue;
            char buf[512];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n > 0)
                reply.append(buf, n);
        }
        return reply;
    }

private:
    int fd_ = -1;
};

// Reads four bytes, high byte first: 41 48 00 00 gives 0x41480000, which is 12.5. The reply must
// hold at least pos + 4 bytes. The casts through quint8 stop a byte such as C1 from being
// sign-extended over the others.
float Float_At(const QByteArray& reply, int pos)
{
    const quint32 bits = quint32(quint8(reply[pos])) << 24 | quint32(quint8(reply[pos + 1])) << 16
        | quint32(quint8(reply[pos + 2])) << 8 | quint32(quint8(reply[pos + 3]));
    return std::bit_cast<float>(bits);
}

// Unit 3, function 3 (read holding registers), start 0x0010, two registers, then the CRC with its
// low byte first.
const QByteArray Default_Request = Hex("03 03 00 10 00 02 C4 2C");

// Spaces in the frames are only for reading, as Hex drops them. "03 03 0010 0002" becomes six
// bytes, and eight once the test adds the CRC.
struct Read_Case {
    // Becomes part of the test's name, so it must be unique in the table and made of letters and
    // digits.
    const char* name;
    QStringList args;
    const char* request;    // without CRC
    const char* reply;      // without CRC
};

void PrintTo(const Read_Case& c, std::ostream* os)
{
    *os << c.name;
}

class Sim_Reads : public ::testing::TestWithParam<Read_Case> { };

TEST_P(Sim_Reads, ReplyCarriesTheServedRegisters)
{
    const Read_Case& c = GetParam();
    Sim_Run sim(c.args);
    const QString device = sim.Device();
    ASSERT_FALSE(device.isEmpty());
    Line line(device);
    ASSERT_TRUE(line.Is_Open()) << std::strerror(errno);

    // Built before the exchange because its length tells Transact when to stop reading.
    const QByteArray expected = With_Crc(Hex(c.reply));
    EXPECT_EQ(line.Transact(With_Crc(Hex(c.request)), int(expected.size())).toHex(' '), expected.toHex(' '));
}

// Replies carry a byte count and then big-endian floats, two registers each; 7F800000 is infinity.
// ZerosAroundValue reads 0x000E to 0x0013, so the value at 0x0010 sits between two zero pairs. A
// read of two from 0x01FE just fits, while one from 0x01FF runs past the end and gets the function
// code with 0x80 added and exception 02.
INSTANTIATE_TEST_SUITE_P(Table, Sim_Reads, ::testing::Values(
    Read_Case { "ValueHolding", { "--value", "12.5" }, "03 03 0010 0002", "03 03 04 41480000" },
    Read_Case { "ValueInput", { "--value", "12.5" }, "03 04 0010 0002", "03 04 04 41480000" },
    Read_Case { "NegativeValue", { "--value", "-10" }, "03 03 0010 0002", "03 03 04 C1200000" },
    Read_Case { "RejectHolding", { "--reject" }, "03 03 0010 0002", "03 03 04 7F800000" },
    Read_Case { "RejectInput", { "--reject" }, "03 04 0010 0002", "03 04 04 7F800000" },
    Read_Case { "FlowHolding", { "--flow-high", "36.75", "--flow-low", "-4.5" },
        "03 03 0150 0004", "03 03 08 42130000 C0900000" },
    Read_Case { "FlowInput", { "--flow-high", "36.75", "--flow-low", "-4.5" },
        "03 04 0150 0004", "03 04 08 42130000 C0900000" },
    Read_Case { "ZerosAroundValue", { "--value", "12.5" }, "03 03 000E 0006", "03 03 0C 00000000 41480000 00000000" },
    Read_Case { "LastRegister", {}, "03 03 01FE 0002", "03 03 04 00000000" },
    Read_Case { "PastTheMapHolding", {}, "03 03 01FF 0002", "03 83 02" },
    Read_Case { "PastTheMapInput", {}, "03 04 01FF 0002", "03 84 02" },
    Read_Case { "OtherUnit", { "--unit", "7", "--value", "1" }, "07 03 0010 0002", "07 03 04 3F800000" }),
    [](const ::testing::TestParamInfo<Read_Case>& info) { return std::string(info.param.name); });

TEST(Sim, DefaultRequestGetsTheDriftingValue)
{
    ASSERT_EQ(With_Crc(Hex("03 03 00 10 00 02")), Default_Request);   // the reference CRC itself
    Sim_Run sim({});
    const QString device = sim.Device();
    ASSERT_FALSE(device.isEmpty());
    Line line(device);
    ASSERT_TRUE(line.Is_Open());

    const QByteArray first = line.Transact(Default_Request, 9);
    // Nine bytes are three of header, four of data and two of CRC. Must be asserted before
    // Float_At indexes into the reply.
    ASSERT_EQ(first.size(), 9);
    EXPECT_EQ(first.left(3), Hex("03 03 04"));
    EXPECT_EQ(With_Crc(first.left(7)), first);
    const float v = Float_At(first, 3);
    EXPECT_GE(v, 10.0f);
    EXPECT_LE(v, 15.0f);

    // Without --value it changes over time; wait for the next step.
    QByteArray later;
    QElapsedTimer t;
    t.start();
    do
        later = line.Transact(Default_Request, 9);
    while (later == first && later.size() == 9 && t.elapsed() < Drift_Limit_Ms);
    // A short or empty reply also differs from the first and ends the loop, so the size is checked
    // before the difference counts as drift.
    ASSERT_EQ(later.size(), 9);
    EXPECT_NE(later, first);
    EXPECT_EQ(With_Crc(later.left(7)), later);
}

TEST(Sim, DeviceCanBeClosedAndOpenedAgain)
{
    Sim_Run sim({ "--value", "1" });
    const QString device = sim.Device();
    ASSERT_FALSE(device.isEmpty());
    const QByteArray expected = With_Crc(Hex("03 03 04 3F800000"));
    // Each round's Line closes at the end of the body while the same child keeps running, so it
    // must survive its client leaving.
    for (int round = 0; round < 3; ++round) {
        Line line(device);
        ASSERT_TRUE(line.Is_Open()) << "round " << round;
        EXPECT_EQ(line.Transact(Default_Request, int(expected.size())).toHex(' '), expected.toHex(' '))
            << "round " << round;
    }
}

TEST(Sim, StdoutHoldsOnlyThePathAndVerboseLogsToStderr)
{
    Sim_Run sim({ "--verbose", "--value", "1" });
    const QString device = sim.Device();
    ASSERT_TRUE(device.startsWith("/dev/")) << device.toStdString();
    {
        Line line(device);
        ASSERT_TRUE(line.Is_Open());
        EXPECT_EQ(line.Transact(Default_Request, 9).size(), 9);
    }
    sim.Signal(SIGTERM);
    // Code 0 shows that SIGTERM was handled; a death by the signal's default action would give -1.
    // Waiting for the end also makes the output read below complete.
    ASSERT_EQ(sim.Exit_Code(), 0);
    // Device() has already taken the first line, so anything left here would be extra output.
    EXPECT_TRUE(sim.Process().readAllStandardOutput().isEmpty());
    EXPECT_TRUE(sim.Process().readAllStandardError().contains("03 03 00 10 00 02 C4 2C"));
}

class Sim_Stops : public ::testing::TestWithParam<int> { };

TEST_P(Sim_Stops, ExitsCleanlyAndRemovesTheLinkAndItsLock)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString link = dir.filePath("kelmora-dev");
    Sim_Run sim({ "--link", link });
    const QString device = sim.Device();
    ASSERT_FALSE(device.isEmpty());
    EXPECT_EQ(QFile::symLinkTarget(link), device);
    {
        // The link is a usable name for the device.
        Line line(link);
        ASSERT_TRUE(line.Is_Open());
        EXPECT_EQ(line.Transact(Default_Request, 9).size(), 9);
    }

    // The server's end is opened as a serial port, which takes a lock.
    const pid_t holder = pid_t(sim.Process().processId());
    const QStringList locks = Pty_Locks(holder);
    ASSERT_FALSE(locks.isEmpty());

    sim.Signal(GetParam());
    EXPECT_EQ(sim.Exit_Code(), 0);
    struct stat st {};
    // lstat() looks at the link itself. stat() would follow it and also fail on a dangling link,
    // hiding one left behind.
    EXPECT_NE(::lstat(QFile::encodeName(link).constData(), &st), 0);
    for (const QString& lock : locks)
        EXPECT_NE(Lock_Holder(lock), holder) << lock.toStdString() << " left behind";
}

// Unhandled, each of these signals would kill the process.
INSTANTIATE_TEST_SUITE_P(Signals, Sim_Stops, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
    [](const ::testing::TestParamInfo<int>& info) {
        return std::string(info.param == SIGTERM ? "Term" : info.param == SIGINT ? "Int" : "Hup");
    });

TEST(Sim, LinkReplacesAStaleLinkButNeverAFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    const QString stale = dir.filePath("stale");
    // The target does not exist, so the link dangles as one left by an earlier run would.
    ASSERT_EQ(::symlink("/dev/pts/nonexistent", QFile::encodeName(stale).constData()), 0);
    {
        Sim_Run sim({ "--link", stale });
        const QString device = sim.Device();
        ASSERT_FALSE(device.isEmpty());
        EXPECT_EQ(QFile::symLinkTarget(stale), device);
    }

    const QString file = dir.filePath("notes.txt");
    {
        // The inner scope closes the file, so its text is on disk before the child starts.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    Sim_Run sim({ "--link", file });
    EXPECT_TRUE(sim.Device().isEmpty());
    // Above 0 rather than not 0, so that a crash or a hang, both -1, does not pass as a refusal.
    EXPECT_GT(sim.Exit_Code(), 0);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("keep me"));
}

struct Bad_Args {
    QStringList args;
};

void PrintTo(const Bad_Args& b, std::ostream* os)
{
    *os << b.args.join(' ').toStdString();
}

class Sim_Bad_Options : public ::testing::TestWithParam<Bad_Args> { };

TEST_P(Sim_Bad_Options, RefusedWithoutADevice)
{
    Sim_Run sim(GetParam().args);
    EXPECT_TRUE(sim.Device().isEmpty());
    EXPECT_GT(sim.Exit_Code(), 0);
}

// Units 0 and 248 lie just outside the Modbus address range of 1 to 247; "nan" and "inf" name
// floating-point values but not finite ones.
INSTANTIATE_TEST_SUITE_P(Table, Sim_Bad_Options, ::testing::Values(
    Bad_Args {{ "--unit", "0" }},
    Bad_Args {{ "--unit", "248" }},
    Bad_Args {{ "--unit", "three" }},
    Bad_Args {{ "--value", "abc" }},
    Bad_Args {{ "--value", "nan" }},
    Bad_Args {{ "--flow-high", "inf" }},
    Bad_Args {{ "--flow-low", "" }},
    Bad_Args {{ "--no-such-option" }}),
    [](const ::testing::TestParamInfo<Bad_Args>& info) {
        // Test names may hold only letters, digits and underscores: "--unit", "0" at index 0
        // becomes "__unit_0_0". The index keeps names distinct when different arguments reduce to
        // the same text.
        std::string name;
        for (QChar c : info.param.args.join('_'))
            name += c.isLetterOrNumber() ? char(c.toLatin1()) : '_';
        return name + "_" + std::to_string(info.index);
    });

} // namespace
