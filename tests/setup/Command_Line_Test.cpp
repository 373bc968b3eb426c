// The command line, read as a table and through the real program: help,
// version and usage errors need no display; --com1 reaches the open button.
#include "operator/Command_Line.h"
#include "tests/support/Named_Row.h"
#include "tools/harness/Pty.h"
#include "tools/harness/Pump.h"
#include "tests/setup/Settings_Fixture.h"
#include "platform/toolkit/Display_Platform.h"

#include <QElapsedTimer>
#include <QProcess>

namespace tk = platform::toolkit;
using Action = Command_Line::Action;

namespace {

// Tables of named rows drive the argument parser and the choices of display platform and event
// dispatcher, which are plain functions that need no application object. The later tests start the
// built program as a child process and judge it by its exit status, its output and, in the last
// one, the bytes that arrive on a pseudo-terminal. Expected values stay raw bytes where device and
// file names are concerned, because such names need not be UTF-8.
struct Parse_Row : Named_Row {
    QStringList args;
    Action action;
    QString com1 = {}, com2 = {}, record = {};
    QStringList qt = {};
    QString problem = {};   // contained in the problem line
};

// The inner braces fill the Named_Row base, and fields left out at the end keep their defaults. A
// row that expects a problem writes four empty values first, for com1, com2, record and qt, to
// reach the last field.
const Parse_Row Parses[] = {
    { { "nothing" }, {}, Action::Run },
    { { "both_ports_and_record" }, { "--com1", "/dev/ttyUSB0", "--com2=ttyUSB1", "--record", "out.csv" },
      Action::Run, "/dev/ttyUSB0", "ttyUSB1", "out.csv" },
    { { "last_of_a_repeated_option" }, { "--com1", "a", "--com1", "b" }, Action::Run, "b" },
    { { "help_short_and_long" }, { "-h" }, Action::Help },
    { { "help_wins_over_version" }, { "--version", "--help" }, Action::Help },
    { { "version" }, { "--version" }, Action::Version },
    { { "qt_options_passed_on" }, { "-platform", "xcb", "--style=fusion", "-reverse" }, Action::Run, {}, {}, {},
      { "-platform", "xcb", "--style=fusion", "-reverse" } },
    { { "end_of_options" }, { "--com1", "x", "--" }, Action::Run, "x" },
    { { "unknown_option" }, { "--com3", "x" }, Action::Usage_Error, {}, {}, {}, {}, "unknown option '--com3'" },
    { { "missing_device" }, { "--com1" }, Action::Usage_Error, {}, {}, {}, {}, "option '--com1' needs a value (DEVICE)" },
    { { "empty_device" }, { "--com2=" }, Action::Usage_Error, {}, {}, {}, {}, "option '--com2' needs a value (DEVICE)" },
    { { "missing_file" }, { "--record" }, Action::Usage_Error, {}, {}, {}, {}, "option '--record' needs a value (FILE)" },
    { { "missing_qt_value" }, { "-style" }, Action::Usage_Error, {}, {}, {}, {}, "option '-style' needs a value" },
    { { "operand" }, { "/dev/ttyUSB0" }, Action::Usage_Error, {}, {}, {}, {}, "unexpected argument '/dev/ttyUSB0'" },
    { { "operand_after_end" }, { "--", "x" }, Action::Usage_Error, {}, {}, {}, {}, "unexpected argument 'x'" },
    { { "error_wins_over_help" }, { "--help", "--bogus" }, Action::Usage_Error, {}, {}, {}, {}, "'--bogus'" },
};

class Parse : public ::testing::TestWithParam<Parse_Row> {};

TEST_P(Parse, OptionsAndMistakes)
{
    const Parse_Row& r = GetParam();
    QList<QByteArray> args;
    // The parser takes arguments as bytes, the form in which a program receives them, so the
    // readable strings of the table are encoded first.
    for (const QString& a : r.args)
        args << a.toUtf8();
    const Command_Line c = Parse_Command_Line(args);
    EXPECT_EQ(c.action, r.action);
    // For a mistake only the action and the problem text are checked. The match is on a part, so a
    // row can give just '--bogus' and leave the wording around it free.
    if (r.action == Action::Usage_Error) {
        EXPECT_TRUE(c.problem.contains(r.problem)) << c.problem.toStdString();
        return;
    }
    EXPECT_EQ(c.com1, r.com1.toUtf8());
    EXPECT_EQ(c.com2, r.com2.toUtf8());
    EXPECT_EQ(c.record_path, r.record.toUtf8());
    EXPECT_EQ(c.qt_arguments, r.qt);
    // The flag follows the option itself: the row with -platform xcb expects true, while a row
    // without that exact argument expects false.
    EXPECT_EQ(c.qt_platform, r.qt.contains(QStringLiteral("-platform")));
}

INSTANTIATE_TEST_SUITE_P(Rows, Parse, ::testing::ValuesIn(Parses), Row_Name);

// Names are kept as the bytes they came as, and shown with those that are
// not UTF-8 escaped.
TEST(Parse_Bytes, NamesThatAreNotUtf8AreKeptAsTheirBytes)
{
    // The bytes 0xFF and 0xFE never occur in UTF-8, so a detour through QString would lose them.
    // Both spellings of an option are covered, with a separate value and after an equals sign.
    const Command_Line c = Parse_Command_Line({ "--com1", "/tmp/dev-\xff", "--com2=dev-\xfe", "--record", "real-\xff.csv" });
    EXPECT_EQ(c.action, Action::Run);
    EXPECT_EQ(c.com1, QByteArray("/tmp/dev-\xff"));
    EXPECT_EQ(c.com2, QByteArray("dev-\xfe"));
    EXPECT_EQ(c.record_path, QByteArray("real-\xff.csv"));
    const Command_Line wrong = Parse_Command_Line({ "/tmp/dev-\xff" });
    // The problem line is text for people, so the byte 0xFF appears in it as the four characters
    // \xff.
    EXPECT_EQ(wrong.problem.toStdString(), "unexpected argument '/tmp/dev-\\xff'");
}

// An empty chosen value means that the platform is left as it is and Qt decides.
struct Platform_Row : Named_Row {
    tk::Platform_Environment env;
    QByteArray chosen;
    bool warned = false;
};

// With wayland-0 and :0 both given, the result is xcb, yet it is empty once the first or the
// fourth value is set too: what the operator asked for is not overridden. With wayland-0 alone,
// the fifth value decides between wayland and a warning.
const Platform_Row Platforms[] = {
    { { "x11_session_untouched" }, { {}, {}, ":0" }, {} },
    { { "wayland_with_xwayland_runs_on_x" }, { {}, "wayland-0", ":0", false, true }, "xcb" },
    { { "wayland_alone_runs_natively" }, { {}, "wayland-0", {}, false, true }, "wayland" },
    { { "wayland_alone_without_the_plugin_warns" }, { {}, "wayland-0", {} }, {}, true },
    { { "operators_variable_wins" }, { "wayland", "wayland-0", ":0", false, true }, {} },
    { { "operators_option_wins" }, { {}, "wayland-0", ":0", true, true }, {} },
    { { "no_display_at_all_left_to_qt" }, { {}, {}, {} }, {} },
};

class Platform : public ::testing::TestWithParam<Platform_Row> {};

TEST_P(Platform, ChosenBeforeTheApplication)
{
    const Platform_Row& r = GetParam();
    const tk::Platform_Choice c = tk::Choose_Platform(r.env);
    EXPECT_EQ(c.qt_qpa_platform, r.chosen);
    EXPECT_EQ(!c.warning.isEmpty(), r.warned);
    if (r.warned) {
        // The warning has to name the package to install, not merely say that something is absent.
        EXPECT_TRUE(c.warning.contains(QStringLiteral("qt6-wayland")));
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, Platform, ::testing::ValuesIn(Platforms), Row_Name);

// The theme's value is taken from the next argument or from behind the equals sign, with one dash
// or two. The last case makes sure that another Qt option with a value is not mistaken for it.
TEST(Platform_Theme, ValueTakenInEitherSpelling)
{
    EXPECT_EQ(Parse_Command_Line({ "-platformtheme", "gtk3" }).qt_platform_theme, QByteArray("gtk3"));
    EXPECT_EQ(Parse_Command_Line({ "--platformtheme=xdgdesktopportal", "-style", "fusion" }).qt_platform_theme,
              QByteArray("xdgdesktopportal"));
    EXPECT_EQ(Parse_Command_Line({ "-style", "fusion" }).qt_platform_theme, QByteArray());
}

// The own field is the expected answer to whether the program should use its own event dispatcher
// instead of leaving that to Qt.
struct Dispatcher_Row : Named_Row {
    tk::Dispatcher_Environment env;
    bool own;
};

// The first flag gives false in both rows that set it. A theme named in the second value outweighs
// the desktop in the third: xdgdesktopportal gives true on GNOME and qgnomeplatform gives false on
// KDE. With no theme named, GNOME or XFCE gives false when the last flag is set, and ubuntu:GNOME
// shows that the desktop may be one part of a list split by colons.
const Dispatcher_Row Dispatchers[] = {
    { { "plain_x_session" }, { false, {}, {}, false }, true },
    { { "gnome_without_a_gtk_theme" }, { false, {}, "GNOME", false }, true },
    { { "gnome_with_the_gtk_theme" }, { false, {}, "GNOME", true }, false },
    { { "ubuntu_gnome_with_the_gtk_theme" }, { false, {}, "ubuntu:GNOME", true }, false },
    { { "xfce_with_the_gtk_theme" }, { false, {}, "XFCE", true }, false },
    { { "kde_with_a_gtk_theme_installed" }, { false, {}, "KDE", true }, true },
    { { "operators_no_glib_left_alone" }, { true, {}, {}, false }, false },
    { { "operators_no_glib_even_on_gnome" }, { true, {}, "GNOME", true }, false },
    { { "gtk_theme_asked_for" }, { false, "gtk3", {}, false }, false },
    { { "gnome_platform_theme_asked_for" }, { false, "qgnomeplatform", "KDE", false }, false },
    { { "unknown_theme_may_need_glib" }, { false, "acme", {}, false }, false },
    { { "portal_theme_needs_no_glib" }, { false, "xdgdesktopportal", "GNOME", true }, true },
    { { "kde_theme_needs_no_glib" }, { false, "KDE", "GNOME", true }, true },
};

class Dispatcher : public ::testing::TestWithParam<Dispatcher_Row> {};

TEST_P(Dispatcher, ChosenBeforeTheApplication)
{
    EXPECT_EQ(tk::Choose_Own_Dispatcher(GetParam().env), GetParam().own);
}

INSTANTIATE_TEST_SUITE_P(Rows, Dispatcher, ::testing::ValuesIn(Dispatchers), Row_Name);

// The defaults describe a run that never ended, so a result that was not filled in cannot pass for
// status 0.
struct Ran {
    bool finished = false;
    int status = -1;
    QString out, err;
};

// The real program with no display: QT_QPA_PLATFORM=xcb without DISPLAY
// would abort if it made its application.
Ran Run_Without_Display(const QStringList& args)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both display variables are removed from the copied environment, or the result would depend
    // on the session the tests are started from.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KELMORA_PROGRAM), args);
    Ran r;
    // An abort counts as a crash exit and leaves finished false, just as a timeout does, so
    // callers check this field before they trust the status.
    r.finished = p.waitForFinished(Limit_Ms) && p.exitStatus() == QProcess::NormalExit;
    r.status = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

TEST(Program_Options, HelpAndVersionPrintAndEndWithoutADisplay)
{
    const Ran help = Run_Without_Display({ QStringLiteral("--help") });
    ASSERT_TRUE(help.finished) << help.err.toStdString();
    EXPECT_EQ(help.status, 0);
    // The whole output must equal the text from the function linked into this test, so a stray
    // line on standard output fails. The loop below then checks that this text itself mentions the
    // options and sources.
    EXPECT_EQ(help.out, Usage_Text());
    EXPECT_EQ(help.err, QString());
    for (const char* option : { "--com1 DEVICE", "--com2 DEVICE", "--record FILE", "record the readings to FILE (CSV)",
                                "KELMORA_COM1", "kelmora.conf" })
        EXPECT_TRUE(help.out.contains(QString::fromUtf8(option))) << option;

    const Ran version = Run_Without_Display({ QStringLiteral("--version") });
    ASSERT_TRUE(version.finished);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, Version_Text());
    // Fixes only the name and the major number, so a minor release does not break the test.
    EXPECT_TRUE(version.out.startsWith(QStringLiteral("Kelmora 1."))) << version.out.toStdString();
}

// Reads the page's source, not its formatted form, which is why the options are searched for with
// roff's escaped hyphens: --com1 is written there as \-\-com1.
TEST(Program_Options, ManualPageListsTheOptionsAndTheSettingsFile)
{
    QFile page(QStringLiteral(MANUAL_PAGE));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(page.readAll());
    for (const char* item : { "\\-\\-com1", "\\-\\-com2", "\\-\\-record", "\\-\\-help", "\\-\\-version",
                              "KELMORA_COM1", "kelmora/kelmora.conf", "[ports]" })
        EXPECT_TRUE(text.contains(QString::fromUtf8(item))) << item;
}

TEST(Program_Options, MistakesGoToStderrWithTheUsageAndFail)
{
    struct Row {
        QStringList args;
        QString problem;
    };
    const Row rows[] = {
        { { "--bogus" }, QStringLiteral("Kelmora: unknown option '--bogus'\n") },
        { { "--com1" }, QStringLiteral("Kelmora: option '--com1' needs a value (DEVICE)\n") },
        { { "--record" }, QStringLiteral("Kelmora: option '--record' needs a value (FILE)\n") },
    };
    for (const Row& row : rows) {
        // Names the arguments in the failure output, as the assertions in the loop are the same
        // lines for each row.
        SCOPED_TRACE(row.args.join(' ').toStdString());
        const Ran r = Run_Without_Display(row.args);
        ASSERT_TRUE(r.finished) << r.err.toStdString();
        EXPECT_EQ(r.status, 2);
        // Standard output stays empty on a mistake, so a script that reads it does not take the
        // usage text for a result. The problem opens standard error and the usage closes it.
        EXPECT_EQ(r.out, QString());
        EXPECT_TRUE(r.err.startsWith(row.problem)) << r.err.toStdString();
        EXPECT_TRUE(r.err.endsWith(Usage_Text()));
    }
}

// The real program from a desktop menu has no variables: --com1 or the
// settings file bring the open button to the line. A preloaded driver
// clicks "开启串口" and "发送" as the operator would.
TEST(Program_Options, ComOneOptionAndSettingsFileReachTheOpenButton)
{
    Settings_Home home;
    struct Row {
        const char* what;
        bool option, variable, file;
    };
    const Row rows[] = {
        { "--com1 over the variable and the file", true, true, true },
        { "the settings file alone", false, false, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Fresh pseudo-terminals for each row: one must receive the request and the other must
        // stay silent, so a wrong source shows up as bytes in the wrong place.
        Pty chosen, other;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Both variables are cleared first, so that one set in the tester's own shell cannot
        // decide the outcome.
        env.remove(QStringLiteral("KELMORA_COM1"));
        env.remove(QStringLiteral("KELMORA_COM2"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.Home());
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(DRIVER_FILE));
        const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
        // A sanitized build refuses to start when another library is preloaded ahead of its
        // runtime, and this option turns that check off. Options already set are kept in front:
        // detect_leaks=0 becomes detect_leaks=0:verify_asan_link_order=0.
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + QStringLiteral("verify_asan_link_order=0"));
        QStringList args;
        if (row.option)
            args << QStringLiteral("--com1") << QString::fromStdString(chosen.Slave_Path());
        if (row.variable)
            env.insert(QStringLiteral("KELMORA_COM1"), QString::fromStdString(other.Slave_Path()));
        // When the option is given, the file names the other line, as the variable does, so both
        // weaker sources point away from the expected one. Without the option the file names the
        // chosen line and must be enough by itself.
        home.Write(QByteArray("[ports]\nCOM1=") + (row.option ? other : chosen).Slave_Path().c_str() + "\n");
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(KELMORA_PROGRAM), args);
        ASSERT_TRUE(p.waitForStarted(Limit_Ms));
        // The default request arrives on the chosen line only; then the run is ended.
        const QByteArray request = chosen.Read_Exactly(8, Limit_Ms);
        // Six bytes of request and the CRC 0x2CC4, low byte first, so c4 comes before 2c.
        EXPECT_EQ(request.toHex(' ').toStdString(), "03 03 00 10 00 02 c4 2c");
        EXPECT_TRUE(other.Read_Available().isEmpty());
        // On Unix terminate sends SIGTERM. The status 0 expected below means that the program
        // answers it with an ordinary end and is not killed by the signal.
        p.terminate();
        EXPECT_TRUE(p.waitForFinished(Limit_Ms));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }
}

} // namespace
