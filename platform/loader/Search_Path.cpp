#include "platform/loader/Search_Path.h"

#include <dlfcn.h>
#include <glob.h>
#include <link.h>

#include <cstddef>
#include <fstream>
#include <set>

namespace platform::loader {

namespace {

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

// The directories the linker's cache is built from.
std::vector<std::string> Cache_Dirs()
{
    std::vector<std::string> dirs;
    std::set<std::string> seen;
    Read_Conf("/etc/ld.so.conf", &dirs, &seen, 0);
    return dirs;
}

struct Linker_Path {
    std::vector<std::string> absolute_dirs;
    bool has_relative = true;   // assumed until the linker has told us
};

// The directories the dynamic linker would search for a bare name from the
// program (the cache is not listed). An empty LD_LIBRARY_PATH element shows
// here as ".".
Linker_Path Linker_Search_Path()
{
    Linker_Path search;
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

} // namespace

std::vector<std::string> Search_Dirs()
{
    const Linker_Path search = Linker_Search_Path();
    std::vector<std::string> candidates = search.absolute_dirs;
    if (!search.has_relative) {
        for (auto& d : Cache_Dirs())
            candidates.push_back(std::move(d));
    }
    std::vector<std::string> dirs;
    std::set<std::string> seen;
    for (auto& d : candidates) {
        if (seen.insert(d).second)
            dirs.push_back(std::move(d));
    }
    return dirs;
}

} // namespace platform::loader
