/*
 * Reads the ELF header and program headers with pread, without mapping the file, and returns the
 * first reason to refuse it. The tests go from the identification bytes to the full header, the
 * program header table and the segments, each relying on fields the earlier ones have accepted.
 * The constants describe the running program, which the library has to match.
 */
#include "platform/loader/Damage.h"
#include "platform/loader/Reasons.h"

#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace platform::loader {

namespace {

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

} // namespace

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
    // Class and byte order are single bytes at fixed places, so they are tested before the
    // header's length and its wider fields: a short file of the other class is named as such, not
    // as cut off.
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
    // PN_XNUM means the real count is kept elsewhere in the file; such a file is refused.
    if (eh.e_phentsize != sizeof(ElfW(Phdr)) || eh.e_phnum == 0 || eh.e_phnum == PN_XNUM)
        return "程序头无效";
    const unsigned long long ph_end = static_cast<unsigned long long>(eh.e_phoff)
        + static_cast<unsigned long long>(eh.e_phnum) * sizeof(ElfW(Phdr));
    // An offset near the top of the range could make ph_end wrap to a small number, so the offset
    // is tested by itself as well.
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
        // Subtracting avoids a sum that could wrap. With 1000 bytes, offset 800 and length 300,
        // only 200 remain, so the file is cut short and 1100 are reported as needed.
        if (off > size || len > size - off)
            return "文件不完整：只有 " + std::to_string(size) + " 字节，一个可载入段需要 "
                + std::to_string(off + len) + " 字节";
    }
    if (!loadable)
        return "没有可载入的段";
    return {};
}

} // namespace platform::loader
