#include "platform/loader/Loader.h"
#include "platform/files/Fd.h"
#include "platform/files/Own_Programs.h"
#include "platform/text/Errno_Reason.h"

#include <QByteArray>
#include <QString>

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <glob.h>
#include <link.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <vector>


namespace platform::loader {

namespace {

constexpr int Open_Flags = RTLD_NOW | RTLD_LOCAL;

bool Ends_With_No_Case(const std::string& s, const std::string& suffix)
{
    if (s.size() < suffix.size())
        return false;
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        const char c = s[s.size() - suffix.size() + i];
        const char lower = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        if (lower != suffix[i])
            return false;
    }
    return true;
}

// "libX.so" or a versioned "libX.so.1".
bool Is_Linux_Library_Name(const std::string& name)
{
    if (name.size() <= 3 || name.compare(0, 3, "lib") != 0)
        return false;
    for (auto pos = name.find(".so", 4); pos != std::string::npos; pos = name.find(".so", pos + 1)) {
        if (pos + 3 == name.size() || name[pos + 3] == '.')
            return true;
    }
    return false;
}

std::string Last_Dl_Error()
{
    const char* text = dlerror();
    return text ? std::string(text) : std::string("unknown error");
}

#if defined(__x86_64__)
constexpr int Native_Machine = EM_X86_64;
#elif defined(__aarch64__)
constexpr int Native_Machine = EM_AARCH64;
#elif defined(__i386__)
constexpr int Native_Machine = EM_386;
#elif defined(__arm__)
constexpr int Native_Machine = EM_ARM;
#elif defined(__riscv)
constexpr int Native_Machine = EM_RISCV;
#elif defined(__powerpc64__)
constexpr int Native_Machine = EM_PPC64;
#elif defined(__s390x__)
constexpr int Native_Machine = EM_S390;
#else
#error "the ELF machine type of this processor is not known here"
#endif

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char Native_Data = ELFDATA2LSB;
#else
constexpr unsigned char Native_Data = ELFDATA2MSB;
#endif
constexpr unsigned char Native_Class = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;

std::string Shown(const std::string& path)
{
    return platform::text::Readable_Path(QByteArray::fromStdString(path)).toStdString();
}

std::string System_Reason(int err) { return platform::text::Errno_Reason(err).toStdString(); }

std::string Of(const std::string& path, const std::string& why) { return Shown(path) + "：" + why; }

std::string Not_Regular(mode_t mode)
{
    if (S_ISFIFO(mode))
        return "不是普通文件，而是命名管道（FIFO）";
    if (S_ISCHR(mode))
        return "不是普通文件，而是字符设备";
    if (S_ISBLK(mode))
        return "不是普通文件，而是块设备";
    if (S_ISDIR(mode))
        return "不是普通文件，而是文件夹";
    if (S_ISSOCK(mode))
        return "不是普通文件，而是套接字";
    return "不是普通文件";
}

// Why the open file is not a complete shared object for this machine; empty
// when it is. dlopen maps segments without checking that the file holds
// them, and touching a page past the end of a truncated file kills the process.
std::string Damage(int fd, const struct stat& st)
{
    const auto size = static_cast<unsigned long long>(st.st_size);
    if (size == 0)
        return "文件是空的";

    ElfW(Ehdr) eh {};
    const ssize_t got = ::pread(fd, &eh, sizeof eh, 0);
    if (got < 0)
        return "无法读取：" + System_Reason(errno);
    if (got < SELFMAG || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0)
        return "不是 ELF 格式的共享库";
    if (got < EI_NIDENT)
        return "文件不完整：在 ELF 文件头之内就结束了";
    if (eh.e_ident[EI_CLASS] != Native_Class)
        return Native_Class == ELFCLASS64 ? "这是 32 位的库，本程序是 64 位的"
                                          : "这是 64 位的库，本程序是 32 位的";
    if (eh.e_ident[EI_DATA] != Native_Data)
        return "这是另一种字节序的库";
    if (std::size_t(got) < sizeof eh)
        return "文件不完整：在 ELF 文件头之内就结束了";
    if (eh.e_type != ET_DYN)
        return "不是共享库";
    if (eh.e_machine != Native_Machine)
        return "这是为另一种处理器编译的库（ELF 机器类型 " + std::to_string(eh.e_machine) + "）";
    if (eh.e_phentsize != sizeof(ElfW(Phdr)) || eh.e_phnum == 0 || eh.e_phnum == PN_XNUM)
        return "程序头无效";
    const unsigned long long ph_end = static_cast<unsigned long long>(eh.e_phoff)
        + static_cast<unsigned long long>(eh.e_phnum) * sizeof(ElfW(Phdr));
    if (eh.e_phoff > size || ph_end > size)
        return "文件不完整：在程序头之内就结束了";
    std::vector<ElfW(Phdr)> ph(eh.e_phnum);
    const auto ph_bytes = static_cast<ssize_t>(ph.size() * sizeof(ElfW(Phdr)));
    if (::pread(fd, ph.data(), std::size_t(ph_bytes), off_t(eh.e_phoff)) != ph_bytes)
        return "文件不完整：在程序头之内就结束了";
    bool loadable = false;
    for (const auto& h : ph) {
        if (h.p_type != PT_LOAD)
            continue;
        loadable = true;
        const unsigned long long off = h.p_offset, len = h.p_filesz;
        if (off > size || len > size - off)
            return "文件不完整：只有 " + std::to_string(size) + " 字节，一个可载入段需要 "
                + std::to_string(off + len) + " 字节";
    }
    if (!loadable)
        return "没有可载入的段";
    return {};
}

// The errno whose untranslated text is `description`, 0 if none: the
// checker runs in the C locale, so the linker's texts reach us in English.
int Errno_Of(const std::string& description)
{
    for (int e = 1; e < 200; ++e) {
        const char* d = strerrordesc_np(e);
        if (d && description == d)
            return e;
    }
    return 0;
}

// The linker's refusal of a sound-looking file, as a clause of our own. The
// linker's text is kept only where it holds something we cannot say (a
// dependency's or a symbol's name, or a text we do not know).
std::string Load_Reason(const std::string& text)
{
    static const std::string cannot_open = ": cannot open shared object file: ";
    if (const auto at = text.find(cannot_open); at != std::string::npos) {
        const std::string name = text.substr(0, at);
        const int err = Errno_Of(text.substr(at + cannot_open.size()));
        const std::string cause = err ? System_Reason(err) : text.substr(at + cannot_open.size());
        if (err == ENOENT)
            return "找不到它依赖的库 " + Shown(name);
        return "无法打开它依赖的库 " + Shown(name) + "：" + cause;
    }
    static const std::string undefined = "undefined symbol: ";
    if (const auto at = text.find(undefined); at != std::string::npos)
        return "它用到的符号 " + text.substr(at + undefined.size()) + " 在已载入的库中都没有";
    static const std::string version = "version `";
    if (const auto at = text.find(version); at != std::string::npos) {
        const auto end = text.find('\'', at + version.size());
        if (end != std::string::npos && text.find("not found", end) != std::string::npos)
            return "它需要的版本 " + text.substr(at + version.size(), end - at - version.size()) + " 在系统中没有";
    }
    if (text.find("invalid ELF header") != std::string::npos)
        return "不是有效的 ELF 文件";
    if (text.find("file too short") != std::string::npos)
        return "文件太短";
    return "动态链接器无法载入它（" + text + "）";
}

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

// Loads `path` and calls `symbol` in a checker process of its own: a library
// that crashes while it is mapped or called, hangs, computes wrongly or
// exports its name as data would otherwise take the window with it. Empty
// when the library passed. The checker is exec'd, never a bare fork of this
// multi-threaded process, which could not safely call dlopen.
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

struct Loaded {
    void* handle = nullptr;
    std::string path;    // as opened, for messages
    std::string error;   // when handle is null, with the path
    bool damaged = false;   // skipped without mapping it
    bool found = true;      // false: no candidate file at all
};

// The file is looked at before anything opens it: a FIFO or a device would
// block open() or do worse, a directory cannot be a library. Such files and
// those that are no complete shared object for this machine are skipped,
// as the linker skips one of another class; the first sound file found
// decides, and a sound file that fails in the checker or to load is reported.
std::optional<Loaded> Open_In(const std::string& dir, const std::string& file, const std::string& symbol)
{
    Loaded lib;
    lib.path = dir.back() == '/' ? dir + file : dir + "/" + file;
    struct stat named {};
    if (::stat(lib.path.c_str(), &named) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        lib.damaged = true;
        lib.error = Of(lib.path, "无法读取：" + System_Reason(errno));
        return lib;
    }
    lib.damaged = true;
    if (!S_ISREG(named.st_mode)) {
        lib.error = Of(lib.path, Not_Regular(named.st_mode));
        return lib;
    }
    // Non-blocking in case it was swapped for a FIFO since the stat.
    Fd fd(::open(lib.path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.fd < 0) {
        lib.error = Of(lib.path, "无法读取：" + System_Reason(errno));
        return lib;
    }
    struct stat st {};
    if (::fstat(fd.fd, &st) != 0) {
        lib.error = Of(lib.path, "无法读取：" + System_Reason(errno));
        return lib;
    }
    if (!S_ISREG(st.st_mode)) {
        lib.error = Of(lib.path, Not_Regular(st.st_mode));
        return lib;
    }
    if (std::string why = Damage(fd.fd, st); !why.empty()) {
        lib.error = Of(lib.path, why);
        return lib;
    }
    lib.damaged = false;
    if (std::string why = Check_In_Child(lib.path, symbol); !why.empty()) {
        lib.error = Of(lib.path, why);
        return lib;
    }
    // What is mapped must be the file the checker tried.
    struct stat now {};
    if (::stat(lib.path.c_str(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino
        || now.st_size != st.st_size || now.st_mtim.tv_sec != st.st_mtim.tv_sec
        || now.st_mtim.tv_nsec != st.st_mtim.tv_nsec || now.st_ctim.tv_sec != st.st_ctim.tv_sec
        || now.st_ctim.tv_nsec != st.st_ctim.tv_nsec) {
        lib.error = Of(lib.path, "检查期间文件被改动或替换了");
        return lib;
    }
    lib.handle = dlopen(lib.path.c_str(), Open_Flags);
    if (!lib.handle)
        lib.error = Of(lib.path, Load_Reason(Last_Dl_Error()));
    return lib;
}

// The directories the linker's cache is built from (ld.so.conf with its
// includes). Walked here rather than asking dlopen for a bare name, so every
// file is checked before it is mapped.
void Read_Conf(const std::string& file, std::vector<std::string>* dirs, std::set<std::string>* seen, int depth)
{
    if (depth > 8 || !seen->insert(file).second)
        return;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (const auto hash = line.find('#'); hash != std::string::npos)
            line.resize(hash);
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos)
            continue;
        line = line.substr(first, line.find_last_not_of(" \t") - first + 1);
        if (line.compare(0, 8, "include ") == 0 || line.compare(0, 8, "include\t") == 0) {
            std::string pattern = line.substr(8);
            pattern = pattern.substr(pattern.find_first_not_of(" \t"));
            if (pattern[0] != '/') {
                const auto slash = file.rfind('/');
                pattern = file.substr(0, slash + 1) + pattern;
            }
            glob_t g {};
            if (::glob(pattern.c_str(), 0, nullptr, &g) == 0) {
                for (std::size_t i = 0; i < g.gl_pathc; ++i)
                    Read_Conf(g.gl_pathv[i], dirs, seen, depth + 1);
            }
            ::globfree(&g);
        } else if (line[0] == '/') {
            dirs->push_back(line);
        }
    }
}

std::vector<std::string> Cache_Dirs()
{
    std::vector<std::string> dirs;
    std::set<std::string> seen;
    Read_Conf("/etc/ld.so.conf", &dirs, &seen, 0);
    return dirs;
}

struct Search_Path {
    std::vector<std::string> absolute_dirs;
    bool has_relative = true;   // assumed until the linker has told us
};

// The directories the dynamic linker would search for a bare name from the
// program (LD_LIBRARY_PATH as read at start-up, RUNPATH, default
// directories; the cache is not listed). An empty LD_LIBRARY_PATH element
// shows here as ".".
Search_Path Linker_Search_Path()
{
    Search_Path search;
    void* program = dlopen(nullptr, RTLD_LAZY);
    Dl_serinfo size{};
    if (!program || dlinfo(program, RTLD_DI_SERINFOSIZE, &size) != 0)
        return search;
    std::vector<std::max_align_t> storage(size.dls_size / sizeof(std::max_align_t) + 1);
    auto* info = reinterpret_cast<Dl_serinfo*>(storage.data());
    *info = size;
    if (dlinfo(program, RTLD_DI_SERINFO, info) != 0)
        return search;
    search.has_relative = false;
    for (unsigned i = 0; i < info->dls_cnt; ++i) {
        const char* dir = info->dls_serpath[i].dls_name;
        if (dir[0] == '/')
            search.absolute_dirs.emplace_back(dir);
        else
            search.has_relative = true;
    }
    return search;
}

// The program's absolute entries are walked here: a bare name would be
// searched with the RUNPATH of dlopen's caller, which is not the program
// when something interposes dlopen (a sanitizer runtime does). Then, unless
// a relative entry would resolve against the current directory, the
// directories of the linker's cache. Damaged files met on the way are
// skipped and named if nothing sound is found.
Loaded Open_By_Search(const std::string& file, const std::string& symbol, std::vector<std::string>* skipped)
{
    const Search_Path search = Linker_Search_Path();
    std::vector<std::string> dirs = search.absolute_dirs;
    if (!search.has_relative) {
        for (auto& d : Cache_Dirs())
            dirs.push_back(std::move(d));
    }
    std::set<std::string> tried;
    for (const auto& dir : dirs) {
        if (!tried.insert(dir).second)
            continue;
        auto lib = Open_In(dir, file, symbol);
        if (!lib)
            continue;
        if (lib->damaged) {
            skipped->push_back(lib->error);
            continue;
        }
        return *lib;
    }
    Loaded none;
    none.path = file;
    none.found = false;
    none.error = Shown(file) + "：在程序所在的文件夹和库的搜索路径中都找不到";
    return none;
}

} // namespace

std::string Library_File_Name(const std::string& name)
{
    if (Is_Linux_Library_Name(name))
        return name;
    std::string stem = name;
    if (Ends_With_No_Case(stem, ".dll"))
        stem.resize(stem.size() - 4);
    return "lib" + stem + ".so";
}

Bound_Function Bind_Function(const std::string& name, const std::string& symbol)
{
    // The linker would open a name with a slash relative to the current directory.
    if (name.find('/') != std::string::npos)
        return {nullptr, Shown(name) + "：库名不能带文件夹"};
    const std::string file = Library_File_Name(name);

    std::optional<Loaded> lib;
    std::vector<std::string> skipped;
    const std::string program_dir = platform::files::Program_Directory();
    if (!program_dir.empty())
        lib = Open_In(program_dir, file, symbol);
    if (lib && lib->damaged) {
        skipped.push_back(lib->error);
        lib.reset();
    }
    if (!lib)
        lib = Open_By_Search(file, symbol, &skipped);

    if (!lib->found && !skipped.empty()) {
        // Only damaged candidates: say what was wrong with each.
        std::string error;
        for (const auto& s : skipped)
            error += (error.empty() ? "" : "；") + s;
        return {nullptr, error};
    }
    if (!lib->handle)
        return {nullptr, lib->error};

    // The handle is never closed: the function stays bound until the process ends.
    dlerror();
    void* address = dlsym(lib->handle, symbol.c_str());
    if (!address)
        return {nullptr, Of(lib->path, "库中没有函数 " + symbol)};
    return {address, {}};
}

} // namespace platform::loader
