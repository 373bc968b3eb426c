// The settings file: what a save changes in the text, what a read finds,
// and writing it whole or not at all.
#include "tests/support/Named_Row.h"
#include "tests/setup/Settings_Fixture.h"

#include "platform/files/Files.h"

#include <QFileInfo>
#include <sys/stat.h>

namespace comm = platform::comm;

namespace {

using Ports = QMap<int16_t, QString>;

struct Edit_Row : Named_Row {
    QByteArray before;
    Ports ports;
    QByteArray after;
};

const Edit_Row Edits[] = {
    { { "new_file" }, "", { { 1, "/dev/ttyUSB0" }, { 2, "" } }, "[ports]\nCOM1=/dev/ttyUSB0\n" },
    { { "other_groups_and_comments_kept" },
      "; mine\n[window]\nCOM1=not a port\n\n[ports]\n# adapter\nCOM2=/dev/ttyS1\n\n[later]\nx=1\n",
      { { 1, "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0" } },
      "; mine\n[window]\nCOM1=not a port\n\n[ports]\n# adapter\nCOM2=/dev/ttyS1\n"
      "COM1=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0\n\n[later]\nx=1\n" },
    { { "replaced_in_place_and_duplicates_dropped" }, "[ports]\ncom1 = a\nCOM2=b\nCOM1=c\n",
      { { 1, "ttyUSB1" } }, "[ports]\nCOM1=ttyUSB1\nCOM2=b\n" },
    { { "empty_value_removes_the_key" }, "[ports]\nCOM1=a\nCOM2=b\n", { { 1, "" }, { 2, "" } }, "[ports]\n" },
    { { "group_appended_after_others" }, "[window]\nx=1", { { 2, "lab/com2" } },
      "[window]\nx=1\n\n[ports]\nCOM2=lab/com2\n" },
    { { "crlf_lines_read_and_written_plain" }, "[ports]\r\nCOM1=a\r\n", { { 1, "b" } }, "[ports]\nCOM1=b\n" },
    { { "spaces_and_quotes_quoted" }, "", { { 1, " odd\"name " } }, "[ports]\nCOM1=\" odd\\\"name \"\n" },
};

class Settings_Edit : public ::testing::TestWithParam<Edit_Row> {};

TEST_P(Settings_Edit, SaveChangesOnlyThePortsAndReadsBack)
{
    const Edit_Row& r = GetParam();
    const QByteArray after = comm::Settings_With_Ports(r.before, r.ports);
    EXPECT_EQ(after.toStdString(), r.after.toStdString());
    // What was saved is what is read.
    const Ports read = comm::Ports_In_Settings(after);
    for (auto it = r.ports.begin(); it != r.ports.end(); ++it)
        EXPECT_EQ(read.value(it.key()), it.value()) << "COM" << it.key();
}

INSTANTIATE_TEST_SUITE_P(Rows, Settings_Edit, ::testing::ValuesIn(Edits), Row_Name);

struct Read_Row : Named_Row {
    QByteArray text;
    QString com1, com2;
};

const Read_Row Reads[] = {
    { { "plain" }, "[ports]\nCOM1=/dev/ttyUSB0\nCOM2=ttyACM0\n", "/dev/ttyUSB0", "ttyACM0" },
    { { "other_group_ignored" }, "[other]\nCOM1=x\n[ports]\nCOM2=y\n", "", "y" },
    { { "first_value_counts" }, "[ports]\nCOM1=x\nCOM1=y\n", "x", "" },
    { { "empty_value_is_none" }, "[ports]\nCOM1=\nCOM2 = \n", "", "" },
    { { "comments_and_junk_ignored" }, "[ports]\n;COM1=x\n#COM2=y\nnonsense\nCOM01=z\n", "", "" },
    { { "quoted_value" }, "[ports]\nCOM1=\"/dev/my port \"\n", "/dev/my port ", "" },
};

class Settings_Read : public ::testing::TestWithParam<Read_Row> {};

TEST_P(Settings_Read, FindsThePorts)
{
    const Read_Row& r = GetParam();
    const Ports ports = comm::Ports_In_Settings(r.text);
    EXPECT_EQ(ports.value(1), r.com1);
    EXPECT_EQ(ports.value(2), r.com2);
}

INSTANTIATE_TEST_SUITE_P(Rows, Settings_Read, ::testing::ValuesIn(Reads), Row_Name);

QStringList Files_In(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

TEST(Settings_File, PathFollowsXdgConfigHome)
{
    Settings_Home home;
    EXPECT_EQ(comm::Settings_File_Path(), home.File());
    // A relative XDG_CONFIG_HOME is ignored, as the XDG rules say.
    qputenv("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(comm::Settings_File_Path(), QDir::homePath() + QStringLiteral("/.config/kelmora/kelmora.conf"));
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(comm::Settings_File_Path(), QDir::homePath() + QStringLiteral("/.config/kelmora/kelmora.conf"));
}

TEST(Settings_File, WrittenWholeIntoNewPrivateFoldersAndNothingElseLeft)
{
    Settings_Home home;
    ASSERT_TRUE(comm::Write_Port_Settings({ { 1, QStringLiteral("/dev/ttyUSB0") } }));
    EXPECT_EQ(home.Read(), QByteArray("[ports]\nCOM1=/dev/ttyUSB0\n"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(home.Home() + QStringLiteral("/kelmora")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_TRUE(comm::Write_Port_Settings({ { 2, QStringLiteral("ttyUSB1") } }));
    EXPECT_EQ(home.Read(), QByteArray("[ports]\nCOM1=/dev/ttyUSB0\nCOM2=ttyUSB1\n"));
    EXPECT_EQ(Files_In(home.Home() + QStringLiteral("/kelmora")), QStringList { QStringLiteral("kelmora.conf") });
    const comm::Settings_Read read = comm::Read_Port_Settings();
    EXPECT_EQ(read.error, 0);
    EXPECT_EQ(read.ports.value(2), QStringLiteral("ttyUSB1"));
}

TEST(Settings_File, ALinkedFileIsWrittenWhereTheLinkLeads)
{
    Settings_Home home;
    const QString kept = home.Home() + QStringLiteral("/dotfiles.conf");
    {
        QFile f(kept);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[ports]\nCOM2=x\n");
    }
    ASSERT_TRUE(QDir().mkpath(home.Home() + QStringLiteral("/kelmora")));
    ASSERT_TRUE(QFile::link(kept, home.File()));
    ASSERT_TRUE(comm::Write_Port_Settings({ { 1, QStringLiteral("y") } }));
    EXPECT_TRUE(QFileInfo(home.File()).isSymLink());
    EXPECT_EQ(home.Read(), QByteArray("[ports]\nCOM2=x\nCOM1=y\n"));
}

// Failures keep the old file as it was and leave no temporary file; the
// cause is the system's own, as a number the window words.
TEST(Settings_File, FailuresChangeNothingAndSayWhy)
{
    Settings_Home home;
    {
        SCOPED_TRACE("the folder is a plain file");
        QFile f(home.Home() + QStringLiteral("/kelmora"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        const comm::Settings_Write w = comm::Write_Port_Settings({ { 1, QStringLiteral("x") } });
        EXPECT_EQ(w.error, ENOTDIR);
        EXPECT_EQ(Files_In(home.Home()), QStringList { QStringLiteral("kelmora") });
        ASSERT_TRUE(f.remove());
    }
    {
        SCOPED_TRACE("the file is a folder");
        ASSERT_TRUE(QDir().mkpath(home.File()));
        const comm::Settings_Write w = comm::Write_Port_Settings({ { 1, QStringLiteral("x") } });
        EXPECT_EQ(w.error, EISDIR);
        EXPECT_EQ(Files_In(home.Home() + QStringLiteral("/kelmora")), QStringList { QStringLiteral("kelmora.conf") });
        EXPECT_EQ(comm::Read_Port_Settings().error, EISDIR);
    }
}

// A new settings file is readable as usual whatever the umask; a replaced
// one keeps the permissions it had.
TEST(Settings_File, NewFileReadableWhateverTheUmaskReplacedOneKeepsItsMode)
{
    Settings_Home home;
    const mode_t saved = ::umask(077);
    const comm::Settings_Write first = comm::Write_Port_Settings({ { 1, QStringLiteral("a") } });
    ::umask(saved);
    ASSERT_TRUE(first);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(home.File()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    ASSERT_EQ(::chmod(QFile::encodeName(home.File()).constData(), 0600), 0);
    ASSERT_TRUE(comm::Write_Port_Settings({ { 2, QStringLiteral("b") } }));
    ASSERT_EQ(::stat(QFile::encodeName(home.File()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(home.Read(), QByteArray("[ports]\nCOM1=a\nCOM2=b\n"));
}

// Another program writes the file while ours is being made: the edit is
// made again on top of what it wrote, never over it.
TEST(Atomic_Edit, AChangeMadeMeanwhileIsKeptAndEditedOnTopOf)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("f")));
    {
        QFile f(QFile::decodeName(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("one\n");
    }
    std::vector<QByteArray> seen;
    const auto w = platform::files::Edit_File_Atomically(path, [&](const QByteArray& now) {
        seen.push_back(now);
        if (seen.size() == 1) {
            QFile f(QFile::decodeName(path));
            EXPECT_TRUE(f.open(QIODevice::Append));
            f.write("theirs\n");
        }
        return now + "ours\n";
    });
    ASSERT_TRUE(w) << int(w.failure) << ' ' << w.error;
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], QByteArray("one\ntheirs\n"));
    QFile f(QFile::decodeName(path));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("one\ntheirs\nours\n"));
    EXPECT_EQ(Files_In(dir.path()), QStringList { QStringLiteral("f") });
}

// One that never stops changing it is not written over: the edit gives up.
TEST(Atomic_Edit, AFileThatKeepsChangingIsLeftAsItsWriterLeftIt)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("f")));
    int n = 0;
    const auto w = platform::files::Edit_File_Atomically(path, [&](const QByteArray& now) {
        QFile f(QFile::decodeName(path));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::number(++n));
        return now + "ours";
    });
    EXPECT_FALSE(w);
    EXPECT_EQ(w.error, EAGAIN);
    QFile f(QFile::decodeName(path));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray::number(n));
    EXPECT_EQ(Files_In(dir.path()), QStringList { QStringLiteral("f") });
}

} // namespace
