// Finding libTindral.so by name: beside the program, through the linker's
// search, never in the current directory. Each case runs the probe in a
// child process with its own directories and LD_LIBRARY_PATH.
#include "tests/support/Damaged_Library.h"
#include "tests/support/Foreign_Words.h"
#include "tests/support/Run.h"
#include "platform/loader/Loader.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <optional>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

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
    EXPECT_NE(bound.error.find("./Tindral.dll：库名不能带文件夹"), std::string::npos) << bound.error;
}

// A name with a folder that does lead to a sound library from the current
// folder: dlopen would take it, so only the guard stands in the way.
TEST(LoaderBind, NeverOpensANameRelativeToTheCurrentFolder)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    ASSERT_TRUE(QDir(work.path()).mkpath("lib"));
    const QString copy = work.path() + "/lib/libTindral.so";
    ASSERT_TRUE(QFile::copy(TINDRAL_FILE, copy));
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work.path()));
    const auto bound = platform::loader::Bind_Function("lib/libTindral.so", "InttoFloat");
    QDir::setCurrent(before);
    EXPECT_EQ(bound.address, nullptr);
    EXPECT_NE(bound.error.find("库名不能带文件夹"), std::string::npos) << bound.error;
    EXPECT_EQ(dlopen(QFile::encodeName(copy).constData(), RTLD_NOW | RTLD_NOLOAD), nullptr)
        << "the copy in the current folder was mapped";
}

int Open_Descriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

// The mapped library keeps the descriptor it was mapped by; binding again,
// another function or the same, maps nothing new and keeps nothing more.
TEST(LoaderBind, KeepsOneDescriptorForAMappedLibrary)
{
    const auto first = platform::loader::Bind_Function("Tindral.dll", "InttoFloat");
    ASSERT_NE(first.address, nullptr) << first.error;
    const int after_first = Open_Descriptors();
    for (int i = 0; i < 10; ++i) {
        for (const char* symbol : {"InttoFloat", "FloattoInt"}) {
            const auto again = platform::loader::Bind_Function("Tindral.dll", symbol);
            ASSERT_NE(again.address, nullptr) << again.error;
        }
    }
    EXPECT_EQ(platform::loader::Bind_Function("Tindral.dll", "InttoFloat").address, first.address);
    EXPECT_EQ(Open_Descriptors(), after_first);
}

enum class Lib {
    None, Real, Stub, Junk, Empty, Truncated, Foreign,
    // Sound files whose loading or InttoFloat fails in the checker.
    Crash, Hang, Wrong, Data, Needs, Scrambled,
    // Constructors that answer for the checker and end it before the call.
    Forge, Forge_All,
    // Not regular files; none may be opened.
    Fifo, Directory, Device,
};

struct Layout_Case {
    const char* name;
    Lib beside_program;
    Lib in_lib_dir;
    Lib in_work_dir;                     // the probe's current directory
    std::optional<QString> ld_path;      // "{lib}" stands for the library directory
    const char* expect;                  // "1", or a text the error must contain
    bool checker = true;                 // the checker program beside the probe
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
        case Lib::Crash:
            ASSERT_TRUE(QFile::copy(BAD_CRASH_FILE, target));
            return;
        case Lib::Hang:
            ASSERT_TRUE(QFile::copy(BAD_HANG_FILE, target));
            return;
        case Lib::Wrong:
            ASSERT_TRUE(QFile::copy(BAD_WRONG_FILE, target));
            return;
        case Lib::Data:
            ASSERT_TRUE(QFile::copy(BAD_DATA_FILE, target));
            return;
        case Lib::Needs:
            ASSERT_TRUE(QFile::copy(BAD_NEEDS_FILE, target));
            return;
        case Lib::Forge:
            ASSERT_TRUE(QFile::copy(BAD_FORGE_FILE, target));
            return;
        case Lib::Forge_All:
            ASSERT_TRUE(QFile::copy(BAD_FORGEALL_FILE, target));
            return;
        case Lib::Scrambled:
            ASSERT_TRUE(Write_File(target, With_Dynamic_Scrambled(Library_Bytes(TINDRAL_FILE), 1)));
            return;
        case Lib::Fifo:
            ASSERT_EQ(::mkfifo(QFile::encodeName(target).constData(), 0644), 0);
            return;
        case Lib::Directory:
            ASSERT_TRUE(QDir().mkpath(target));
            return;
        case Lib::Device:
            ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), target));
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
    if (c.checker) {
        const QString checker = app + "/kelmora-libcheck";
        ASSERT_TRUE(QFile::copy(CHECKER_FILE, checker));
        ASSERT_TRUE(QFile::setPermissions(checker, QFile::permissions(CHECKER_FILE)));
    }
    Place(c.beside_program, app);
    Place(c.in_lib_dir, lib);
    Place(c.in_work_dir, work);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("LD_LIBRARY_PATH");
    // The reasons are Chinese whatever the locale.
    for (const char* v : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
        env.remove(v);
    env.insert("LANG", "C");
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
        // Paths and names aside, nothing English.
        QString text = r.output;
        text.remove(QRegularExpression(QStringLiteral("/[!-~]*")));
        const QStringList names = {"libTindral.so", "libkelmora_test_dependency.so", "InttoFloat", "SIGSEGV",
                                   "FIFO", "ELF"};
        EXPECT_EQ(Foreign_Words(text, names), QStringList()) << output;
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
    {"MissingFunctionBesideProgram", Lib::Stub, Lib::None, Lib::None, std::nullopt, "库中没有函数 InttoFloat"},
    {"MissingFunctionOnSearchPath", Lib::None, Lib::Stub, Lib::None, "{lib}", "库中没有函数 InttoFloat"},
    // A file that is no complete shared object for this machine is skipped
    // before it is mapped; with nothing else found, the reason is given.
    {"NotASharedObjectSkipped", Lib::Junk, Lib::Real, Lib::None, "{lib}", "1"},
    {"TruncatedSkipped", Lib::Truncated, Lib::Real, Lib::None, "{lib}", "1"},
    {"ForeignMachineSkipped", Lib::Foreign, Lib::Real, Lib::None, "{lib}", "1"},
    {"NotASharedObjectAlone", Lib::Junk, Lib::None, Lib::None, std::nullopt, "libTindral.so：不是 ELF 格式的共享库"},
    {"EmptyAlone", Lib::Empty, Lib::None, Lib::None, std::nullopt, "libTindral.so：文件是空的"},
    {"TruncatedAlone", Lib::Truncated, Lib::None, Lib::None, std::nullopt, "libTindral.so：文件不完整：只有 "},
    {"ForeignMachineAlone", Lib::Foreign, Lib::None, Lib::None, std::nullopt, "这是为另一种处理器编译的库（ELF 机器类型 "},
    // Not regular files: skipped like damaged ones, and never opened (a FIFO
    // would block the open for good).
    {"FifoSkipped", Lib::Fifo, Lib::Real, Lib::None, "{lib}", "1"},
    {"FifoAlone", Lib::Fifo, Lib::None, Lib::None, std::nullopt, "libTindral.so：不是普通文件，而是命名管道（FIFO）"},
    {"DirectoryAlone", Lib::Directory, Lib::None, Lib::None, std::nullopt, "libTindral.so：不是普通文件，而是文件夹"},
    {"DeviceAlone", Lib::Device, Lib::None, Lib::None, std::nullopt, "libTindral.so：不是普通文件，而是字符设备"},
    // Tried in the checker first: whatever goes wrong there is reported and
    // the library is never mapped in the probe.
    {"CrashingFunction", Lib::Crash, Lib::None, Lib::None, std::nullopt, "调用 InttoFloat 时崩溃（信号 11 SIGSEGV）"},
    {"HangingFunction", Lib::Hang, Lib::None, Lib::None, std::nullopt, "调用 InttoFloat 时超过 2 秒没有结束，已中止"},
    {"WrongValue", Lib::Wrong, Lib::None, Lib::None, std::nullopt,
     "InttoFloat 的结果不对：输入 00 00 80 3F，应得 1，实际得到 1.00000012"},
    {"DataObject", Lib::Data, Lib::None, Lib::None, std::nullopt, "InttoFloat 不是函数，而是数据对象"},
    {"MissingDependency", Lib::Needs, Lib::None, Lib::None, std::nullopt,
     "libTindral.so：找不到它依赖的库 libkelmora_test_dependency.so"},
    // An answer written while the library is being mapped is no answer: the
    // probe would otherwise show InttoFloat's -1 as a reading.
    {"ForgedAnswer", Lib::Forge, Lib::None, Lib::None, std::nullopt, "libTindral.so：载入时进程意外退出（退出码 0）"},
    {"ForgedWholeExchange", Lib::Forge_All, Lib::None, Lib::None, std::nullopt, "进程意外退出（退出码 0）"},
    {"ScrambledDynamicSection", Lib::Scrambled, Lib::None, Lib::None, std::nullopt, "libTindral.so：载入时崩溃（信号 "},
    // A failing candidate decides, as a library that fails to load does.
    {"CrashingFunctionDecides", Lib::Crash, Lib::Real, Lib::None, "{lib}", "调用 InttoFloat 时崩溃"},
    // Without its checker nothing is mapped.
    {"NoChecker", Lib::Real, Lib::None, Lib::None, std::nullopt, "无法检查：找不到检查程序 ", false},
};

INSTANTIATE_TEST_SUITE_P(Layouts, LoaderSearch, ::testing::ValuesIn(layout_cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
