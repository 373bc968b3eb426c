#include "platform/loader/Reasons.h"
#include "platform/text/Errno_Reason.h"

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

#include <cstring>

namespace platform::loader {

namespace {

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

} // namespace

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

// The linker's text is kept only where it holds something we cannot say (a
// dependency's or a symbol's name, or a text we do not know).
std::string Load_Reason(const std::string& text)
{
    static const std::string cannot_open = ": cannot open shared object file: ";
    if (const auto at = text.find(cannot_open); at != std::string::npos) {
        const std::string name = text.substr(0, at);
        const int err = Errno_Of(text.substr(at + cannot_open.size()));
        const std::string cause = err ? System_Reason(err) : text.substr(at + cannot_open.size());
        // The library itself, mapped by its descriptor's name.
        if (name.compare(0, 14, "/proc/self/fd/") == 0)
            return "无法由已打开的文件映射它（/proc 没有挂载？）：" + cause;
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

} // namespace platform::loader
