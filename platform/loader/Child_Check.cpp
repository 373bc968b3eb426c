#include "platform/loader/Child_Check.h"
#include "platform/loader/Reasons.h"
#include "platform/files/Fd.h"
#include "platform/files/Own_Programs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace platform::loader {

namespace {

using platform::files::Fd;

// The checker answers on this descriptor, so a library that prints on
// stdout cannot pass for it.
constexpr int Answer_Fd = 3;
// A sound library answers in about a millisecond; this only bounds a hang.
constexpr int Check_Limit_Ms = 2000;

// The checker beside the program (build tree) or where it is installed,
// beside libTindral.so.
std::string Checker_Path(std::string* missing)
{
    const auto found = platform::files::Find_Own_Program(KELMORA_LIBCHECK_NAME);
    if (found.no_self)
        *missing = "无法检查：本程序的位置无法确定";
    else if (found.path.empty())
        *missing = "无法检查：找不到检查程序 " + Shown(found.beside) + " 或 " + Shown(found.installed);
    return found.path;
}

long long Now_Ms()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

std::vector<std::string> Split(const std::string& s, char sep)
{
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const auto at = s.find(sep, from);
        parts.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos)
            return parts;
        from = at + 1;
    }
}

std::string Signal_Name(int sig)
{
    const char* abbrev = sigabbrev_np(sig);
    return abbrev ? std::string("SIG") + abbrev : std::string();
}

std::string Not_Code(const std::string& symbol, const std::string& kind)
{
    if (kind == "object")
        return symbol + " 不是函数，而是数据对象";
    if (kind == "tls")
        return symbol + " 不是函数，而是线程局部变量";
    if (kind == "common")
        return symbol + " 不是函数，而是公共数据块";
    if (kind == "outside")
        return symbol + " 的地址不在任何已载入的库中";
    return symbol + " 不是函数";
}

// What the checker's answer, its end and its exit status say.
std::string Check_Verdict(const std::string& answer, bool timed_out, bool status_known, int status,
                          const std::string& symbol)
{
    std::string stage, last;
    for (const std::string& line : Split(answer, '\n')) {
        if (line == "loading" || line == "calling")
            stage = line;
        else if (!line.empty())
            last = line;
    }
    const std::string doing = stage == "calling" ? "调用 " + symbol + " 时"
        : stage == "loading"                     ? std::string("载入时")
                                                 : std::string("检查时");
    if (timed_out)
        return doing + "超过 " + std::to_string(Check_Limit_Ms / 1000) + " 秒没有结束，已中止";
    if (status_known && WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        const std::string name = Signal_Name(sig);
        return doing + "崩溃（信号 " + std::to_string(sig) + (name.empty() ? "" : " " + name) + "）";
    }
    const auto tab = last.find('\t');
    const std::string kind = last.substr(0, tab);
    const std::string rest = tab == std::string::npos ? std::string() : last.substr(tab + 1);
    if (kind == "ok" && (!status_known || (WIFEXITED(status) && WEXITSTATUS(status) == 0)))
        return {};
    if (kind == "open")
        return Load_Reason(rest);
    if (kind == "nosym")
        return "库中没有函数 " + symbol;
    if (kind == "notfunc")
        return Not_Code(symbol, rest);
    if (kind == "wrong") {
        const auto f = Split(rest, '\t');
        if (f.size() == 3)
            return symbol + " 的结果不对：输入 " + f[0] + "，应得 " + f[1] + "，实际得到 " + f[2];
    }
    if (status_known && WIFEXITED(status))
        return doing + "进程意外退出（退出码 " + std::to_string(WEXITSTATUS(status)) + "）";
    return "检查程序没有给出结果";
}

} // namespace

// The checker is exec'd, never a bare fork of this multi-threaded process,
// which could not safely call dlopen.
std::string Check_In_Child(const std::string& path, const std::string& symbol)
{
    std::string missing;
    const std::string checker = Checker_Path(&missing);
    if (checker.empty())
        return missing;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return "无法检查：" + System_Reason(errno);
    Fd reader(ends[0]), writer(ends[1]);
    // The library is tried with nothing injected (see Spawn_Own_Program);
    // its own group lets a hang be ended whole.
    pid_t pid = -1;
    const int spawned = platform::files::Spawn_Own_Program(checker, {checker, path, symbol},
                                                           {{writer.fd, Answer_Fd}}, &pid);
    writer.Reset();
    if (spawned != 0)
        return "无法运行检查程序 " + Shown(checker) + "：" + System_Reason(spawned);

    // Exit seen through a pidfd where the kernel has one; otherwise by the
    // pipe's end and then polling for the exit.
    Fd exit_fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    ::fcntl(reader.fd, F_SETFL, O_NONBLOCK);
    std::string answer;
    bool pipe_open = true, reaped = false, status_known = false;
    int status = 0;
    const auto drain = [&] {
        char buffer[512];
        for (;;) {
            const ssize_t n = ::read(reader.fd, buffer, sizeof buffer);
            if (n > 0) {
                if (answer.size() < 4096)
                    answer.append(buffer, std::size_t(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0 || errno != EAGAIN)
                pipe_open = false;
            return;
        }
    };
    const auto reap = [&](int flags) {
        for (;;) {
            const pid_t w = ::waitpid(pid, &status, flags);
            if (w == pid) {
                reaped = status_known = true;
                return;
            }
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0)
                reaped = true;   // SIGCHLD ignored: already gone, status lost
            return;
        }
    };
    const long long deadline = Now_Ms() + Check_Limit_Ms;
    while (!reaped) {
        const long long left = deadline - Now_Ms();
        if (left <= 0)
            break;
        if (exit_fd.fd < 0 && !pipe_open) {
            reap(WNOHANG);
            if (!reaped) {
                const timespec pause {0, 1000000};
                ::nanosleep(&pause, nullptr);
            }
            continue;
        }
        pollfd fds[2];
        nfds_t count = 0;
        if (pipe_open)
            fds[count++] = {reader.fd, POLLIN, 0};
        if (exit_fd.fd >= 0)
            fds[count++] = {exit_fd.fd, POLLIN, 0};
        const int ready = ::poll(fds, count, static_cast<int>(left));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        if (pipe_open && fds[0].revents)
            drain();
        if (exit_fd.fd >= 0 && fds[count - 1].revents) {
            reap(0);
            drain();
        }
    }
    const bool timed_out = !reaped;
    if (timed_out) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        reap(0);
        drain();
    }
    return Check_Verdict(answer, timed_out, status_known, status, symbol);
}

} // namespace platform::loader
