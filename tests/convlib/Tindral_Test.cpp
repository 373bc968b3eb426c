// The conversions of libTindral.so, bound by name through the loader as the
// operator program binds them.
#include "tests/convlib/Image_Cases.h"
#include "convlib/Tindral.h"
#include "platform/loader/Loader.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

using Image = std::array<unsigned char, 4>;

// Memory image of a bit pattern: bits 0-7 at the lowest address.
Image Image_Of(uint32_t bits)
{
    return {uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), uint8_t(bits >> 24)};
}

class Tindral : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const auto to_float = platform::loader::Bind_Function("Tindral.dll", "InttoFloat");
        const auto to_bytes = platform::loader::Bind_Function("Tindral.dll", "FloattoInt");
        bind_error = to_float.error + to_bytes.error;
        intto_float = reinterpret_cast<Tindral_InttoFloat>(to_float.address);
        floatto_int = reinterpret_cast<Tindral_FloattoInt>(to_bytes.address);
    }

    void SetUp() override
    {
        ASSERT_NE(intto_float, nullptr) << bind_error;
        ASSERT_NE(floatto_int, nullptr) << bind_error;
    }

    // Reads from an odd address: the functions must not rely on alignment.
    static float To_Float(const Image& image)
    {
        std::array<unsigned char, 8> buffer{};
        std::copy(image.begin(), image.end(), buffer.begin() + 3);
        return intto_float(buffer.data() + 3);
    }

    // Writes at an odd address between guard bytes, which must stay untouched.
    static Image To_Bytes(float value)
    {
        std::array<unsigned char, 8> buffer;
        buffer.fill(0xA5);
        floatto_int(value, buffer.data() + 1);
        EXPECT_EQ(buffer[0], 0xA5) << "wrote before the buffer";
        for (std::size_t i = 5; i < buffer.size(); ++i)
            EXPECT_EQ(buffer[i], 0xA5) << "wrote past the fourth byte";
        return {buffer[1], buffer[2], buffer[3], buffer[4]};
    }

    static inline Tindral_InttoFloat intto_float = nullptr;
    static inline Tindral_FloattoInt floatto_int = nullptr;
    static inline std::string bind_error;
};

TEST_F(Tindral, ImagesBothWays)
{
    for (const Image_Case& c : image_cases) {
        const Image bytes{c.bytes[0], c.bytes[1], c.bytes[2], c.bytes[3]};
        const float expected = std::bit_cast<float>(c.bits);
        char label[80];
        std::snprintf(label, sizeof label, "%02X %02X %02X %02X <-> %s",
                      bytes[0], bytes[1], bytes[2], bytes[3], c.what);
        SCOPED_TRACE(label);
        ASSERT_EQ(bytes, Image_Of(c.bits)) << "the table's bytes and pattern disagree";
        const float value = To_Float(bytes);
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(value));
        }
        EXPECT_EQ(std::bit_cast<uint32_t>(value), c.bits);
        EXPECT_EQ(To_Bytes(expected), bytes);
    }
}

// Every sign and exponent with mantissas at the edges, plus a stride through
// all patterns; NaNs are left out, since only non-NaN values must survive.
std::vector<uint32_t> Sweep_Patterns()
{
    std::vector<uint32_t> patterns;
    for (uint32_t sign_exponent = 0; sign_exponent < 0x200; ++sign_exponent)
        for (uint32_t m : sweep_mantissas)
            patterns.push_back(sign_exponent << 23 | m);
    for (uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += SWEEP_STRIDE)
        patterns.push_back(uint32_t(bits));
    return patterns;
}

TEST_F(Tindral, RoundTripKeepsEveryNonNanValue)
{
    for (uint32_t bits : Sweep_Patterns()) {
        const float value = std::bit_cast<float>(bits);
        if (std::isnan(value))
            continue;
        const Image image = To_Bytes(value);
        ASSERT_EQ(image, Image_Of(bits)) << std::hex << "pattern 0x" << bits;
        ASSERT_EQ(std::bit_cast<uint32_t>(To_Float(image)), bits) << std::hex << "pattern 0x" << bits;
    }
}

} // namespace
