#include "platform/files/Own_Programs.h"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::files {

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

Own_Program Find_Own_Program(const char* name)
{
    Own_Program out;
    const std::string dir = Program_Directory();
    if (dir.empty()) {
        out.no_self = true;
        return out;
    }
    const std::string base = dir == "/" ? std::string() : dir;
    out.beside = base + "/" + name;
    out.installed = std::filesystem::path(base + "/" KELMORA_BIN_TO_PKGLIB "/" + name).lexically_normal();
    for (const std::string& path : {out.beside, out.installed}) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0) {
            out.path = path;
            break;
        }
    }
    return out;
}

} // namespace platform::files
