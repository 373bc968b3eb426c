// kelmora-bench-peers: what Kelmora costs beside CuteCom on the same stream,
// what polling every 10 ms costs, and what each probe of a search costs.
//
// Side by side: one Xvfb (xcb) for both programs; each run gets a raw
// pseudo-terminal of its own, fed from the master side with the same random
// bytes in 1 ms slices at a rate R. CPU is that of the whole process (every
// thread, from /proc/PID/stat) over the window, after a warm-up, and beside
// it the X server's over the same window (it draws for one program at a
// time, so its time is that program's drawing). Rounds
// alternate which program goes first. Kelmora is the real program with a
// small preloaded driver that clicks "开启串口"; CuteCom (Debian cutecom)
// runs with a private HOME and a session naming the device, hardware flow
// control (a pseudo-terminal refuses RTS/DTR), and its hex view turned on
// through its keyboard shortcuts.
//
// Polling: Kelmora against kelmora-sim with 自动发送 at 10 ms, and in the
// same rounds the floor (kelmora-bench-floor: a C program doing only the
// transaction and the window's texts), a plain Qt window doing only the
// transaction and its reading (kelmora-bench-qt-floor), and mbpoll where
// installed; CPU per transaction is the process's CPU over the requests the
// instrument saw, each printed with its ratio to the floor's in the same
// round.
//
// The search for the instrument: Kelmora with the driver clicking through
// "查找仪器…" against a fresh kelmora-sim, once with a unit the search reaches
// late and once with no unit at the addresses tried, and in the same rounds
// the floor's search (the same probes in the same order and the same waits,
// in C). CPU per probe is counted from the click on "开始" to the end, the
// program's inside it by the driver, the X server's beside it.
//
// Prints figures; asserts nothing.

#include "tools/harness/Measure.h"
#include "tools/harness/Pty.h"
#include "tools/harness/Xvfb.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef KELMORA_PATH
#define KELMORA_PATH ""
#endif
#ifndef DRIVER_PATH
#define DRIVER_PATH ""
#endif
#ifndef KELMORA_SIM_PATH
#define KELMORA_SIM_PATH ""
#endif
#ifndef FLOOR_PATH
#define FLOOR_PATH ""
#endif

// POSIX leaves it to the program to declare this. Spawn reads it to merge our environment with the
// child's additions.
extern char** environ;

namespace {

constexpr int64_t Slice_Ns = 1'000'000;
constexpr int Warm_Up_Ms = 1000;
// Wait_Open checks every 20 ms, so this allows 750 tries before a program counts as not having
// opened its port.
constexpr int Open_Limit_Ms = 15000;

// nanosleep writes the time still left back into ts, so a sleep broken by a signal goes on with
// the remainder instead of starting again. 1500 ms becomes 1 s and 500,000,000 ns.
void Sleep_Ms(int ms)
{
    timespec ts { time_t(ms / 1000), long(ms % 1000) * 1'000'000 };
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// Starts `argv` with `env` added to ours; stdout and stderr go to the given
// descriptors when they are not -1. Returns the pid or -1.
pid_t Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            int out_fd = -1, int err_fd = -1)
{
    // All strings and pointer arrays are built before the fork, so the child has nothing to
    // allocate between fork and exec.
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) {
        const std::string s = *e;
        const std::string key = s.substr(0, s.find('='));
        // A key that env also holds is left out here, so the child gets one entry for it, with the
        // value from env.
        if (!env.count(key))
            env_strings.push_back(s);
    }
    for (const auto& [k, v] : env)
        env_strings.push_back(k + "=" + v);
    // The pointers are taken once env_strings is complete. A later push_back could move the
    // strings and leave the pointers dangling.
    std::vector<char*> envp, args;
    for (auto& s : env_strings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_copy = argv;
    for (auto& s : argv_copy)
        args.push_back(s.data());
    args.push_back(nullptr);

    // The parent returns here with the child's pid, or with -1 when the fork failed. What follows
    // runs in the child alone. The caller has to reap the child, with waitpid or Stop.
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    const int null_fd = ::open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    // Without a descriptor of its own the child's output goes to /dev/null, so that it does not
    // mix with the figures printed on our stdout.
    dup2(out_fd >= 0 ? out_fd : null_fd, 1);
    dup2(err_fd >= 0 ? err_fd : null_fd, 2);
    // The child drops its copies of our pipes and pseudo-terminal masters. A write end left open
    // in some child would keep a reader such as First_Line from seeing the end of the stream.
    for (int fd = 3; fd < 1024; ++fd)
        ::close(fd);
    execvpe(args[0], args.data(), envp.data());
    // Reached when exec failed. _exit skips the exit handlers and stdio buffers inherited from the
    // parent, which would otherwise be run or written twice. 127 is the shell's code for a command
    // not found.
    _exit(127);
}

// Waits for the command to end and returns its exit code. -1 stands for a failed start or wait,
// and for a command ended by a signal.
int Run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env)
{
    const pid_t pid = Spawn(argv, env);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) < 0)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs `argv` and returns its first line of output.
std::string First_Line(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env)
{
    int p[2];
    if (pipe(p) != 0)
        return {};
    // Our own copy of the write end has to be closed before reading. Otherwise a child that exits
    // without printing a newline would leave the read below waiting for ever.
    const pid_t pid = Spawn(argv, env, p[1]);
    ::close(p[1]);
    std::string line;
    char c;
    // Ends at the newline, which is not kept, or at the end of the output, so a silent command
    // gives an empty string.
    while (::read(p[0], &c, 1) == 1 && c != '\n')
        line += c;
    ::close(p[0]);
    waitpid(pid, nullptr, 0);
    return line;
}

// Asks with SIGTERM first and checks every 10 ms for up to 200 tries, about 2 s, then uses
// SIGKILL. Either way the child is reaped. A pid of 0 or less is passed over, because kill would
// take it for a group of processes.
void Stop(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        Sleep_Ms(10);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// User plus system time of every thread of `pid`, in seconds.
double Process_Cpu(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = f.readAll();
    // The command name in parentheses may itself hold spaces or parentheses, so the split starts
    // after the last closing one. Skipping two characters passes over it and the space behind it.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // Fields 14 and 15 of the line; the list starts at field 3.
    const double ticks = fields.value(11).toDouble() + fields.value(12).toDouble();
    // The kernel counts in clock ticks: at 100 ticks a second, 250 ticks are 2.5 s. Differences
    // between two calls are therefore no finer than one tick.
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// Looks through the links in the process's fd directory for one that leads to path. This shows
// from outside that the program has opened its port, without its help.
bool Has_Open(pid_t pid, const std::string& path)
{
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    // QDir::System is needed because Qt lists links to device files, such as a pseudo-terminal's
    // slave, under that filter and not as plain files.
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System)) {
        if (QFile::symLinkTarget(fds.filePath(fd)) == QString::fromStdString(path))
            return true;
    }
    return false;
}

bool Wait_Open(pid_t pid, const std::string& path)
{
    for (int waited = 0; waited < Open_Limit_Ms; waited += 20) {
        if (Has_Open(pid, path))
            return true;
        // A program that has already ended will not open the port, so the wait is cut short. This
        // call also reaps it.
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return false;
        Sleep_Ms(20);
    }
    return false;
}

// Feeds the same random bytes at `rate` bytes/s in 1 ms slices.
class Feeder {
public:
    // At rate 0 no thread is started and nothing is written, which gives the cost of the program
    // with its port open and no data coming in.
    Feeder(int master, int64_t rate) : master_(master), rate_(rate)
    {
        if (rate_ > 0)
            thread_ = std::thread([this] { Feed(); });
    }
    ~Feeder()
    {
        // The thread looks at the flag once per slice, so the join normally takes about a
        // millisecond. After it nothing writes to master_, and the owner may close the descriptor.
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    int64_t Stalls() const { return stalls_; }

private:
    void Feed()
    {
        // The fixed seed makes the bytes the same in every run, so each program has the same data
        // to draw. The 65536 bytes are sent over and over.
        std::mt19937 rng(11520);
        std::vector<unsigned char> bytes(1 << 16);
        for (auto& b : bytes)
            b = static_cast<unsigned char>(rng());
        const int64_t t0 = Monotonic_Ns();
        int64_t next = t0, done = 0;
        while (!stop_) {
            // The wake-up times are absolute and step on from the start, so the time spent writing
            // does not add up to a drift.
            next += Slice_Ns;
            timespec ts { time_t(next / 1'000'000'000), long(next % 1'000'000'000) };
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
            // The amount due comes from the whole time elapsed, so rounding does not build up. At
            // 11520 bytes/s, 11 bytes are due after 1 ms and 23 after 2 ms, which makes the second
            // slice 12 bytes. At 960 the first slice is empty.
            const int64_t due = (Monotonic_Ns() - t0) * rate_ / 1'000'000'000;
            while (done < due) {
                const size_t at = size_t(done % int64_t(bytes.size()));
                // A write stops at the end of the buffer, and the loop sends the rest from its
                // start. With done at 65530 and 11 bytes due, 6 go out first and then 5.
                const size_t n = size_t(std::min<int64_t>(due - done, int64_t(bytes.size() - at)));
                const ssize_t w = ::write(master_, bytes.data() + at, n);
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0) {
                    // Counted once for each slice given up, however many bytes it held. Moving
                    // done up to due means the lost bytes are not sent later in a burst.
                    ++stalls_;
                    done = due;   // the program is not keeping up: the slice is lost
                    break;
                }
                done += w;
            }
        }
    }

    int master_;
    int64_t rate_;
    std::atomic<bool> stop_ { false };
    std::atomic<int64_t> stalls_ { 0 };
    std::thread thread_;
};

// A run that did not open its port or did not last keeps ok false, and main prints it as failed.
// The shares are fractions, so 0.025 is printed as 2.50 %.
struct Result {
    bool ok = false;
    double share = 0;       // of one core
    double server_share = 0;   // the X server's over the same window
    int64_t stalls = 0;
};

// Filled by main from the build's paths, the options and the X server, then passed to the runs as
// const.
struct Setup {
    std::string display;
    std::string kelmora, driver, sim;
    QString work;
    int seconds = 20;
    std::string perf_out;   // where to record a profile of each Kelmora run
    pid_t server = -1;      // the X server all programs draw on
};

// Records the window with perf when `perf_out` is given.
pid_t Start_Perf(pid_t pid, const std::string& perf_out)
{
    if (perf_out.empty())
        return -1;
    // Numbers the profiles across all runs, so that one does not overwrite another: FILE.1, FILE.2
    // and so on.
    static int n = 0;
    return Spawn({ "perf", "record", "-q", "-e", "cpu-clock", "-F", "1000", "--call-graph", "dwarf,16384",
                   "-o", perf_out + "." + std::to_string(++n), "-p", std::to_string(pid) }, {});
}

void Stop_Perf(pid_t perf)
{
    if (perf <= 0)
        return;
    // perf takes SIGINT as the order to end the recording and finish its file, so the wait lets it
    // do that before the program under test is stopped.
    kill(perf, SIGINT);
    waitpid(perf, nullptr, 0);
}

// The program must already have the port open. The feeder lives until this returns, so the data
// flows through the whole window and stops before the caller ends the program and drops the
// pseudo-terminal.
Result Measure(const Setup& s, pid_t pid, int master, int64_t rate, const std::string& perf_out = {})
{
    Result r;
    Feeder feeder(master, rate);
    Sleep_Ms(Warm_Up_Ms);
    const pid_t perf = Start_Perf(pid, perf_out);
    // The CPU times and the clock are read in the same order at both ends, so the small delay
    // between the readings largely cancels out of the differences.
    const double c0 = Process_Cpu(pid);
    const double x0 = Scheduled_Cpu_Seconds(s.server);
    const int64_t t0 = Monotonic_Ns();
    Sleep_Ms(s.seconds * 1000);
    const double c1 = Process_Cpu(pid);
    const double x1 = Scheduled_Cpu_Seconds(s.server);
    const int64_t t1 = Monotonic_Ns();
    Stop_Perf(perf);
    // Taken from the feeder's start, so it includes slices lost during the warm-up.
    r.stalls = feeder.Stalls();
    // waitpid gives 0 for a child that is still running. A program that ended during the window
    // makes the run a failure, even if both CPU readings worked.
    r.ok = c0 >= 0 && c1 >= 0 && waitpid(pid, nullptr, WNOHANG) == 0;
    // CPU seconds over real seconds: 0.5 s of CPU in a 20 s window is 0.025. Several busy threads
    // can bring it above 1.
    r.share = (c1 - c0) / (double(t1 - t0) / 1e9);
    r.server_share = (x1 - x0) / (double(t1 - t0) / 1e9);
    return r;
}

// The path is a parameter so that the build given with --also goes through the same steps. With
// the drive mode "open" the driver clicks the port button and leaves polling off.
Result Run_Kelmora(const Setup& s, const std::string& kelmora, int64_t rate)
{
    Pty pty;
    const pid_t pid = Spawn({ kelmora }, {
        { "DISPLAY", s.display }, { "QT_QPA_PLATFORM", "xcb" },
        { "KELMORA_COM1", pty.Slave_Path() }, { "LD_PRELOAD", s.driver },
        { "KELMORA_BENCH_DRIVE", "open" } });
    Result r;
    if (Wait_Open(pid, pty.Slave_Path()))
        r = Measure(s, pid, pty.Master_Fd(), rate, s.perf_out);
    else
        std::fprintf(stderr, "kelmora-bench-peers: Kelmora did not open %s\n", pty.Slave_Path().c_str());
    // Reached whether or not the port opened, so no program stays on the display to take time from
    // the next run.
    Stop(pid);
    return r;
}

void Write_CuteCom_Session(const QString& home, const std::string& device)
{
    QDir().mkpath(home + QStringLiteral("/.config/CuteCom"));
    QFile f(home + QStringLiteral("/.config/CuteCom/CuteCom5.conf"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    // FlowControl 1 is hardware: with none, CuteCom sets DTR/RTS at open,
    // which a pseudo-terminal refuses.
    f.write(QByteArray("[CuteCom]\nsession=Bench\n\n[sessions]\n"
                       "1\\BaudRate=115200\n1\\DataBits=8\n1\\Device=")
            + QByteArray::fromStdString(device)
            + "\n1\\FlowControl=1\n1\\OpenMode=3\n1\\Parity=0\n1\\StopBits=1\n"
              "1\\autoReconnect=false\n1\\name=Bench\n1\\showCtrlCharacters=false\n"
              "1\\showTimestamp=false\nsize=1\n");
}

Result Run_CuteCom(const Setup& s, int64_t rate)
{
    Pty pty;
    const QString home = s.work + QStringLiteral("/cutecom-home");
    // The home directory is made afresh for each run, so settings saved by the run before do not
    // carry over.
    QDir(home).removeRecursively();
    Write_CuteCom_Session(home, pty.Slave_Path());
    const std::map<std::string, std::string> env = { { "DISPLAY", s.display }, { "QT_QPA_PLATFORM", "xcb" },
                                                     { "HOME", home.toStdString() } };
    const pid_t pid = Spawn({ "cutecom", "-s", "Bench" }, env);
    const std::string p = std::to_string(pid);
    // Its window, then Alt+X (Hex output) and Alt+O (Open).
    const std::string window = First_Line({ "xdotool", "search", "--sync", "--onlyvisible", "--pid", p }, env);
    // The hex view is switched before the port is opened, so it is already set when the first
    // bytes arrive.
    for (const char* key : { "alt+x", "alt+o" }) {
        Run({ "xdotool", "windowfocus", "--sync", window }, env);
        Run({ "xdotool", "key", "--window", window, key }, env);
    }
    Result r;
    // Opening the port also proves that the keystrokes reached the window. No profile is passed on
    // here, so --perf leaves CuteCom alone.
    if (Wait_Open(pid, pty.Slave_Path()))
        r = Measure(s, pid, pty.Master_Fd(), rate);
    else
        std::fprintf(stderr, "kelmora-bench-peers: CuteCom did not open %s\n", pty.Slave_Path().c_str());
    Stop(pid);
    return r;
}

// Requests the instrument saw: its verbose log has a line "request: 03 03 ..."
// per read, and a read may hold part of a request or more than one.
long Count_Requests(const QString& log)
{
    QFile f(log);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    long bytes = 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("request:"))
            bytes += long(line.mid(8).simplified().split(' ').size());
    }
    // A request is 8 bytes, so the bytes are added up over all lines before dividing. Lines with
    // 3, 5 and 8 bytes make 16, which is 2 requests, although there are three lines.
    return bytes / 8;
}

// A fresh kelmora-sim logging what it hears to `log`; its device in `device`,
// empty when it gave none (and then it is stopped).
pid_t Start_Sim(const Setup& s, const std::vector<std::string>& args, const QString& log, std::string* device)
{
    int out[2];
    if (pipe(out) != 0)
        return -1;
    const int err_fd = ::open(QFile::encodeName(log).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> argv = { s.sim, "--verbose" };
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t sim = Spawn(argv, {}, out[1], err_fd);
    ::close(out[1]);
    ::close(err_fd);
    device->clear();
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n')
        *device += c;
    ::close(out[0]);
    if (device->empty()) {
        std::fprintf(stderr, "kelmora-bench-peers: %s gave no device\n", s.sim.c_str());
        Stop(sim);
        return -1;
    }
    return sim;
}

struct Poll_Result {
    bool ok = false;
    long transactions = 0;
    double seconds = 0, cpu = 0, server_cpu = 0;
    double Per_Transaction() const { return transactions > 0 ? 1000 * cpu / double(transactions) : 0.0; }
    double Server_Per_Transaction() const { return transactions > 0 ? 1000 * server_cpu / double(transactions) : 0.0; }
};

// Starts a poller on the instrument's device and returns its pid.
using Poller = std::function<pid_t(const Setup&, const std::string& device)>;

// One poller against a fresh kelmora-sim; CPU over the requests the
// instrument saw after the warm-up.
Poll_Result Poll(const Setup& s, const Poller& start, const char* name, bool profile)
{
    Poll_Result r;
    const QString log = s.work + QStringLiteral("/sim.log");
    std::string device;
    const pid_t sim = Start_Sim(s, {}, log, &device);
    if (device.empty())
        return r;
    const pid_t pid = start(s, device);
    // The device is a link to the pty the instrument made.
    const std::string target = QFile::symLinkTarget(QString::fromStdString(device)).toStdString();
    if (Wait_Open(pid, target.empty() ? device : target)) {
        Sleep_Ms(Warm_Up_Ms);
        const pid_t perf = profile ? Start_Perf(pid, s.perf_out) : -1;
        const long n0 = Count_Requests(log);
        // Every thread's scheduled time in ns: the floor's is a few clock
        // ticks a run, too few for /proc/PID/stat.
        const double c0 = Scheduled_Cpu_Seconds(pid);
        const double x0 = Scheduled_Cpu_Seconds(s.server);
        const int64_t t0 = Monotonic_Ns();
        Sleep_Ms(s.seconds * 1000);
        const double c1 = Scheduled_Cpu_Seconds(pid);
        const double x1 = Scheduled_Cpu_Seconds(s.server);
        const int64_t t1 = Monotonic_Ns();
        Stop_Perf(perf);
        const long n1 = Count_Requests(log);
        r.ok = c1 > 0 && n1 > n0 && waitpid(pid, nullptr, WNOHANG) == 0;
        r.transactions = n1 - n0;
        r.seconds = double(t1 - t0) / 1e9;
        r.cpu = c1 - c0;
        r.server_cpu = x1 - x0;
    } else {
        std::fprintf(stderr, "kelmora-bench-peers: %s did not open %s\n", name, device.c_str());
    }
    Stop(pid);
    Stop(sim);
    return r;
}

pid_t Start_Kelmora_Poll(const Setup& s, const std::string& kelmora, const std::string& device)
{
    return Spawn({ kelmora }, { { "DISPLAY", s.display }, { "QT_QPA_PLATFORM", "xcb" }, { "KELMORA_COM1", device },
                                { "LD_PRELOAD", s.driver }, { "KELMORA_BENCH_DRIVE", "poll" } });
}

// mbpoll reads the same two registers as a float every 10 ms (its -l waits
// that long after each reply, so it polls a little less often).
pid_t Start_Mbpoll(const std::string& device)
{
    return Spawn({ "mbpoll", "-m", "rtu", "-a", "3", "-b", "9600", "-P", "none", "-t", "4:float", "-B", "-0", "-r",
                   "16", "-c", "1", "-l", "10", "-o", "0.1", device },
                 {});
}

std::string Load_Average()
{
    QFile load(QStringLiteral("/proc/loadavg"));
    if (!load.open(QIODevice::ReadOnly))
        return "?";
    const QList<QByteArray> f = load.readAll().split(' ');
    return (f.value(0) + " " + f.value(1) + " " + f.value(2)).toStdString();
}


// The search for the instrument: which settings and addresses are ticked in
// the dialog, as the driver and the floor take them.
struct Search_Plan {
    std::vector<int> bauds = { 9600, 19200, 38400, 115200, 4800, 57600, 2400, 1200, 600, 300 };
    std::string parities = "neo";
    std::string stops = "1";
    int first = 1, last = 8;
    int latency_ms = 20;   // the dialog's default

    static std::string Join(const std::string& letters)
    {
        std::string out;
        for (char c : letters)
            out += (out.empty() ? "" : ",") + std::string(1, c);
        return out;
    }
    std::string Bauds() const
    {
        std::string out;
        for (int b : bauds)
            out += (out.empty() ? "" : ",") + std::to_string(b);
        return out;
    }
    std::string Driver_Text() const
    {
        return Bauds() + ";" + Join(parities) + ";" + Join(stops) + ";" + std::to_string(first) + ";"
            + std::to_string(last);
    }
    // The whole search were every address silent, in seconds.
    double Silent_Seconds() const
    {
        double sum = 0;
        for (int b : bauds)
            for (char p : parities)
                for (char st : stops) {
                    const int bits = 1 + 8 + (p == 'n' ? 0 : 1) + (st - '0');
                    sum += (8 + 9 + 3.5) * bits / double(b) + latency_ms / 1e3;
                }
        return sum * (last - first + 1);
    }
};

struct Search_Case {
    std::string name;
    std::vector<std::string> sim_args;
};

struct Search_Result {
    bool ok = false;
    long probes = 0, total = 0;
    long heard = -1;   // requests the instrument saw
    double seconds = 0, cpu = 0, server_cpu = 0;
    std::string found;   // "5 at 1200,o,8,1", empty when nothing was
    double Per_Probe() const { return probes > 0 ? 1000 * cpu / double(probes) : 0.0; }
    double Server_Per_Probe() const { return probes > 0 ? 1000 * server_cpu / double(probes) : 0.0; }
};

// Runs a search on the instrument's device and returns what it took.
using Searcher = std::function<Search_Result(const Setup&, const std::string& device)>;

// The dialog's row as "5 at 1200,o,8,1": 地址 "5 (0x05)", 波特率, 校验 in words, 停止位.
std::string Found_Text(const QStringList& cells)
{
    const QString parity = cells.value(2) == QStringLiteral("偶") ? QStringLiteral("e")
        : cells.value(2) == QStringLiteral("奇")                   ? QStringLiteral("o")
                                                                    : QStringLiteral("n");
    return (cells.value(0).section(QLatin1Char(' '), 0, 0) + QStringLiteral(" at ") + cells.value(1)
            + QLatin1Char(',') + parity + QStringLiteral(",8,") + cells.value(3))
        .toStdString();
}

// Kelmora with the driver doing the search through the window; the driver
// times it and counts the CPU inside, from the click on "开始" to the end.
Search_Result Search_Kelmora(const Setup& s, const std::string& kelmora, const Search_Plan& plan,
                             const std::string& device, bool profile)
{
    Search_Result r;
    const QString report = s.work + QStringLiteral("/search.report");
    QFile::remove(report);
    const pid_t pid = Spawn({ kelmora }, { { "DISPLAY", s.display }, { "QT_QPA_PLATFORM", "xcb" },
                                           { "KELMORA_COM1", device }, { "LD_PRELOAD", s.driver },
                                           { "KELMORA_BENCH_DRIVE", "search" },
                                           { "KELMORA_BENCH_SEARCH", plan.Driver_Text() },
                                           { "KELMORA_BENCH_REPORT", report.toStdString() },
                                           { "KELMORA_BENCH_X_PID", std::to_string(s.server) } });
    const int64_t limit_ns = int64_t((2 * plan.Silent_Seconds() + 60) * 1e9);
    const int64_t t0 = Monotonic_Ns();
    QByteArray text;
    pid_t perf = -1;
    while (Monotonic_Ns() - t0 < limit_ns) {
        QFile f(report);
        if (f.open(QIODevice::ReadOnly)) {
            text = f.readAll();
            if (text.endsWith("end\n"))
                break;
            if (profile && perf < 0 && text.startsWith("start\n"))
                perf = Start_Perf(pid, s.perf_out);
        }
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            break;
        Sleep_Ms(profile ? 5 : 50);
    }
    Stop_Perf(perf);
    Stop(pid);
    if (!text.endsWith("end\n")) {
        std::fprintf(stderr, "kelmora-bench-peers: Kelmora's search gave no report\n");
        return r;
    }
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> w = line.split(' ');
        if (line.startsWith("probes ")) {
            r.probes = w.value(1).toLong();
            r.total = w.value(3).toLong();
        } else if (line.startsWith("ns ")) {
            r.seconds = w.value(1).toDouble() / 1e9;
            r.cpu = w.value(3).toDouble() / 1e9;
            r.server_cpu = w.value(5).toDouble() / 1e9;
        } else if (line.startsWith("row ") && r.found.empty()) {
            const QStringList cells = QString::fromUtf8(line.mid(4)).split(QLatin1Char('\t'));
            if (cells.value(4) == QStringLiteral("正常应答") || cells.value(4).startsWith(QStringLiteral("异常应答")))
                r.found = Found_Text(cells);
        }
    }
    r.ok = r.probes > 0 && r.seconds > 0;
    return r;
}

// The floor's search: the same probes in the same order, in C, no window.
Search_Result Search_Floor(const Search_Plan& plan, const std::string& device)
{
    Search_Result r;
    int out[2];
    if (pipe(out) != 0)
        return r;
    const pid_t pid = Spawn({ FLOOR_PATH, "--search", device, plan.Bauds(), Search_Plan::Join(plan.parities),
                              Search_Plan::Join(plan.stops), std::to_string(plan.first), std::to_string(plan.last),
                              std::to_string(plan.latency_ms) },
                            {}, out[1]);
    ::close(out[1]);
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n')
        line += c;
    ::close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // probes N of M ns T cpu C found ADDRESS SETTINGS | found none
    const QStringList w = QString::fromStdString(line).split(QLatin1Char(' '));
    if (w.value(0) != QStringLiteral("probes") || w.value(8) != QStringLiteral("found")) {
        std::fprintf(stderr, "kelmora-bench-peers: the floor's search gave \"%s\"\n", line.c_str());
        return r;
    }
    r.probes = w.value(1).toLong();
    r.total = w.value(3).toLong();
    r.seconds = w.value(5).toDouble() / 1e9;
    r.cpu = w.value(7).toDouble() / 1e9;
    if (w.value(9) != QStringLiteral("none"))
        r.found = (w.value(9) + QStringLiteral(" at ") + w.value(10)).toStdString();
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && r.probes > 0;
    return r;
}

// One searcher against a fresh kelmora-sim serving the case's units.
Search_Result Run_Search(const Setup& s, const Searcher& search, const Search_Case& c)
{
    const QString log = s.work + QStringLiteral("/search-sim.log");
    std::string device;
    const pid_t sim = Start_Sim(s, c.sim_args, log, &device);
    if (device.empty())
        return {};
    Search_Result r = search(s, device);
    r.heard = Count_Requests(log);
    Stop(sim);
    return r;
}

void Print_Search(const char* name, const Search_Result& r, const Search_Result* floor)
{
    std::printf("    %-13s %4ld of %ld probes (the instrument heard %ld), %s in %.2f s  CPU %.4f s, %.3f ms a probe"
                "  X server %.3f ms a probe%s",
                name, r.probes, r.total, r.heard, r.found.empty() ? "none found" : ("found " + r.found).c_str(),
                r.seconds, r.cpu, r.Per_Probe(), r.Server_Per_Probe(), r.ok ? "" : " (failed)");
    if (floor && floor->ok && floor->Per_Probe() > 0)
        std::printf("  to the floor %.2f, with X %.2f", r.Per_Probe() / floor->Per_Probe(),
                    (r.Per_Probe() + r.Server_Per_Probe()) / (floor->Per_Probe() + floor->Server_Per_Probe()));
    std::printf("\n");
}

struct Span {
    double low = 0, high = 0;
    static Span Of(std::vector<double> v)
    {
        if (v.empty())
            return {};
        std::sort(v.begin(), v.end());
        return { v.front(), v.back() };
    }
};

} // namespace

int main(int argc, char** argv)
{
    Setup s;
    s.kelmora = KELMORA_PATH;
    s.driver = DRIVER_PATH;
    s.sim = KELMORA_SIM_PATH;
    int rounds = 3;
    std::vector<int64_t> rates = { 11520, 960, 0 };
    bool poll = true, side = true, search = true;
    Search_Plan plan;
    std::string search_unit = "5@1200,o,1";
    std::vector<std::string> search_cases = { "found", "silent" };
    std::string also;   // a second build of Kelmora, measured in the same rounds
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (a == "--seconds") s.seconds = std::max(1, std::atoi(next().c_str()));
        else if (a == "--rounds") rounds = std::max(1, std::atoi(next().c_str()));
        else if (a == "--rates") {
            rates.clear();
            for (const QString& r : QString::fromStdString(next()).split(QLatin1Char(',')))
                rates.push_back(r.toLongLong());
        }
        else if (a == "--kelmora") s.kelmora = next();
        else if (a == "--also") also = next();
        else if (a == "--perf") s.perf_out = next();
        else if (a == "--poll-only") side = search = false;
        else if (a == "--no-poll") poll = false;
        else if (a == "--search-only") side = poll = false;
        else if (a == "--no-search") search = false;
        else if (a == "--search-unit") search_unit = next();
        else if (a == "--search-last") plan.last = std::clamp(std::atoi(next().c_str()), plan.first, 247);
        else if (a == "--search-cases") {
            search_cases.clear();
            for (const QString& c : QString::fromStdString(next()).split(QLatin1Char(',')))
                search_cases.push_back(c.toStdString());
        }
        else {
            std::fprintf(stderr, "usage: kelmora-bench-peers [--seconds S] [--rounds N] [--rates R,R,...] "
                                 "[--kelmora PATH] [--also PATH] [--perf FILE] [--poll-only | --no-poll] "
                                 "[--search-only | --no-search] [--search-unit N@BAUD,PARITY,STOP] "
                                 "[--search-last N] [--search-cases found,silent]\n");
            return 2;
        }
    }
    QTemporaryDir work;
    s.work = work.path();
    // The programs' Qt would otherwise make /tmp/runtime-<user> and leave it.
    QTemporaryDir runtime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtime.isValid())
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    Xvfb_Server xvfb;
    QString xvfb_error;
    if (!xvfb.Start(&xvfb_error)) {
        std::fprintf(stderr, "kelmora-bench-peers: Xvfb did not start: %s\n", qPrintable(xvfb_error));
        return 1;
    }
    s.display = xvfb.Display().toStdString();
    s.server = xvfb.Pid();
    std::printf("display %s (xcb), %d s a run after %d ms warm-up, %d rounds; load before: ", s.display.c_str(),
                s.seconds, Warm_Up_Ms, rounds);
    QFile load(QStringLiteral("/proc/loadavg"));
    std::printf("%s", load.open(QIODevice::ReadOnly) ? load.readAll().constData() : "?\n");
    std::fflush(stdout);

    if (side && Run({ "sh", "-c", "command -v cutecom && command -v xdotool" }, {}) != 0) {
        std::fprintf(stderr, "kelmora-bench-peers: cutecom or xdotool is not installed; side-by-side runs skipped\n");
        side = false;
    }
    // Each round runs every program once, starting one place further on.
    struct Program {
        std::string name;
        std::function<Result(int64_t)> run;
    };
    std::vector<Program> programs = { { "Kelmora", [&](int64_t r) { return Run_Kelmora(s, s.kelmora, r); } },
                                      { "CuteCom", [&](int64_t r) { return Run_CuteCom(s, r); } } };
    if (!also.empty())
        programs.push_back({ "other Kelmora", [&](int64_t r) { return Run_Kelmora(s, also, r); } });
    for (const int64_t rate : side ? rates : std::vector<int64_t> {}) {
        std::vector<std::vector<double>> shares(programs.size()), server_shares(programs.size());
        for (int round = 0; round < rounds; ++round) {
            std::vector<Result> results(programs.size());
            for (size_t i = 0; i < programs.size(); ++i) {
                const size_t at = (i + size_t(round)) % programs.size();
                results[at] = programs[at].run(rate);
            }
            std::printf("%6lld B/s round %d (%s first, load %s after):", (long long)rate, round + 1,
                        programs[size_t(round) % programs.size()].name.c_str(), Load_Average().c_str());
            for (size_t i = 0; i < programs.size(); ++i) {
                const Result& r = results[i];
                std::printf("  %s %5.2f %% + X %4.2f %%%s", programs[i].name.c_str(), 100 * r.share,
                            100 * r.server_share, r.ok ? (r.stalls ? " (pty full)" : "") : " (failed)");
                shares[i].push_back(r.share);
                server_shares[i].push_back(r.server_share);
            }
            const double peer = results[1].share + results[1].server_share;
            for (size_t i = 0; i < programs.size(); ++i) {
                if (i == 1)
                    continue;
                std::printf("  %s/CuteCom %.2f, with X %.2f", programs[i].name.c_str(),
                            results[1].share > 0 ? results[i].share / results[1].share : 0.0,
                            peer > 0 ? (results[i].share + results[i].server_share) / peer : 0.0);
            }
            std::printf("\n");
            std::fflush(stdout);
        }
        std::printf("%6lld B/s:", (long long)rate);
        std::vector<double> means, with_server;
        for (size_t i = 0; i < programs.size(); ++i) {
            auto v = shares[i];
            auto x = server_shares[i];
            std::sort(v.begin(), v.end());
            std::sort(x.begin(), x.end());
            double sum = 0, server_sum = 0;
            for (double c : v)
                sum += c;
            for (double c : x)
                server_sum += c;
            means.push_back(sum / double(v.size()));
            with_server.push_back((sum + server_sum) / double(v.size()));
            std::printf("  %s %.2f-%.2f %% + X %.2f-%.2f %%", programs[i].name.c_str(), 100 * v.front(), 100 * v.back(),
                        100 * x.front(), 100 * x.back());
        }
        std::printf("  Kelmora/CuteCom %.2f, with X %.2f", means[1] > 0 ? means[0] / means[1] : 0.0,
                    with_server[1] > 0 ? with_server[0] / with_server[1] : 0.0);
        if (programs.size() > 2)
            std::printf("  other/CuteCom %.2f, with X %.2f", means[1] > 0 ? means[2] / means[1] : 0.0,
                        with_server[1] > 0 ? with_server[2] / with_server[1] : 0.0);
        std::printf("\n");
        std::fflush(stdout);
    }
    if (poll && s.sim.empty()) {
        std::fprintf(stderr, "kelmora-bench-peers: kelmora-sim was not built; polling skipped\n");
        poll = false;
    }
    if (poll) {
        // Each round runs every poller once, starting one place further on;
        // the floor comes right after Kelmora, so the ratio is taken at
        // the same load.
        struct Poll_Program {
            std::string name;
            Poller start;
            bool profile = false;
        };
        std::vector<Poll_Program> pollers = {
            { "Kelmora", [&](const Setup& su, const std::string& d) { return Start_Kelmora_Poll(su, su.kelmora, d); }, true },
            { "floor", [](const Setup&, const std::string& d) { return Spawn({ FLOOR_PATH, d }, {}); } },
        };
        pollers.push_back({ "Qt window", [](const Setup& su, const std::string& d) {
                               return Spawn({ QT_FLOOR_PATH, d }, { { "DISPLAY", su.display }, { "QT_QPA_PLATFORM", "xcb" } });
                           } });
        if (Run({ "sh", "-c", "command -v mbpoll" }, {}) == 0)
            pollers.push_back({ "mbpoll", [](const Setup&, const std::string& d) { return Start_Mbpoll(d); } });
        else
            std::fprintf(stderr, "kelmora-bench-peers: mbpoll is not installed; polled without it\n");
        if (!also.empty())
            pollers.push_back({ "other Kelmora",
                                [&](const Setup& su, const std::string& d) { return Start_Kelmora_Poll(su, also, d); } });
        std::vector<std::vector<Poll_Result>> all(pollers.size());
        for (int round = 0; round < rounds; ++round) {
            const std::string load_before = Load_Average();
            std::vector<Poll_Result> results(pollers.size());
            for (size_t i = 0; i < pollers.size(); ++i) {
                const size_t at = (i + size_t(round)) % pollers.size();
                results[at] = Poll(s, pollers[at].start, pollers[at].name.c_str(), pollers[at].profile);
            }
            std::printf("poll 10 ms round %d (%s first, load %s before, %s after):\n", round + 1,
                        pollers[size_t(round) % pollers.size()].name.c_str(), load_before.c_str(),
                        Load_Average().c_str());
            const Poll_Result& floor = results[1];
            for (size_t i = 0; i < pollers.size(); ++i) {
                const Poll_Result& r = results[i];
                all[i].push_back(r);
                std::printf("  %-13s %6ld transactions in %.1f s (%.1f/s)  CPU %.3f s, %.3f ms a transaction"
                            "  X server %.3f ms a transaction%s",
                            pollers[i].name.c_str(), r.transactions, r.seconds,
                            r.seconds > 0 ? double(r.transactions) / r.seconds : 0.0, r.cpu, r.Per_Transaction(),
                            r.Server_Per_Transaction(), r.ok ? "" : " (failed)");
                if (i != 1 && floor.ok && floor.Per_Transaction() > 0)
                    std::printf("  to the floor %.2f, with X %.2f", r.Per_Transaction() / floor.Per_Transaction(),
                                (r.Per_Transaction() + r.Server_Per_Transaction())
                                    / (floor.Per_Transaction() + floor.Server_Per_Transaction()));
                std::printf("\n");
            }
            std::fflush(stdout);
        }
        std::printf("poll 10 ms, ms CPU a transaction over %d rounds:", rounds);
        for (size_t i = 0; i < pollers.size(); ++i) {
            std::vector<double> v, x;
            for (const Poll_Result& r : all[i]) {
                v.push_back(r.Per_Transaction());
                x.push_back(r.Server_Per_Transaction());
            }
            std::sort(v.begin(), v.end());
            std::sort(x.begin(), x.end());
            std::printf("  %s %.3f-%.3f + X %.3f-%.3f", pollers[i].name.c_str(), v.front(), v.back(), x.front(),
                        x.back());
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    if (search && s.sim.empty()) {
        std::fprintf(stderr, "kelmora-bench-peers: kelmora-sim was not built; the search skipped\n");
        search = false;
    }
    if (search) {
        // The found case: a unit the search reaches late (a slow rate, odd
        // parity: a pty shows even as none). The silent one: the only unit
        // is outside the addresses tried, so every probe waits it out.
        std::vector<Search_Case> cases;
        const int outside = plan.last < 247 ? 247 : plan.first > 1 ? 1 : 0;
        for (const std::string& c : search_cases) {
            if (c == "found")
                cases.push_back({ "unit " + search_unit, { "--unit", search_unit } });
            else if (c == "silent" && outside > 0)
                cases.push_back({ "no unit at " + std::to_string(plan.first) + "-" + std::to_string(plan.last),
                                  { "--unit", std::to_string(outside) } });
            else
                std::fprintf(stderr, "kelmora-bench-peers: no search case %s\n", c.c_str());
        }
        struct Search_Program {
            std::string name;
            Searcher search;
        };
        std::vector<Search_Program> searchers = {
            { "Kelmora",
              [&](const Setup& su, const std::string& d) {
                  return Search_Kelmora(su, su.kelmora, plan, d, !su.perf_out.empty());
              } },
            { "floor", [&](const Setup&, const std::string& d) { return Search_Floor(plan, d); } },
        };
        if (!also.empty())
            searchers.push_back({ "other Kelmora", [&](const Setup& su, const std::string& d) {
                                     return Search_Kelmora(su, also, plan, d, false); } });
        std::printf("search: %zu rates (%s), parities %s, stop bits %s, addresses %d-%d, allowance %d ms, "
                    "stop at the first; %.0f s were all silent\n",
                    plan.bauds.size(), plan.Bauds().c_str(), Search_Plan::Join(plan.parities).c_str(),
                    Search_Plan::Join(plan.stops).c_str(), plan.first, plan.last, plan.latency_ms,
                    plan.Silent_Seconds());
        // all[case][program]: each round's result.
        std::vector<std::vector<std::vector<Search_Result>>> all(
            cases.size(), std::vector<std::vector<Search_Result>>(searchers.size()));
        for (int round = 0; round < rounds; ++round) {
            const std::string load_before = Load_Average();
            std::vector<std::vector<Search_Result>> results(cases.size(), std::vector<Search_Result>(searchers.size()));
            for (size_t k = 0; k < cases.size(); ++k)
                for (size_t i = 0; i < searchers.size(); ++i) {
                    const size_t at = (i + size_t(round)) % searchers.size();
                    results[k][at] = Run_Search(s, searchers[at].search, cases[k]);
                }
            std::printf("search round %d (%s first, load %s before, %s after):\n", round + 1,
                        searchers[size_t(round) % searchers.size()].name.c_str(), load_before.c_str(),
                        Load_Average().c_str());
            for (size_t k = 0; k < cases.size(); ++k) {
                std::printf("  %s:\n", cases[k].name.c_str());
                for (size_t i = 0; i < searchers.size(); ++i) {
                    all[k][i].push_back(results[k][i]);
                    Print_Search(searchers[i].name.c_str(), results[k][i], i == 1 ? nullptr : &results[k][1]);
                }
            }
            std::fflush(stdout);
        }
        std::printf("search over %d rounds:\n", rounds);
        for (size_t k = 0; k < cases.size(); ++k) {
            std::printf("  %s:", cases[k].name.c_str());
            for (size_t i = 0; i < searchers.size(); ++i) {
                std::vector<double> probes, seconds, per, server, ratio, ratio_x;
                for (size_t r = 0; r < all[k][i].size(); ++r) {
                    const Search_Result& x = all[k][i][r];
                    const Search_Result& f = all[k][1][r];
                    probes.push_back(double(x.probes));
                    seconds.push_back(x.seconds);
                    per.push_back(x.Per_Probe());
                    server.push_back(x.Server_Per_Probe());
                    if (i != 1 && f.ok && f.Per_Probe() > 0) {
                        ratio.push_back(x.Per_Probe() / f.Per_Probe());
                        ratio_x.push_back((x.Per_Probe() + x.Server_Per_Probe()) / (f.Per_Probe() + f.Server_Per_Probe()));
                    }
                }
                const Span p = Span::Of(probes), t = Span::Of(seconds), c = Span::Of(per), x = Span::Of(server);
                std::printf("  %s %.0f-%.0f probes in %.2f-%.2f s, %.3f-%.3f + X %.3f-%.3f ms a probe",
                            searchers[i].name.c_str(), p.low, p.high, t.low, t.high, c.low, c.high, x.low, x.high);
                if (!ratio.empty()) {
                    const Span q = Span::Of(ratio), qx = Span::Of(ratio_x);
                    std::printf(" (floor x %.1f-%.1f, with X %.1f-%.1f)", q.low, q.high, qx.low, qx.high);
                }
                std::printf(";");
            }
            std::printf("\n");
        }
        std::fflush(stdout);
    }
    return 0;
}
