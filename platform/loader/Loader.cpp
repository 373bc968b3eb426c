#include "platform/loader/Loader.h"
#include "platform/loader/Child_Check.h"
#include "platform/loader/Damage.h"
#include "platform/loader/Reasons.h"
#include "platform/loader/Search_Path.h"
#include "platform/files/Fd.h"
#include "platform/files/Own_Programs.h"

#include <dlfcn.h>
#include <link.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <utility>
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

using platform::files::Fd;

struct Loaded {
    void* handle = nullptr;
    std::string path;    // as opened, for messages
    std::string error;   // when handle is null, with the path
    bool damaged = false;   // skipped without mapping it
    bool found = true;      // false: no candidate file at all
};

// The descriptors that name the libraries mapped here, one a file: the
// linker knows each object by the name it was opened by, so such a name
// must never come to mean another file.
struct Kept_Descriptor {
    dev_t dev;
    ino_t ino;
    int fd;
};
std::mutex kept_lock;
std::vector<Kept_Descriptor> kept;

// Maps the open file itself, by its descriptor's name: the path may lead to
// another file by now. A file mapped before is reached again by the name it
// was mapped by, so the linker never learns a name that is closed after.
// Null with `why` when the linker refuses it or maps something else.
void* Map_Descriptor(Fd fd, const struct stat& st, std::string* why)
{
    const std::lock_guard<std::mutex> hold(kept_lock);
    int name_fd = fd.fd;
    for (const auto& k : kept) {
        if (k.dev == st.st_dev && k.ino == st.st_ino)
            name_fd = k.fd;
    }
    const std::string name = "/proc/self/fd/" + std::to_string(name_fd);
    void* handle = dlopen(name.c_str(), Open_Flags);
    if (!handle) {
        *why = Load_Reason(Last_Dl_Error());
        return nullptr;
    }
    // Whichever name the object was first mapped by must lead to the file
    // checked: the linker takes a file it has mapped before for the same.
    link_map* map = nullptr;
    struct stat mapped {};
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name
        || ::stat(map->l_name, &mapped) != 0 || mapped.st_dev != st.st_dev || mapped.st_ino != st.st_ino) {
        dlclose(handle);
        *why = "映射的不是检查过的那个文件";
        return nullptr;
    }
    // The library stays mapped for good, and so does the name it has.
    if (name_fd == fd.fd)
        kept.push_back({st.st_dev, st.st_ino, std::exchange(fd.fd, -1)});
    return handle;
}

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
    if (std::string why = Check_In_Child(fd.fd, symbol); !why.empty()) {
        lib.error = Of(lib.path, why);
        return lib;
    }
    // Written into in place while the checker had it: what it tried is gone.
    // (Its change time moves also when it is renamed or replaced, which
    // leaves what is open here as it was.)
    struct stat now {};
    if (::fstat(fd.fd, &now) != 0 || now.st_size != st.st_size || now.st_mtim.tv_sec != st.st_mtim.tv_sec
        || now.st_mtim.tv_nsec != st.st_mtim.tv_nsec) {
        lib.error = Of(lib.path, "检查期间文件被改动了");
        return lib;
    }
    std::string why;
    lib.handle = Map_Descriptor(std::move(fd), st, &why);
    if (!lib.handle)
        lib.error = Of(lib.path, why);
    return lib;
}

// The linker's search walked folder by folder. Damaged files met on the way
// are skipped and named if nothing sound is found.
Loaded Open_By_Search(const std::string& file, const std::string& symbol, std::vector<std::string>* skipped)
{
    for (const auto& dir : Search_Dirs()) {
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
