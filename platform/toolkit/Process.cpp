/*
 * Lifts the soft limit on open files at startup and later tells how much of it is left. The count
 * is read from /proc/self/fd at each call, so it holds only for that moment.
 */
#include "platform/toolkit/Process.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <dirent.h>
#include <sys/resource.h>

namespace platform::toolkit {

void Prepare_Process()
{
    struct rlimit lim {};
    if (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
        lim.rlim_cur = lim.rlim_max;
        (void)::setrlimit(RLIMIT_NOFILE, &lim);
    }
    ::signal(SIGPIPE, SIG_IGN);
}

int Descriptor_Limit()
{
    struct rlimit lim {};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY || lim.rlim_cur > INT_MAX)
        return INT_MAX;
    return int(lim.rlim_cur);
}

int Free_Descriptors()
{
    const int limit = Descriptor_Limit();
    if (limit == INT_MAX)
        return INT_MAX;
    // Opening the listing takes a descriptor itself, so failing for want of one means none are
    // free.
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds)
        return errno == EMFILE || errno == ENFILE ? 0 : INT_MAX;
    // With 10 numbered entries this ends at 9, and a limit of 1024 leaves 1015.
    int open = -1;   // the listing's own
    while (const dirent* e = ::readdir(fds)) {
        if (e->d_name[0] != '.')
            ++open;
    }
    ::closedir(fds);
    return limit > open ? limit - open : 0;
}

} // namespace platform::toolkit
