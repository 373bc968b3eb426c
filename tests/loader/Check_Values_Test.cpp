// The library check tries each of its values: a library wrong on only one
// of them, whichever, is refused, and the answer names that value.
#include "tests/support/Named_Row.h"
#include "tests/support/Run.h"

#include <gtest/gtest.h>

namespace {

// The checker answers on descriptor 3: given our output there, whatever the
// test program itself inherited as 3.
Run_Result Check(const QProcessEnvironment& env)
{
    return Run_Program(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), QStringLiteral("exec \"$@\" 3>&1"), QStringLiteral("sh"),
                       QStringLiteral(CHECKER_FILE), QStringLiteral(WRONG_ONCE_FILE), QStringLiteral("InttoFloat") }, {}, env);
}

struct Wrong_Input : Named_Row {
    const char* bytes;   // the one input the library converts wrongly
};

class Library_Check_Values : public ::testing::TestWithParam<Wrong_Input> {};

} // namespace

TEST_P(Library_Check_Values, ALibraryWrongOnOneValueIsRefused)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KELMORA_WRONG_INPUT"), QString::fromLatin1(GetParam().bytes));
    const Run_Result r = Check(env);
    ASSERT_TRUE(r.finished) << r.output.toStdString();
    EXPECT_EQ(r.exit_code, 1) << r.output.toStdString();
    EXPECT_TRUE(r.output.contains(QStringLiteral("\nwrong\t") + QString::fromLatin1(GetParam().bytes) + QLatin1Char('\t')))
        << r.output.toStdString();
    EXPECT_FALSE(r.output.contains(QStringLiteral("\nok\n"))) << r.output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Loader, Library_Check_Values, ::testing::Values(
    Wrong_Input { { "One" }, "00 00 80 3F" },
    Wrong_Input { { "MinusTen" }, "00 00 20 C1" },
    Wrong_Input { { "Zero" }, "00 00 00 00" },
    Wrong_Input { { "OneTenth" }, "CD CC CC 3D" },
    Wrong_Input { { "SmallestSubnormal" }, "01 00 00 00" },
    Wrong_Input { { "LargestFinite" }, "FF FF 7F 7F" }),
    Row_Name);

// The same library with no wrong input passes: the table's failures come
// from the one value, not from the fixture.
TEST(Library_Check_Values, TheFixtureIsRightOnEveryOtherValue)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("KELMORA_WRONG_INPUT"));
    const Run_Result r = Check(env);
    ASSERT_TRUE(r.finished) << r.output.toStdString();
    EXPECT_EQ(r.exit_code, 0) << r.output.toStdString();
    EXPECT_TRUE(r.output.endsWith(QStringLiteral("ok\n"))) << r.output.toStdString();
}
