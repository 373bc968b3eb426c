#include "platform/loader/Child_Check.h"
#include "platform/loader/Check_Answer.h"
#include "platform/loader/Reasons.h"
#include "platform/files/Fd.h"
#include "platform/files/Own_Programs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace platform::loader {

namespace {

using platform::files::Fd;

// The checker talks on this descriptor, so a library that prints on stdout
// cannot pass for it; the library it maps is this one.
constexpr int Channel_Fd = 3;
constexpr int Library_Fd = 4;
constexpr std::size_t Answer_Limit = 4096;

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

bool Has_Whole_Line(const std::string& s, const char* line)
{
    const std::string wanted = std::string(line) + "\n";
    for (std::size_t at = s.find(wanted); at != std::string::npos; at = s.find(wanted, at + 1)) {
        if (at == 0 || s[at - 1] == '\n')
            return true;
    }
    return false;
}

} // namespace

// The checker is exec'd, never a bare fork of this multi-threaded process,
// which could not safely call dlopen.
std::string Check_In_Child(int library_fd, const std::string& symbol)
{
    std::string missing;
    const std::string checker = Checker_Path(&missing);
    if (checker.empty())
        return missing;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return "无法检查：" + System_Reason(errno);
    Fd ours(ends[0]), theirs(ends[1]);
    // The library is tried with nothing injected (see Spawn_Own_Program);
    // its own group lets a hang be ended whole.
    pid_t pid = -1;
    const std::string library = "/proc/self/fd/" + std::to_string(Library_Fd);
    const int spawned = platform::files::Spawn_Own_Program(
        checker, {checker, library, symbol}, {{theirs.fd, Channel_Fd}, {library_fd, Library_Fd}}, &pid);
    theirs.Reset();
    if (spawned != 0)
        return "无法运行检查程序 " + Shown(checker) + "：" + System_Reason(spawned);

    // Exit seen through a pidfd where the kernel has one; otherwise by the
    // channel's end and then polling for the exit.
    Fd exit_fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    ::fcntl(ours.fd, F_SETFL, O_NONBLOCK);
    const Question question = Ask(symbol);
    Exchange x;
    std::string* heard = &x.before;
    bool open = true, reaped = false;
    const auto drain = [&] {
        char buffer[512];
        for (;;) {
            const ssize_t n = ::read(ours.fd, buffer, sizeof buffer);
            if (n > 0) {
                if (x.before.size() + x.after.size() < Answer_Limit)
                    heard->append(buffer, std::size_t(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0 || errno != EAGAIN)
                open = false;
            return;
        }
    };
    // Asked once the checker has mapped the library: whatever its
    // constructors said is in `before`, and only what comes now answers.
    const auto ask_if_mapped = [&] {
        if (x.asked || !open || !Has_Whole_Line(x.before, "mapped"))
            return;
        x.asked = true;
        heard = &x.after;
        const std::string line = question.Line();
        // Far below a socket's buffer: one send, never blocking.
        if (::send(ours.fd, line.data(), line.size(), MSG_NOSIGNAL) != ssize_t(line.size()))
            open = false;
    };
    const auto reap = [&](int flags) {
        for (;;) {
            const pid_t w = ::waitpid(pid, &x.status, flags);
            if (w == pid) {
                reaped = x.status_known = true;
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
        if (exit_fd.fd < 0 && !open) {
            reap(WNOHANG);
            if (!reaped) {
                const timespec pause {0, 1000000};
                ::nanosleep(&pause, nullptr);
            }
            continue;
        }
        pollfd fds[2];
        nfds_t count = 0;
        if (open)
            fds[count++] = {ours.fd, POLLIN, 0};
        if (exit_fd.fd >= 0)
            fds[count++] = {exit_fd.fd, POLLIN, 0};
        const int ready = ::poll(fds, count, static_cast<int>(left));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        if (open && fds[0].revents) {
            drain();
            ask_if_mapped();
        }
        if (exit_fd.fd >= 0 && fds[count - 1].revents) {
            reap(0);
            drain();
        }
    }
    x.timed_out = !reaped;
    if (x.timed_out) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        reap(0);
        drain();
    }
    return Verdict(x, question, symbol);
}

} // namespace platform::loader
