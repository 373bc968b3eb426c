// What the operator reads of a search, and the address as the window's field
// takes it back.

#include "find/Find_Text.h"
#include "platform/text/Text.h"

#include <gtest/gtest.h>

namespace {

// Pins three spellings, then sends every address from 0 to 255 through the field's own rule and
// back. The samples show the form: 3 stays a single digit, 10 becomes 0A and 200 becomes C8.
TEST(Find_Text, AddressFieldTextReadsBackAsTheAddressByTheFieldRule)
{
    EXPECT_EQ(find::Address_Field_Text(3), QStringLiteral("3"));
    EXPECT_EQ(find::Address_Field_Text(10), QStringLiteral("0A"));
    EXPECT_EQ(find::Address_Field_Text(200), QStringLiteral("C8"));
    for (int a = 0; a <= 255; ++a) {
        const auto v = platform::text::Field_Rule(find::Address_Field_Text(a));
        // Ends the test before the optional byte is dereferenced.
        ASSERT_TRUE(v.byte) << a;
        EXPECT_EQ(*v.byte, a);
    }
}

TEST(Find_Text, RowOfAFindAndOfAHint)
{
    find::Find f;
    f.address = 200;
    f.line = { 19200, 'e', 1 };
    f.turnaround_ns = 3'240'000;
    // 0x41480000 is the IEEE 754 single 12.5, so the ABCD order has to read 12.500.
    f.orders = readings::Byte_Orders({ 0x41, 0x48, 0x00, 0x00 });
    const QStringList cells = find::Row_Cells(f);
    ASSERT_EQ(cells.size(), 7);
    EXPECT_EQ(cells[0], QStringLiteral("200 (0xC8)"));
    EXPECT_EQ(cells[1], QStringLiteral("19200"));
    EXPECT_EQ(cells[2], QStringLiteral("偶"));
    EXPECT_EQ(cells[3], QStringLiteral("1"));
    EXPECT_EQ(cells[4], QStringLiteral("正常应答"));
    // 3,240,000 ns is 3.24 ms, shown with one decimal.
    EXPECT_EQ(cells[5], QStringLiteral("3.2 ms"));
    EXPECT_TRUE(cells[6].startsWith(QStringLiteral("ABCD 12.500  CDAB "))) << cells[6].toStdString();

    // The verdict was not set before this, so the row above shows its default.
    f.verdict = find::Verdict::Crc_Error;
    EXPECT_EQ(find::Row_Cells(f)[4], QStringLiteral("有应答但校验错误"));
    f.verdict = find::Verdict::Exception;
    f.exception_code = 2;
    EXPECT_EQ(find::Row_Cells(f)[4], QStringLiteral("异常应答（异常码 02）"));
}

} // namespace
