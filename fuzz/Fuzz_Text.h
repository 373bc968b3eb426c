#pragma once
// Turns fuzzer bytes into a text: UTF-8, as typed text arrives, or, after a
// first byte 0xFF (never part of UTF-8), raw UTF-16 code units so unpaired
// surrogates are reached too.

#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

inline QString Fuzz_Text(const uint8_t* data, size_t size)
{
    if (size == 0 || data[0] != 0xFF)
        return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    ++data;
    --size;
    QString s;
    s.reserve(qsizetype(size / 2));
    for (size_t i = 0; i + 1 < size; i += 2)
        s.append(QChar(char16_t(data[i] | (data[i + 1] << 8))));
    return s;
}

// Stops the run with a message libFuzzer shows next to the input.
#define FUZZ_CHECK(cond, ...)                                                   \
    do {                                                                        \
        if (!(cond)) {                                                          \
            std::fprintf(stderr, "check failed: %s\n  ", #cond);                \
            std::fprintf(stderr, __VA_ARGS__);                                  \
            std::fprintf(stderr, "\n");                                         \
            std::abort();                                                       \
        }                                                                       \
    } while (0)
