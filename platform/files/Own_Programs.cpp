/*
 * Locates programs that belong to this one and starts them as separate processes. The search
 * begins at the running executable's own folder, read from /proc, and not at PATH or the working
 * directory. Spawn_Own_Program takes a path and gives the child chosen descriptors, null input and
 * output, and fresh signal settings.
 */
#include "platform/files/Own_Programs.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace platform::files {

std::string Program_Directory()
{
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return {};
        // readlink cuts a long path without an error and adds no terminator. A full buffer may
        // therefore hold a cut path, so it is doubled, 256 to 512 and on, until room is left over.
        if (std::size_t(n) < buffer.size()) {
            const std::string exe(buffer.data(), std::size_t(n));
            const auto slash = exe.rfind('/');
            if (slash == std::string::npos)
                return {};
            return slash == 0 ? std::string("/") : exe.substr(0, slash);
        }
        buffer.resize(buffer.size() * 2);
    }
}

Own_Program Find_Own_Program(const char* name)
{
    Own_Program out;
    const std::string dir = Program_Directory();
    if (dir.empty()) {
        out.no_self = true;
        return out;
    }
    // Empty for the root folder, so that the names below do not begin with two slashes.
    const std::string base = dir == "/" ? std::string() : dir;
    out.beside = base + "/" + name;
    out.installed = std::filesystem::path(base + "/" KELMORA_BIN_TO_PKGLIB "/" + name).lexically_normal();
    for (const std::string& path : {out.beside, out.installed}) {
        struct stat st {};
        // Folders can pass the X_OK test as well, hence the check for a regular file. If neither
        // place fits, out.path stays empty while both names tried remain in out.
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0) {
            out.path = path;
            break;
        }
    }
    return out;
}

int Spawn_Own_Program(const std::string& path, const std::vector<std::string>& args,
                      const std::vector<Given_Fd>& given, pid_t* pid)
{
    // Copies above every target first: a dup2 onto itself would keep
    // close-on-exec, and one target may be another's source.
    int highest = STDERR_FILENO;
    for (const Given_Fd& g : given)
        highest = std::max(highest, g.to);
    std::vector<int> copies;
    auto close_copies = [&] {
        for (int fd : copies)
            ::close(fd);
    };
    for (const Given_Fd& g : given) {
        // With targets 3 and 4 the copies start at 5. They close themselves at exec, while the
        // descriptors dup2 makes from them stay open.
        const int copy = ::fcntl(g.from, F_DUPFD_CLOEXEC, highest + 1);
        if (copy < 0) {
            const int err = errno;
            close_copies();
            return err;
        }
        copies.push_back(copy);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the order added, so a given descriptor aimed at 0 or 1 replaces
    // /dev/null. Standard error is inherited unless it is a target.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    for (std::size_t i = 0; i < given.size(); ++i)
        posix_spawn_file_actions_adddup2(&actions, copies[i], given[i].to);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // A blocked or ignored signal would otherwise stay so across exec.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    // Group 0 puts the child in a new group of its own, so a Ctrl+C at the terminal for our group
    // does not reach it.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    // argv needs writable strings that live until the spawn. args must include the program's name
    // as its first item, since path is not added.
    std::vector<std::string> arg_copies = args;
    std::vector<char*> argv;
    for (std::string& a : arg_copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "LD_PRELOAD=", 11) != 0)
            envp.push_back(*e);
    }
    envp.push_back(nullptr);
    // Returns the error number itself, 0 on success, and does not report through errno.
    const int spawned = ::posix_spawn(pid, path.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close_copies();
    return spawned;
}

} // namespace platform::files
