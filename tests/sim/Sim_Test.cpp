// kelmora-sim as Kelmora meets it: a child process whose printed device is
// opened raw, like a serial port, and spoken to in Modbus RTU frames.

#include "tests/support/Bytes.h"
#include "tests/sim/Proc.h"
#include "tests/support/Reference_Crc.h"
#include "tools/sim/Line_Model.h"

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
// Passing this limit is no failure by itself: Transact then returns the bytes it has and
// Wait_For_Log returns false, so the caller's own check reports it.
constexpr int Reply_Limit_Ms = 5000;
// Checked only between requests, and each request may itself take up to Reply_Limit_Ms, so the
// wait for a new value can run past this by one exchange.
constexpr int Drift_Limit_Ms = 20000;

// Runs one simulator as a child for the length of a test. Call Device() before Wait_For_Log(): the
// latter switches the process's read channel to stderr and leaves it there, while Device() reads
// lines from the current channel.
class Sim_Run {
public:
    explicit Sim_Run(const QStringList& args)
    {
        // start() does not wait for the program to come up. A program that cannot be started shows
        // up in Device(), which then gives an empty path.
        proc_.start(QStringLiteral(KELMORA_SIM_PATH), args);
    }

    ~Sim_Run()
    {
        // Runs too when an ASSERT leaves the test early. SIGTERM comes first so that the simulator
        // can remove its link and lock itself; SIGKILL follows only after the limit, since it
        // leaves no chance for that.
        if (proc_.state() != QProcess::NotRunning) {
            proc_.terminate();
            if (!proc_.waitForFinished(Start_Limit_Ms))
                proc_.kill();
            // Collects the child after a kill. When it has already ended, this returns at once.
            proc_.waitForFinished(Start_Limit_Ms);
        }
        // Shows only the stderr that nobody has read yet; what Wait_For_Log took is in log_ and is
        // printed by the tests that use it.
        if (::testing::Test::HasFailure())
            std::fprintf(stderr, "kelmora-sim stderr:\n%s\n", proc_.readAllStandardError().constData());
    }

    // The device path from the first line of stdout, or empty if none came.
    QString Device()
    {
        QElapsedTimer t;
        t.start();
        // Waits in slices of 100 ms. A slice without data is only a timeout while the process
        // runs; once it has ended no line can follow, so a refused start returns quickly instead
        // of after the full limit.
        while (!proc_.canReadLine() && t.elapsed() < Start_Limit_Ms) {
            if (!proc_.waitForReadyRead(100) && proc_.state() == QProcess::NotRunning)
                break;
        }
        // Asks again because the loop also ends without a line. Text without a newline counts as
        // no line, and trimmed() drops the newline from the path.
        return proc_.canReadLine() ? QString::fromLocal8Bit(proc_.readLine()).trimmed() : QString();
    }

    // Waits for the end; false if it is still running at the limit.
    bool Finished()
    {
        // waitForFinished() also returns false for a process that has already ended, so its result
        // is ignored and the state is asked instead.
        if (proc_.state() != QProcess::NotRunning)
            proc_.waitForFinished(Start_Limit_Ms);
        return proc_.state() == QProcess::NotRunning;
    }

    // Exit code of a normal exit, -1 for a crash or no exit.
    int Exit_Code()
    {
        // A crash gives -1 so that tests for a refusal, which expect a code above 0, do not take
        // it for one.
        if (!Finished() || proc_.exitStatus() != QProcess::NormalExit)
            return -1;
        return proc_.exitCode();
    }

    // Waits until stderr (of a --verbose run) holds `needle` `times` times.
    bool Wait_For_Log(const QByteArray& needle, int times = 1)
    {
        QElapsedTimer t;
        t.start();
        // waitForReadyRead() reports on the current read channel only. Left on stdout, new log
        // text would not end the wait below early.
        proc_.setReadChannel(QProcess::StandardError);
        for (;;) {
            // Gathers the log over the whole run, so a needle split between two reads is still
            // found. `times` therefore counts from the start of the process, not from the previous
            // call: a test waiting for one more line must ask for the new total.
            log_ += proc_.readAllStandardError();
            if (log_.count(needle) >= times)
                return true;
            if (t.elapsed() > Reply_Limit_Ms || proc_.state() == QProcess::NotRunning)
                return false;
            proc_.waitForReadyRead(100);
        }
    }
    // Holds only what Wait_For_Log has read so far, and stays empty if that was never called.
    const QByteArray& Log() const { return log_; }

    void Signal(int sig) { ::kill(pid_t(proc_.processId()), sig); }
    QProcess& Process() { return proc_; }

private:
    QProcess proc_;
    QByteArray log_;
};

// The client end, opened the way a serial port is: raw, no controlling tty.
class Line {
public:
    // A failed open leaves fd_ at -1 and skips the settings; tests ask Is_Open() before going on.
    explicit Line(const QString& path, const char* settings = "9600,n,1")
    {
        // O_NOCTTY keeps the device from becoming the test's controlling terminal, O_NONBLOCK
        // keeps a read without data from hanging, and O_CLOEXEC keeps the descriptor out of child
        // processes, which would otherwise hold the device open.
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ >= 0)
            Set(settings);
    }

    // "19200,e,1": as a serial port library sets a port, on the slave.
    void Set(const char* settings)
    {
        // May be called again on an open line to change its settings between requests. ASSERT_TRUE
        // needs a void function and returns from this one only, so after a failure here the test
        // itself goes on.
        const auto framing = Parse_Line_Framing(QString::fromLatin1(settings));
        ASSERT_TRUE(framing) << settings;
        termios tio {};
        tcgetattr(fd_, &tio);
        // Raw mode matters for binary frames: in a terminal's usual mode the reply bytes 03 and 04
        // would act as the interrupt and end-of-file characters, and nothing would be delivered
        // before a newline. It also selects 8 data bits.
        cfmakeraw(&tio);
        const std::pair<int, speed_t> rates[] = { { 300, B300 }, { 600, B600 }, { 1200, B1200 }, { 2400, B2400 },
            { 4800, B4800 }, { 9600, B9600 }, { 19200, B19200 }, { 38400, B38400 }, { 57600, B57600 },
            { 115200, B115200 } };
        // termios takes speed codes, not plain numbers, hence the table. A rate missing from it
        // would leave the old speed in place without an error.
        for (const auto& [baud, code] : rates)
            if (baud == framing->baud)
                cfsetspeed(&tio, code);
        // Clears what an earlier Set left, so that going from "19200,o,2" to "9600,n,1" does not
        // keep odd parity or the second stop bit.
        tio.c_cflag &= ~(PARENB | PARODD | CSTOPB);
        if (framing->parity != 'n')
            tio.c_cflag |= PARENB | (framing->parity == 'o' ? PARODD : 0);
        if (framing->stop_bits == 2)
            tio.c_cflag |= CSTOPB;
        // A pty refuses a change of PARENB alone, which it cannot hold anyway.
        const int set = tcsetattr(fd_, TCSANOW, &tio);
        ASSERT_TRUE(set == 0 || errno == EINVAL) << settings << ": " << std::strerror(errno);
    }

    // The line as the far end reads it from the terminal.
    Line_Framing Framing() const
    {
        // Reads the settings back rather than remembering them, because a pty drops PARENB: a line
        // set to even comes back as none, while odd still shows through PARODD.
        termios tio {};
        tcgetattr(fd_, &tio);
        return Framing_Of(tio);
    }
    ~Line()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    bool Is_Open() const { return fd_ >= 0; }
    int Fd() const { return fd_; }

    // Sends the frame in one write and reads until `reply_len` bytes came.
    QByteArray Transact(const QByteArray& request, int reply_len)
    {
        // A short write means the request did not go out whole; the empty result then fails the
        // caller's comparison.
        if (::write(fd_, request.constData(), size_t(request.size())) != request.size())
            return {};
        QByteArray reply;
        QElapsedTimer t;
        t.start();
        // Collects the reply from as many reads as it takes. It stops once enough bytes are there,
        // so it may return more than `reply_len` if one read brought them, but it does not wait to
        // see whether further bytes follow.
        while (reply.size() < reply_len && t.elapsed() < Reply_Limit_Ms) {
            pollfd p { fd_, POLLIN, 0 };
            if (::poll(&p, 1, 50) <= 0)
                continue;
            char buf[512];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n > 0)
                reply.append(buf, n);
        }
        // On a timeout this is the partial reply, so a failed comparison shows what did arrive.
        return reply;
    }

private:
    int fd_ = -1;
};

// Reads four bytes, highest first, as an IEEE single: 41 48 00 00 becomes 0x41480000, which is
// 12.5. The caller must make sure that pos + 3 lies inside the reply.
float Float_At(const QByteArray& reply, int pos)
{
    // The cast to quint8 comes first because char may be signed: a byte such as C1 would otherwise
    // widen to a negative number and set all the higher bits.
    const quint32 bits = quint32(quint8(reply[pos])) << 24 | quint32(quint8(reply[pos + 1])) << 16
        | quint32(quint8(reply[pos + 2])) << 8 | quint32(quint8(reply[pos + 3]));
    return std::bit_cast<float>(bits);
}

// Unit 3, function 03 (read holding registers), first register 0x0010, two registers, then the
// CRC. The CRC is written out rather than computed, so that it can serve as a check on With_Crc.
const QByteArray Default_Request = Hex("03 03 00 10 00 02 C4 2C");

// One request and the exact reply to it. Both are hex texts, and With_Crc adds the checksum when
// the test runs.
struct Read_Case {
    const char* name;
    QStringList args;
    const char* request;    // without CRC
    const char* reply;      // without CRC
};

// GoogleTest finds this by argument type and uses it in its messages; without it a case would be
// printed as raw bytes.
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

    // The length of the expected reply also tells Transact when to stop. An exception reply such
    // as 03 83 02 is 5 bytes with its CRC, a one-float reply 9.
    const QByteArray expected = With_Crc(Hex(c.reply));
    EXPECT_EQ(line.Transact(With_Crc(Hex(c.request)), int(expected.size())).toHex(' '), expected.toHex(' '));
}

// Each value is a float in two registers, high word first. ZerosAroundValue reads six registers
// from 0x000E: two zero ones, the value at 0x0010 and 0x0011, and two more zero ones, 12 bytes in
// all. The map ends at 0x01FF: two registers from 0x01FE still fit, two from 0x01FF do not and get
// exception 02, with the top bit of the function code set (03 becomes 83). 7F800000, the rejected
// reading, is positive infinity.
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

    // Nine bytes: unit, function, byte count, four of data and two of CRC. The float therefore
    // starts at 3 and the CRC covers the first seven.
    const QByteArray first = line.Transact(Default_Request, 9);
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
    // Asks again without a pause until the reply differs. A short reply also ends the loop, so
    // that the size check below reports it rather than the comparison passing on a broken reply.
    do
        later = line.Transact(Default_Request, 9);
    while (later == first && later.size() == 9 && t.elapsed() < Drift_Limit_Ms);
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
    // Line closes its descriptor at the end of each round, so every round opens the same path anew
    // and must get an answer from the same running simulator.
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
    // Exit_Code() waits for the end, so the reads below see the complete output. Device() has
    // already taken the first line of stdout, which must leave nothing there.
    ASSERT_EQ(sim.Exit_Code(), 0);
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
    // lstat looks at the link itself. stat would follow it and could fail merely because the
    // device is gone, hiding a link left behind.
    EXPECT_NE(::lstat(QFile::encodeName(link).constData(), &st), 0);
    // A lock that is gone gives -1, and one taken over by another process gives that process's id;
    // both differ from `holder` and pass.
    for (const QString& lock : locks)
        EXPECT_NE(Lock_Holder(lock), holder) << lock.toStdString() << " left behind";
}

INSTANTIATE_TEST_SUITE_P(Signals, Sim_Stops, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
    [](const ::testing::TestParamInfo<int>& info) {
        return std::string(info.param == SIGTERM ? "Term" : info.param == SIGINT ? "Int" : "Hup");
    });

TEST(Sim, LinkReplacesAStaleLinkButNeverAFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    const QString stale = dir.filePath("stale");
    // Makes a dangling link, as a simulator that was killed would leave it.
    ASSERT_EQ(::symlink("/dev/pts/nonexistent", QFile::encodeName(stale).constData()), 0);
    {
        // The block ends this simulator before the next one starts.
        Sim_Run sim({ "--link", stale });
        const QString device = sim.Device();
        ASSERT_FALSE(device.isEmpty());
        EXPECT_EQ(QFile::symLinkTarget(stale), device);
    }

    const QString file = dir.filePath("notes.txt");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    // An ordinary file at the link's path must make the simulator refuse: no device, an exit code
    // above 0, and the file's content untouched.
    Sim_Run sim({ "--link", file });
    EXPECT_TRUE(sim.Device().isEmpty());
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
    // Here an empty Device() is the wanted result. It comes as soon as the process ends, and the
    // exit code then tells a refusal from a crash (-1) or a normal end (0).
    Sim_Run sim(GetParam().args);
    EXPECT_TRUE(sim.Device().isEmpty());
    EXPECT_GT(sim.Exit_Code(), 0);
}

// Modbus units run from 1 to 247, so 0 and 248 are the nearest wrong numbers on either side. The
// last case gives the same unit twice, each time with a valid number.
INSTANTIATE_TEST_SUITE_P(Table, Sim_Bad_Options, ::testing::Values(
    Bad_Args {{ "--unit", "0" }},
    Bad_Args {{ "--unit", "248" }},
    Bad_Args {{ "--unit", "three" }},
    Bad_Args {{ "--value", "abc" }},
    Bad_Args {{ "--value", "nan" }},
    Bad_Args {{ "--flow-high", "inf" }},
    Bad_Args {{ "--flow-low", "" }},
    Bad_Args {{ "--no-such-option" }},
    Bad_Args {{ "--baud", "1234" }},
    Bad_Args {{ "--baud", "fast" }},
    Bad_Args {{ "--parity", "x" }},
    Bad_Args {{ "--stop-bits", "3" }},
    Bad_Args {{ "--unit", "5@9600" }},
    Bad_Args {{ "--unit", "5@9600,e,8,2,1" }},
    Bad_Args {{ "--unit", "5@1000,e,1" }},
    Bad_Args {{ "--unit", "3", "--unit", "3" }}),
    [](const ::testing::TestParamInfo<Bad_Args>& info) {
        // Test names may hold only letters, digits and underscores. `--unit 0` at index 0 becomes
        // __unit_0_0; the index keeps apart argument lists that differ only in punctuation.
        std::string name;
        for (QChar c : info.param.args.join('_'))
            name += c.isLetterOrNumber() ? char(c.toLatin1()) : '_';
        return name + "_" + std::to_string(info.index);
    });

// A unit on a line: what the master reads when its port is set one way and
// the unit another. The noise is what the line model gives for the bytes the
// unit sent, read at the master's rate.
enum class Heard { Reply, Noise, Silence };

struct Line_Case {
    const char* name;
    QStringList args;
    const char* line;      // the master's port
    const char* request;   // without CRC
    const char* reply;     // the unit's reply without CRC
    // The Silence case also sets the port to this for its second request, so it must match the
    // unit's options in `args`.
    const char* unit_line; // the unit's settings, for the noise
    Heard heard;
};

void PrintTo(const Line_Case& c, std::ostream* os)
{
    *os << c.name;
}

class Sim_Line : public ::testing::TestWithParam<Line_Case> { };

TEST_P(Sim_Line, AnswersOnlyAtItsOwnSettings)
{
    const Line_Case& c = GetParam();
    QStringList args = c.args;
    // The Silence case needs --verbose, since it waits for lines of the log. The value 12.5 is the
    // 41480000 in the table's replies.
    args << "--verbose" << "--value" << "12.5";
    Sim_Run sim(args);
    const QString device = sim.Device();
    ASSERT_FALSE(device.isEmpty());
    Line line(device, c.line);
    ASSERT_TRUE(line.Is_Open());

    const QByteArray reply = With_Crc(Hex(c.reply));
    switch (c.heard) {
    case Heard::Reply:
        EXPECT_EQ(line.Transact(With_Crc(Hex(c.request)), int(reply.size())).toHex(' '), reply.toHex(' '));
        break;
    case Heard::Noise: {
        // Uses the framing the terminal really holds, not c.line: after "9600,e,1" a pty reads as
        // no parity, and the expected noise depends on that.
        const QByteArray noise = Resample(reply, *Parse_Line_Framing(c.unit_line), line.Framing());
        const QByteArray got = line.Transact(With_Crc(Hex(c.request)), int(noise.size()));
        EXPECT_EQ(got.toHex(' '), noise.toHex(' '));
        EXPECT_NE(With_Crc(got.left(got.size() - 2)), got) << "noise must not pass as a frame";
        break;
    }
    case Heard::Silence: {
        // Once the unit said it heard nothing, the same request at its own
        // settings gets the one reply: nothing came of the first.
        ASSERT_EQ(::write(line.Fd(), With_Crc(Hex(c.request)).constData(), 8), 8);
        // The settings may change only after the unit has dealt with the first request. Changed
        // earlier, the unit could find that request on a line that already matches and answer it.
        ASSERT_TRUE(sim.Wait_For_Log("not heard")) << sim.Log().constData();
        line.Set(c.unit_line);
        EXPECT_EQ(line.Transact(With_Crc(Hex(c.request)), int(reply.size())).toHex(' '), reply.toHex(' '));
        // The reply can reach the port before its log line has been read, so wait for the line
        // before counting. A second "reply:" would mean that the first request was answered too.
        ASSERT_TRUE(sim.Wait_For_Log("reply:"));
        EXPECT_EQ(sim.Log().count("reply:"), 1) << sim.Log().constData();
        break;
    }
    }
}

// Unit 200 is C8 in the frames. A different rate gives noise, while a difference in parity or stop
// bits at the same rate gives silence, except for even against none, which a pty cannot tell
// apart.
INSTANTIATE_TEST_SUITE_P(Table, Sim_Line, ::testing::Values(
    Line_Case { "EvenAt19200", { "--unit", "200", "--baud", "19200", "--parity", "even" }, "19200,e,1",
        "C8 03 0010 0002", "C8 03 04 41480000", "19200,e,1", Heard::Reply },
    Line_Case { "EvenRead9600", { "--unit", "200", "--baud", "19200", "--parity", "even" }, "9600,e,1",
        "C8 03 0010 0002", "C8 03 04 41480000", "19200,e,1", Heard::Noise },
    Line_Case { "EvenRead115200", { "--unit", "200", "--baud", "19200", "--parity", "even" }, "115200,e,1",
        "C8 03 0010 0002", "C8 03 04 41480000", "19200,e,1", Heard::Noise },
    Line_Case { "OddAtNone", { "--unit", "200", "--baud", "19200", "--parity", "odd" }, "19200,n,1",
        "C8 03 0010 0002", "C8 03 04 41480000", "19200,o,1", Heard::Silence },
    Line_Case { "NoneAtOdd", { "--unit", "200", "--baud", "19200" }, "19200,o,1",
        "C8 03 0010 0002", "C8 03 04 41480000", "19200,n,1", Heard::Silence },
    Line_Case { "EvenAtOdd", { "--unit", "200", "--baud", "19200", "--parity", "e" }, "19200,o,1",
        "C8 03 0010 0002", "C8 03 04 41480000", "19200,e,1", Heard::Silence },
    // A pty shows even parity as none.
    Line_Case { "EvenAtNoneOnAPty", { "--unit", "200", "--baud", "19200", "--parity", "even" }, "19200,n,1",
        "C8 03 0010 0002", "C8 03 04 41480000", "19200,e,1", Heard::Reply },
    Line_Case { "EvenAtTwoStops", { "--unit", "200", "--baud", "19200", "--parity", "even" }, "19200,e,2",
        "C8 03 0010 0002", "C8 03 04 41480000", "19200,e,1", Heard::Silence },
    Line_Case { "TwoStops", { "--stop-bits", "2" }, "9600,n,2",
        "03 03 0010 0002", "03 03 04 41480000", "9600,n,2", Heard::Reply },
    Line_Case { "TwoStopsAtOne", { "--stop-bits", "2" }, "9600,n,1",
        "03 03 0010 0002", "03 03 04 41480000", "9600,n,2", Heard::Silence },
    Line_Case { "OddAt300", { "--baud", "300", "--parity", "o" }, "300,o,1",
        "03 03 0010 0002", "03 03 04 41480000", "300,o,1", Heard::Reply },
    Line_Case { "OwnSettingsOfAUnit", { "--unit", "9@57600,o,2" }, "57600,o,2",
        "09 03 0010 0002", "09 03 04 41480000", "57600,o,2", Heard::Reply }),
    [](const ::testing::TestParamInfo<Line_Case>& info) { return std::string(info.param.name); });

TEST(Sim, TwoUnitsOnOneLineEachAtItsOwnSettings)
{
    // Unit 3 has no settings of its own and so takes the line defaults, 9600,n,1; unit 200 brings
    // its own after the @.
    Sim_Run sim({ "--verbose", "--value", "1", "--unit", "3", "--unit", "200@19200,o,2" });
    const QString device = sim.Device();
    ASSERT_FALSE(device.isEmpty());
    Line line(device, "9600,n,1");
    ASSERT_TRUE(line.Is_Open());
    const QByteArray from_3 = With_Crc(Hex("03 03 04 3F800000"));
    const QByteArray from_200 = With_Crc(Hex("C8 03 04 3F800000"));

    EXPECT_EQ(line.Transact(Default_Request, int(from_3.size())).toHex(' '), from_3.toHex(' '));
    // Unit 200 hears nothing at 9600,n,1; unit 3 nothing at 19200,o,2.
    ASSERT_EQ(::write(line.Fd(), With_Crc(Hex("C8 03 0010 0002")).constData(), 8), 8);
    // The count covers the whole run: unit 200 already missed the request to unit 3 above, so its
    // own request makes the second line. The wait also has to come before Set, or the request
    // could be read at the new settings.
    ASSERT_TRUE(sim.Wait_For_Log("not heard", 2));
    line.Set("19200,o,2");
    ASSERT_EQ(::write(line.Fd(), Default_Request.constData(), 8), 8);
    // The third line is unit 3 missing the request sent at 19200,o,2. Its reply would otherwise
    // mix with the one read next.
    ASSERT_TRUE(sim.Wait_For_Log("not heard", 3));
    EXPECT_EQ(line.Transact(With_Crc(Hex("C8 03 0010 0002")), int(from_200.size())).toHex(' '), from_200.toHex(' '));
    ASSERT_TRUE(sim.Wait_For_Log("reply:", 2));
    // Four requests went out and two were sent at the addressed unit's settings, so just two
    // replies may be logged.
    EXPECT_EQ(sim.Log().count("reply:"), 2) << sim.Log().constData();
}

// The line model alone.
TEST(Line_Model, SettingsTextsAndTerminals)
{
    // Data bits may be left out and are then 8. Parity is taken as a letter or a word, and a
    // capital letter works as well.
    EXPECT_EQ(Parse_Line_Framing("19200,e,1"), (Line_Framing { 19200, 'e', 8, 1 }));
    EXPECT_EQ(Parse_Line_Framing("9600,N,8,2"), (Line_Framing { 9600, 'n', 8, 2 }));
    EXPECT_EQ(Parse_Line_Framing("300,odd,1"), (Line_Framing { 300, 'o', 8, 1 }));
    for (const char* bad : { "", "9600", "9600,e", "9601,e,1", "9600,x,1", "9600,e,7,1", "9600,e,3", "9600,e,1.5" })
        EXPECT_FALSE(Parse_Line_Framing(bad)) << bad;

    // A termios in memory, not a terminal's, so it can hold PARENB and show both forms of odd
    // parity.
    termios tio {};
    cfmakeraw(&tio);
    cfsetspeed(&tio, B38400);
    tio.c_cflag |= PARENB | PARODD | CSTOPB;
    EXPECT_EQ(Framing_Of(tio), (Line_Framing { 38400, 'o', 8, 2 }));
    tio.c_cflag &= ~PARENB;   // as a pty keeps it
    // PARODD alone is enough for odd, since that is all a pty keeps of it. Even leaves no flag
    // behind and cannot be told from none.
    EXPECT_EQ(Framing_Of(tio), (Line_Framing { 38400, 'o', 8, 2 }));
    tio.c_cflag &= ~PARODD;
    EXPECT_EQ(Framing_Of(tio), (Line_Framing { 38400, 'n', 8, 2 }));
    // A valid termios speed that the model does not know gives baud 0, which Hear takes as a
    // differing rate and answers with noise.
    cfsetspeed(&tio, B1800);   // no rate of the ten
    EXPECT_EQ(Framing_Of(tio).baud, 0);
}

TEST(Line_Model, HearingTable)
{
    // The first argument of Hear is the unit, the second the line, and the order matters: an even
    // unit hears a line without parity clearly, but a unit without parity hears nothing on an even
    // line.
    const Line_Framing unit { 19200, 'e', 8, 1 };
    EXPECT_EQ(Hear(unit, unit), Hearing::Clear);
    EXPECT_EQ(Hear(unit, { 9600, 'e', 8, 1 }), Hearing::Noise);
    EXPECT_EQ(Hear(unit, { 0, 'e', 8, 1 }), Hearing::Noise);
    EXPECT_EQ(Hear(unit, { 19200, 'o', 8, 1 }), Hearing::Nothing);
    EXPECT_EQ(Hear(unit, { 19200, 'n', 8, 1 }), Hearing::Clear);   // as even reads on a pty
    EXPECT_EQ(Hear({ 9600, 'n', 8, 1 }, { 9600, 'e', 8, 1 }), Hearing::Nothing);
    EXPECT_EQ(Hear({ 9600, 'o', 8, 1 }, { 9600, 'n', 8, 1 }), Hearing::Nothing);
    EXPECT_EQ(Hear(unit, { 19200, 'e', 7, 1 }), Hearing::Nothing);
    EXPECT_EQ(Hear(unit, { 19200, 'e', 8, 2 }), Hearing::Nothing);
}

TEST(Line_Model, ResampledBytes)
{
    // In the 0x00 example the start bit and eight zeros last 18 samples at the double rate. The
    // first byte uses ten of them; the other eight are a start bit and seven zero bits, and the
    // stop bit's two samples give the top bit and the stop, hence 80. In the slow example one bit
    // at 300 lasts 384 bits at 115200, while the seven bytes take only 70.
    const Line_Framing at_9600 { 9600, 'n', 8, 1 };
    // At the same rate a UART reads what was sent.
    EXPECT_EQ(Resample(Hex("12 34 A5"), at_9600, at_9600), Hex("12 34 A5"));
    // Read at twice the rate, each bit lasts two: 0x00's low run of nine
    // bits reads as 0x00, then the rest of the run with the stop bit as the
    // top bit of a second byte.
    EXPECT_EQ(Resample(Hex("00"), at_9600, { 19200, 'n', 8, 1 }), Hex("00 80"));
    // Read far too slowly, a whole frame is one start bit and idle.
    EXPECT_EQ(Resample(Hex("03 03 04 41 48 00 00"), { 115200, 'n', 8, 1 }, { 300, 'n', 8, 1 }), Hex("FF"));
    // A reply read at another rate never keeps a good CRC.
    const QByteArray reply = With_Crc(Hex("C8 03 04 41480000"));
    // All the model's rates but 19200 itself, at which the reply would come through unchanged with
    // its CRC intact.
    for (int32_t baud : { 300, 600, 1200, 2400, 4800, 9600, 38400, 57600, 115200 }) {
        const QByteArray noise = Resample(reply, { 19200, 'e', 8, 1 }, { baud, 'e', 8, 1 });
        EXPECT_FALSE(noise.isEmpty()) << baud;
        // With two bytes or fewer there is no data in front of a CRC, so there is nothing to
        // check.
        if (noise.size() > 2) {
            EXPECT_NE(With_Crc(noise.left(noise.size() - 2)), noise) << baud;
        }
    }
}

} // namespace
