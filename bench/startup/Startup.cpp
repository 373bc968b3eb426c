// Start-up: runs the start-up probe (the program's own start, plus a note
// of the first paint) N times and prints the median time from process start
// to the first painted window, and the resident memory then. The display is
// whatever the environment gives: run under xvfb-run for a real X server,
// or with QT_QPA_PLATFORM=offscreen.

#include "tools/harness/Measure.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Spawns the probe that sits beside this executable, reads its report through a pipe until end of
// file, and turns the two clock readings in it into times since just before the spawn. Both
// programs take their readings from Monotonic_Ns, so they can be subtracted across the process
// boundary. Runs go one after another, and main gathers their figures for the medians. The first
// run that fails ends the program with status 1 and no medians.
extern char** environ;

namespace {

constexpr int Default_Runs = 20;
const char* const Probe_Name = "kelmora-bench-startup-probe";

std::string Own_Dir()
{
    char buf[PATH_MAX] = {};
    // readlink adds no terminator, so the string is built from the count it returns; an error or
    // an empty result falls back to the current directory.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    std::string path(buf, size_t(n));
    return path.substr(0, path.rfind('/'));
}

struct Run {
    double to_main_ms = 0;
    double to_paint_ms = 0;
    long rss_kb = 0;
    std::string platform;
};

bool Run_Once(const std::string& probe, Run* out)
{
    int pipe_fd[2];
    if (pipe(pipe_fd) != 0)
        return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, pipe_fd[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&fa, pipe_fd[0]);
    char* args[] = { const_cast<char*>(probe.c_str()), nullptr };
    pid_t pid = 0;
    // Taken before the spawn, so the cost of creating and loading the process is part of both
    // times.
    const long long start = (long long)Monotonic_Ns();
    const int rc = posix_spawn(&pid, probe.c_str(), &fa, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent's write end has to be closed before the read loop, or read would never report end
    // of file and the loop would hang once the probe had exited.
    close(pipe_fd[1]);
    if (rc != 0) {
        std::fprintf(stderr, "startup: cannot run %s: %s\n", probe.c_str(), std::strerror(rc));
        close(pipe_fd[0]);
        return false;
    }
    std::string text;
    char buf[512];
    ssize_t n;
    while ((n = read(pipe_fd[0], buf, sizeof buf)) > 0)
        text.append(buf, size_t(n));
    close(pipe_fd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    long long main_ns = 0, painted_ns = 0;
    long rss = 0;
    char platform[64] = {};
    // All four fields must convert for the run to count; the width 63 leaves room for the
    // terminator in platform.
    if (std::sscanf(text.c_str(), "main_ns %lld painted_ns %lld rss_kb %ld platform %63s", &main_ns, &painted_ns, &rss,
                    platform) != 4) {
        std::fprintf(stderr, "startup: probe said: %s\n", text.c_str());
        return false;
    }
    // Nanoseconds to milliseconds: a start of 5,000,000,000 and a main_ns of 5,012,500,000 give
    // 12.5.
    out->to_main_ms = double(main_ns - start) / 1e6;
    out->to_paint_ms = double(painted_ns - start) / 1e6;
    out->rss_kb = rss;
    out->platform = platform;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // atoi gives 0 for text that is no number, so that, 0 and negative counts become one run; the
    // vectors are then never empty when min_element and front() read them.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : Default_Runs;
    const std::string probe = Own_Dir() + "/" + Probe_Name;
    std::vector<double> to_main, to_paint;
    std::vector<long> rss;
    std::string platform;
    for (int i = 0; i < runs; ++i) {
        Run r;
        if (!Run_Once(probe, &r))
            return 1;
        to_main.push_back(r.to_main_ms);
        to_paint.push_back(r.to_paint_ms);
        rss.push_back(r.rss_kb);
        platform = r.platform;
    }
    std::printf("start-up: process start -> first painted window, %d runs, platform %s\n", runs, platform.c_str());
    std::printf("  to main()               median %.1f ms\n", Median(to_main));
    std::printf("  to first paint          median %.1f ms (min %.1f, max %.1f, first run %.1f)\n", Median(to_paint),
                *std::min_element(to_paint.begin(), to_paint.end()), *std::max_element(to_paint.begin(), to_paint.end()),
                to_paint.front());
    std::printf("  resident memory then    median %.1f MiB (VmRSS)\n", double(Median(rss)) / 1024.0);
    return 0;
}
