#pragma once
// The byte stream the streaming benchmarks write: 0..250 over and over, so
// byte 3 of the receive buffer is always 3 and its reading is never rejected.

#include <cstddef>
#include <vector>

constexpr std::size_t Stream_Period = 251;

inline std::vector<unsigned char> Stream_Pattern()
{
    std::vector<unsigned char> pattern(Stream_Period * 64);
    for (std::size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<unsigned char>(i % Stream_Period);
    return pattern;
}
