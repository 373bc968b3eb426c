#pragma once
// Damaged copies of a shared object: cut short, or marked for another
// processor, as a broken download or a wrong build leaves them.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <elf.h>
#include <link.h>
#include <random>

inline QByteArray Library_Bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Where the last loadable segment's bytes end: a file cut anywhere before
// this cannot be mapped whole.
inline qsizetype Load_End(const QByteArray& elf)
{
    ElfW(Ehdr) eh;
    std::memcpy(&eh, elf.constData(), sizeof eh);
    qsizetype end = 0;
    for (int i = 0; i < eh.e_phnum; ++i) {
        ElfW(Phdr) ph;
        std::memcpy(&ph, elf.constData() + eh.e_phoff + qsizetype(i) * qsizetype(sizeof ph), sizeof ph);
        if (ph.p_type == PT_LOAD)
            end = std::max(end, qsizetype(ph.p_offset + ph.p_filesz));
    }
    return end;
}

// A processor this machine is not.
inline uint16_t Foreign_Machine()
{
#if defined(__aarch64__)
    return EM_X86_64;
#else
    return EM_AARCH64;
#endif
}

inline QByteArray With_Machine(QByteArray elf, uint16_t machine)
{
    std::memcpy(elf.data() + offsetof(ElfW(Ehdr), e_machine), &machine, sizeof machine);
    return elf;
}

inline bool Write_File(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// `count` random bytes over the dynamic section, from `seed`, starting at its
// hash table entry: the pointers from there on (hash, string and symbol
// tables, relocations) are followed by the linker while it maps the file.
inline QByteArray With_Dynamic_Scrambled(QByteArray elf, unsigned seed, qsizetype count = 95)
{
    ElfW(Ehdr) eh;
    std::memcpy(&eh, elf.constData(), sizeof eh);
    for (int i = 0; i < eh.e_phnum; ++i) {
        ElfW(Phdr) ph;
        std::memcpy(&ph, elf.constData() + eh.e_phoff + qsizetype(i) * qsizetype(sizeof ph), sizeof ph);
        if (ph.p_type != PT_DYNAMIC)
            continue;
        qsizetype from = qsizetype(ph.p_offset);
        const qsizetype end = from + qsizetype(ph.p_filesz);
        for (qsizetype at = from; at + qsizetype(sizeof(ElfW(Dyn))) <= end; at += qsizetype(sizeof(ElfW(Dyn)))) {
            ElfW(Dyn) d;
            std::memcpy(&d, elf.constData() + at, sizeof d);
            if (d.d_tag == DT_GNU_HASH || d.d_tag == DT_HASH) {
                from = at;
                break;
            }
        }
        std::mt19937 random(seed);
        for (qsizetype k = 0; k < count && from + k < end; ++k)
            elf[from + k] = char(random() & 0xFF);
        break;
    }
    return elf;
}
