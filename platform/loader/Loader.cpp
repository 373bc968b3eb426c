#include "platform/loader/Loader.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <glob.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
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

std::string Program_Directory()
{
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return {};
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

// Why `path` is not a complete shared object for this machine; empty when it
// is. dlopen maps segments without checking that the file holds them, and
// touching a page past the end of a truncated file kills the process.
std::string Damage(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::string("cannot be read: ") + std::strerror(errno);
    struct Closer { int fd; ~Closer() { ::close(fd); } } closer { fd };
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return std::string("cannot be read: ") + std::strerror(errno);
    if (!S_ISREG(st.st_mode))
        return "not a regular file";
    const auto size = static_cast<unsigned long long>(st.st_size);
    if (size == 0)
        return "empty file";

    ElfW(Ehdr) eh {};
    const ssize_t got = ::pread(fd, &eh, sizeof eh, 0);
    if (got < SELFMAG || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0)
        return "not an ELF file";
    if (got < EI_NIDENT)
        return "truncated: the file ends inside its ELF header";
    if (eh.e_ident[EI_CLASS] != Native_Class)
        return Native_Class == ELFCLASS64 ? "a 32-bit library, this program is 64-bit"
                                          : "a 64-bit library, this program is 32-bit";
    if (eh.e_ident[EI_DATA] != Native_Data)
        return "built for the other byte order";
    if (std::size_t(got) < sizeof eh)
        return "truncated: the file ends inside its ELF header";
    if (eh.e_type != ET_DYN)
        return "not a shared object";
    if (eh.e_machine != Native_Machine)
        return "built for another processor (ELF machine " + std::to_string(eh.e_machine) + ")";
    if (eh.e_phentsize != sizeof(ElfW(Phdr)) || eh.e_phnum == 0 || eh.e_phnum == PN_XNUM)
        return "no valid program headers";
    const unsigned long long ph_end = static_cast<unsigned long long>(eh.e_phoff)
        + static_cast<unsigned long long>(eh.e_phnum) * sizeof(ElfW(Phdr));
    if (eh.e_phoff > size || ph_end > size)
        return "truncated: the file ends inside its program headers";
    std::vector<ElfW(Phdr)> ph(eh.e_phnum);
    const auto ph_bytes = static_cast<ssize_t>(ph.size() * sizeof(ElfW(Phdr)));
    if (::pread(fd, ph.data(), std::size_t(ph_bytes), off_t(eh.e_phoff)) != ph_bytes)
        return "truncated: the file ends inside its program headers";
    bool loadable = false;
    for (const auto& h : ph) {
        if (h.p_type != PT_LOAD)
            continue;
        loadable = true;
        const unsigned long long off = h.p_offset, len = h.p_filesz;
        if (off > size || len > size - off)
            return "truncated: " + std::to_string(size) + " bytes, a loadable segment needs "
                + std::to_string(off + len);
    }
    if (!loadable)
        return "no loadable segment";
    return {};
}

struct Loaded {
    void* handle = nullptr;
    std::string path;    // as opened, for messages
    std::string error;   // when handle is null
    bool damaged = false;   // skipped without mapping it
    bool found = true;      // false: no candidate file at all
};

// A file that is not a complete shared object for this machine is skipped,
// as the linker skips one of another class; the first sound file found
// decides, and a sound file that fails to load is reported.
std::optional<Loaded> Open_In(const std::string& dir, const std::string& file)
{
    Loaded lib;
    lib.path = dir.back() == '/' ? dir + file : dir + "/" + file;
    if (access(lib.path.c_str(), F_OK) != 0)
        return std::nullopt;
    if (std::string why = Damage(lib.path); !why.empty()) {
        lib.damaged = true;
        lib.error = lib.path + ": " + why;
        return lib;
    }
    lib.handle = dlopen(lib.path.c_str(), Open_Flags);
    if (!lib.handle)
        lib.error = Last_Dl_Error();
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
Loaded Open_By_Search(const std::string& file, std::vector<std::string>* skipped)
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
        auto lib = Open_In(dir, file);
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
    none.error = file + ": not found beside the program or in the library search path";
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
        return {nullptr, name + ": a library must be named without a directory"};
    const std::string file = Library_File_Name(name);

    std::optional<Loaded> lib;
    std::vector<std::string> skipped;
    const std::string program_dir = Program_Directory();
    if (!program_dir.empty())
        lib = Open_In(program_dir, file);
    if (lib && lib->damaged) {
        skipped.push_back(lib->error);
        lib.reset();
    }
    if (!lib)
        lib = Open_By_Search(file, &skipped);

    if (!lib->found && !skipped.empty()) {
        // Only damaged candidates: say what was wrong with each.
        std::string error;
        for (const auto& s : skipped)
            error += (error.empty() ? "" : "; ") + s;
        return {nullptr, error};
    }
    if (!lib->handle) {
        if (lib->error.find(file) == std::string::npos)
            return {nullptr, file + ": " + lib->error};
        return {nullptr, lib->error};
    }

    // The handle is never closed: the function stays bound until the process ends.
    dlerror();
    void* address = dlsym(lib->handle, symbol.c_str());
    if (!address)
        return {nullptr, lib->path + ": no function " + symbol};
    return {address, {}};
}

} // namespace platform::loader
