#include "operator/Module1.h"

#include "tests/support/Named_Row.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct CrcCase : Named_Row {
    std::vector<uint8_t> bytes;
    uint8_t hi;
    uint8_t lo;
};

class CrcTable : public ::testing::TestWithParam<CrcCase> {};

// Exactly sized heap buffer, so a read past count shows up under ASan.
TEST_P(CrcTable, HighThenLowRegister)
{
    const CrcCase& c = GetParam();
    const std::vector<uint8_t> exact = c.bytes;
    const auto crc = Crc_16(exact.data(), static_cast<int16_t>(exact.size()));
    // As numbers: gtest prints a uint8_t as a character ('\x84').
    EXPECT_EQ(int(crc[0]), int(c.hi));
    EXPECT_EQ(int(crc[1]), int(c.lo));
}

// The send passes 6 for a 31-byte work buffer: what lies after count must not matter.
TEST_P(CrcTable, BytesBeyondCountIgnored)
{
    const CrcCase& c = GetParam();
    for (const uint8_t filler : {uint8_t{0x00}, uint8_t{0xA5}, uint8_t{0xFF}}) {
        std::vector<uint8_t> buf(31, filler);
        std::copy(c.bytes.begin(), c.bytes.end(), buf.begin());
        const auto crc = Crc_16(buf.data(), static_cast<int16_t>(c.bytes.size()));
        EXPECT_EQ(int(crc[0]), int(c.hi)) << "filler " << int(filler);
        EXPECT_EQ(int(crc[1]), int(c.lo)) << "filler " << int(filler);
    }
}

INSTANTIATE_TEST_SUITE_P(Modbus, CrcTable, ::testing::Values(
    CrcCase{"NoBytes", {}, 0xFF, 0xFF},
    CrcCase{"OneZero", {0x00}, 0x40, 0xBF},
    CrcCase{"DefaultRequest", {0x03, 0x03, 0x00, 0x10, 0x00, 0x02}, 0x2C, 0xC4},
    CrcCase{"ReadOneRegister", {0x01, 0x03, 0x00, 0x00, 0x00, 0x01}, 0x0A, 0x84},
    CrcCase{"CheckValue", {0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39}, 0x4B, 0x37}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
