// The library check tries each of its values: a library wrong on only one
// of them, whichever, is refused, and the reason names that value.
#include "platform/loader/Child_Check.h"

#include "tests/support/Named_Row.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// The check of the fixture library, wrong on `input` (none when empty).
std::string Check_Wrong_Once(const char* input)
{
    if (*input)
        ::setenv("KELMORA_WRONG_INPUT", input, 1);
    else
        ::unsetenv("KELMORA_WRONG_INPUT");
    const int fd = ::open(WRONG_ONCE_FILE, O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << WRONG_ONCE_FILE;
    const std::string reason = platform::loader::Check_In_Child(fd, "InttoFloat");
    ::close(fd);
    ::unsetenv("KELMORA_WRONG_INPUT");
    return reason;
}

struct Wrong_Input : Named_Row {
    const char* bytes;   // the one input the library converts wrongly
};

class Library_Check_Values : public ::testing::TestWithParam<Wrong_Input> {};

} // namespace

TEST_P(Library_Check_Values, ALibraryWrongOnOneValueIsRefused)
{
    const std::string reason = Check_Wrong_Once(GetParam().bytes);
    EXPECT_EQ(reason.rfind(std::string("InttoFloat 的结果不对：输入 ") + GetParam().bytes + "，", 0), 0u) << reason;
}

INSTANTIATE_TEST_SUITE_P(Loader, Library_Check_Values, ::testing::Values(
    Wrong_Input { { "One" }, "00 00 80 3F" },
    Wrong_Input { { "MinusTen" }, "00 00 20 C1" },
    Wrong_Input { { "Zero" }, "00 00 00 00" },
    Wrong_Input { { "OneTenth" }, "CD CC CC 3D" },
    Wrong_Input { { "SmallestSubnormal" }, "01 00 00 00" },
    Wrong_Input { { "LargestFinite" }, "FF FF 7F 7F" }),
    Row_Name);

// Wrong on no input, the same library passes: the table's refusals come
// from the one value, not from the fixture.
TEST(Library_Check_Values, TheFixtureIsRightOnEveryOtherValue)
{
    EXPECT_EQ(Check_Wrong_Once(""), "");
}
