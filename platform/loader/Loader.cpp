#include "loader/Loader.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstddef>
#include <optional>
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

struct Loaded {
    void* handle = nullptr;
    std::string path;    // as opened, for messages
    std::string error;   // when handle is null
};

// The first file found decides, as in the linker's own search: a broken
// file is reported rather than skipped in favour of one further down.
std::optional<Loaded> Open_In(const std::string& dir, const std::string& file)
{
    Loaded lib;
    lib.path = dir.back() == '/' ? dir + file : dir + "/" + file;
    if (access(lib.path.c_str(), F_OK) != 0)
        return std::nullopt;
    lib.handle = dlopen(lib.path.c_str(), Open_Flags);
    if (!lib.handle)
        lib.error = Last_Dl_Error();
    return lib;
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
// linker's own bare-name search adds its cache.
Loaded Open_By_Search(const std::string& file)
{
    const Search_Path search = Linker_Search_Path();
    for (const auto& dir : search.absolute_dirs) {
        if (auto lib = Open_In(dir, file))
            return *lib;
    }
    if (!search.has_relative) {
        Loaded lib;
        lib.path = file;
        lib.handle = dlopen(file.c_str(), Open_Flags);
        link_map* map = nullptr;
        if (!lib.handle)
            lib.error = Last_Dl_Error();
        else if (dlinfo(lib.handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name[0])
            lib.path = map->l_name;
        return lib;
    }
    Loaded none;
    none.path = file;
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
    const std::string program_dir = Program_Directory();
    if (!program_dir.empty())
        lib = Open_In(program_dir, file);
    if (!lib)
        lib = Open_By_Search(file);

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
