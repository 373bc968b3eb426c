// Finding libTindral.so by name: beside the program, through the linker's
// search, never in the current directory. Each case runs the probe in a
// child process with its own directories and LD_LIBRARY_PATH.
#include "tests/support/Damaged_Library.h"
#include "tests/support/Run.h"
#include "platform/loader/Loader.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <optional>

namespace {

TEST(LoaderFileName, MapsWindowsNamesToLinuxNames)
{
    const struct {
        const char* name;
        const char* file;
    } cases[] = {
        {"Tindral.dll", "libTindral.so"},
        {"TINDRAL.DLL", "libTINDRAL.so"},
        {"Tindral", "libTindral.so"},
        {"libTindral.so", "libTindral.so"},
        {"libc.so.6", "libc.so.6"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::loader::Library_File_Name(c.name), c.file) << c.name;
}

TEST(LoaderBind, RefusesANameWithADirectory)
{
    const auto bound = platform::loader::Bind_Function("./Tindral.dll", "InttoFloat");
    EXPECT_EQ(bound.address, nullptr);
    EXPECT_NE(bound.error.find("./Tindral.dll"), std::string::npos) << bound.error;
}

enum class Lib { None, Real, Stub, Junk, Empty, Truncated, Foreign };

struct Layout_Case {
    const char* name;
    Lib beside_program;
    Lib in_lib_dir;
    Lib in_work_dir;                     // the probe's current directory
    std::optional<QString> ld_path;      // "{lib}" stands for the library directory
    const char* expect;                  // "1", or a text the error must contain
};

void PrintTo(const Layout_Case& c, std::ostream* os) { *os << c.name; }

class LoaderSearch : public ::testing::TestWithParam<Layout_Case> {
protected:
    void Place(Lib lib, const QString& dir)
    {
        const QString target = dir + "/libTindral.so";
        switch (lib) {
        case Lib::None:
            return;
        case Lib::Real:
            ASSERT_TRUE(QFile::copy(TINDRAL_FILE, target));
            return;
        case Lib::Stub:
            ASSERT_TRUE(QFile::copy(STUB_FILE, target));
            return;
        case Lib::Junk:
            ASSERT_TRUE(Write_File(target, "not a shared object\n"));
            return;
        case Lib::Empty:
            ASSERT_TRUE(Write_File(target, {}));
            return;
        case Lib::Truncated: {
            const QByteArray real = Library_Bytes(TINDRAL_FILE);
            ASSERT_TRUE(Write_File(target, real.left(Load_End(real) / 2)));
            return;
        }
        case Lib::Foreign:
            ASSERT_TRUE(Write_File(target, With_Machine(Library_Bytes(TINDRAL_FILE), Foreign_Machine())));
            return;
        }
    }

    QTemporaryDir root;
};

TEST_P(LoaderSearch, FindsTheLibraryWhereThePlatformLooks)
{
    const Layout_Case& c = GetParam();
    ASSERT_TRUE(root.isValid());
    const QString app = root.filePath("app"), lib = root.filePath("lib"), work = root.filePath("work");
    for (const QString& d : {app, lib, work})
        ASSERT_TRUE(QDir().mkpath(d));
    const QString probe = app + "/probe";
    ASSERT_TRUE(QFile::copy(PROBE_FILE, probe));
    ASSERT_TRUE(QFile::setPermissions(probe, QFile::permissions(PROBE_FILE)));
    Place(c.beside_program, app);
    Place(c.in_lib_dir, lib);
    Place(c.in_work_dir, work);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("LD_LIBRARY_PATH");
    if (c.ld_path)
        env.insert("LD_LIBRARY_PATH", QString(*c.ld_path).replace("{lib}", lib));

    const Run_Result r = Run_Program(probe, {}, work, env);
    ASSERT_TRUE(r.finished) << r.output.toStdString();
    const std::string output = r.output.trimmed().toStdString();
    if (std::string(c.expect) == "1") {
        EXPECT_EQ(r.exit_code, 0) << output;
        EXPECT_EQ(output, "1");
    } else {
        EXPECT_EQ(r.exit_code, 1) << output;
        EXPECT_NE(output.find("libTindral.so"), std::string::npos) << output;
        EXPECT_NE(output.find(c.expect), std::string::npos) << output;
    }
}

const Layout_Case layout_cases[] = {
    {"BesideProgram", Lib::Real, Lib::None, Lib::None, std::nullopt, "1"},
    {"LdLibraryPath", Lib::None, Lib::Real, Lib::None, "{lib}", "1"},
    {"ProgramDirectoryFirst", Lib::Real, Lib::Stub, Lib::None, "{lib}", "1"},
    {"DotEntrySkipped", Lib::None, Lib::Real, Lib::Stub, ".:{lib}", "1"},
    {"EmptyEntrySkipped", Lib::None, Lib::Real, Lib::Stub, ":{lib}", "1"},
    {"NotInWorkDirUnset", Lib::None, Lib::None, Lib::Real, std::nullopt, "libTindral.so"},
    {"NotInWorkDirEmpty", Lib::None, Lib::None, Lib::Real, "", "libTindral.so"},
    {"NotInWorkDirDot", Lib::None, Lib::None, Lib::Real, ".", "libTindral.so"},
    {"NotInWorkDirColon", Lib::None, Lib::None, Lib::Real, ":", "libTindral.so"},
    {"NotInWorkDirTrailingColon", Lib::None, Lib::None, Lib::Real, "{lib}:", "libTindral.so"},
    {"NotInWorkDirRelative", Lib::None, Lib::None, Lib::Real, "../work", "libTindral.so"},
    {"MissingFunctionBesideProgram", Lib::Stub, Lib::None, Lib::None, std::nullopt, "no function InttoFloat"},
    {"MissingFunctionOnSearchPath", Lib::None, Lib::Stub, Lib::None, "{lib}", "no function InttoFloat"},
    // A file that is no complete shared object for this machine is skipped
    // before it is mapped; with nothing else found, the reason is given.
    {"NotASharedObjectSkipped", Lib::Junk, Lib::Real, Lib::None, "{lib}", "1"},
    {"TruncatedSkipped", Lib::Truncated, Lib::Real, Lib::None, "{lib}", "1"},
    {"ForeignMachineSkipped", Lib::Foreign, Lib::Real, Lib::None, "{lib}", "1"},
    {"NotASharedObjectAlone", Lib::Junk, Lib::None, Lib::None, std::nullopt, "not an ELF file"},
    {"EmptyAlone", Lib::Empty, Lib::None, Lib::None, std::nullopt, "empty file"},
    {"TruncatedAlone", Lib::Truncated, Lib::None, Lib::None, std::nullopt, "truncated"},
    {"ForeignMachineAlone", Lib::Foreign, Lib::None, Lib::None, std::nullopt, "another processor"},
};

INSTANTIATE_TEST_SUITE_P(Layouts, LoaderSearch, ::testing::ValuesIn(layout_cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
