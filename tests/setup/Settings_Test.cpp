// The settings file: what a save changes in the text, what a read finds,
// and writing it whole or not at all.
#include "tests/support/Named_Row.h"
#include "tests/support/Run.h"
#include "tests/setup/Settings_Fixture.h"

#include "platform/files/Files.h"
#include "platform/text/Errno_Reason.h"

#include <QFileInfo>
#include <QProcessEnvironment>
#include <sys/stat.h>

namespace comm = platform::comm;

namespace {

using Values = QMap<QByteArray, QByteArray>;

// One save as pure text. A change with an empty value asks for the key to be removed, so it must
// leave no line behind.
struct Edit_Row : Named_Row {
    QByteArray before;
    Values changes;
    QByteArray after;
};

// The expected texts are exact to the byte. For duplicates: com1 = a, COM2=b, COM1=c with COM1 set
// to ttyUSB1 becomes COM1=ttyUSB1, COM2=b. The new line takes the place of the first match,
// whatever its case or spacing, and the later match goes. A key not yet there goes to the end of
// [ports], before the blank line that parts it from the next group.
const Edit_Row Edits[] = {
    { { "new_file" }, "", { { "COM1", "/dev/ttyUSB0" }, { "COM2", "" } }, "[ports]\nCOM1=/dev/ttyUSB0\n" },
    { { "other_groups_and_comments_kept" },
      "; mine\n[window]\nCOM1=not a port\n\n[ports]\n# adapter\nCOM2=/dev/ttyS1\n\n[later]\nx=1\n",
      { { "COM1", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0" } },
      "; mine\n[window]\nCOM1=not a port\n\n[ports]\n# adapter\nCOM2=/dev/ttyS1\n"
      "COM1=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0\n\n[later]\nx=1\n" },
    { { "replaced_in_place_and_duplicates_dropped" }, "[ports]\ncom1 = a\nCOM2=b\nCOM1=c\n",
      { { "COM1", "ttyUSB1" } }, "[ports]\nCOM1=ttyUSB1\nCOM2=b\n" },
    { { "empty_value_removes_the_key" }, "[ports]\nCOM1=a\nCOM2=b\n", { { "COM1", "" }, { "COM2", "" } }, "[ports]\n" },
    { { "group_appended_after_others" }, "[window]\nx=1", { { "COM2", "lab/com2" } },
      "[window]\nx=1\n\n[ports]\nCOM2=lab/com2\n" },
    { { "crlf_lines_read_and_written_plain" }, "[ports]\r\nCOM1=a\r\n", { { "COM1", "b" } }, "[ports]\nCOM1=b\n" },
    { { "spaces_and_quotes_quoted" }, "", { { "COM1", " odd\"name " } }, "[ports]\nCOM1=\" odd\\\"name \"\n" },
    { { "option_keys_beside_the_device" }, "[ports]\ncom1_parity=odd\nCOM1=a\n",
      { { "COM1_PARITY", "even" }, { "COM2_STOP_BITS", "2" } },
      "[ports]\nCOM1_PARITY=even\nCOM1=a\nCOM2_STOP_BITS=2\n" },
    { { "byte_order_mark_kept" }, "\xEF\xBB\xBF[ports]\nCOM1=a\n", { { "COM1", "b" } },
      "\xEF\xBB\xBF[ports]\nCOM1=b\n" },
    { { "bytes_that_are_not_utf8_kept" }, "[ports]\nCOM2=x\n", { { "COM1", "/tmp/dev-\xff" } },
      "[ports]\nCOM2=x\nCOM1=/tmp/dev-\xff\n" },
};

class Settings_Edit : public ::testing::TestWithParam<Edit_Row> {};

TEST_P(Settings_Edit, SaveChangesOnlyThePortsAndReadsBack)
{
    const Edit_Row& r = GetParam();
    // Both calls take bytes and return their result without being given a path, so this test needs
    // no Settings_Home.
    const QByteArray after = comm::Settings_With(r.before, r.changes);
    // Compared as std::string, which gtest prints as text when the two differ.
    EXPECT_EQ(after.toStdString(), r.after.toStdString());
    // What was saved is what is read.
    const Values read = comm::Values_In_Settings(after);
    // Only the changed keys are looked up. A removed key passes because value() gives an empty
    // array for a key that is absent, equal to the empty value asked for. The row with spaces and
    // a quote shows that reading undoes the quoting that saving added.
    for (auto it = r.changes.begin(); it != r.changes.end(); ++it)
        EXPECT_EQ(read.value(it.key()), it.value()) << it.key().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Rows, Settings_Edit, ::testing::ValuesIn(Edits), Row_Name);

// An empty com1 or com2 stands for both a key that is absent and one with no value; the test does
// not tell them apart.
struct Read_Row : Named_Row {
    QByteArray text;
    QByteArray com1, com2;
};

// Of two COM1 lines the first counts, x and not y, which agrees with the edit that replaces the
// first and drops the rest. COM01 is not taken for COM1: the key must match apart from its case.
// Spaces at the end of a value last only inside quotes.
const Read_Row Reads[] = {
    { { "plain" }, "[ports]\nCOM1=/dev/ttyUSB0\nCOM2=ttyACM0\n", "/dev/ttyUSB0", "ttyACM0" },
    { { "other_group_ignored" }, "[other]\nCOM1=x\n[ports]\nCOM2=y\n", "", "y" },
    { { "first_value_counts" }, "[ports]\nCOM1=x\nCOM1=y\n", "x", "" },
    { { "empty_value_is_none" }, "[ports]\nCOM1=\nCOM2 = \n", "", "" },
    { { "comments_and_junk_ignored" }, "[ports]\n;COM1=x\n#COM2=y\nnonsense\nCOM01=z\n", "", "" },
    { { "quoted_value" }, "[ports]\nCOM1=\"/dev/my port \"\n", "/dev/my port ", "" },
    { { "byte_order_mark_skipped" }, "\xEF\xBB\xBF[ports]\nCOM1=ttyUSB0\n", "ttyUSB0", "" },
    { { "bytes_that_are_not_utf8_kept" }, "[ports]\nCOM1=/tmp/dev-\xff\nCOM2=\"a\xfe \"\n", "/tmp/dev-\xff", "a\xfe " },
    { { "any_case_of_the_key" }, "[ports]\ncom2=y\n", "", "y" },
};

class Settings_Read : public ::testing::TestWithParam<Read_Row> {};

TEST_P(Settings_Read, FindsThePorts)
{
    const Read_Row& r = GetParam();
    const Values values = comm::Values_In_Settings(r.text);
    EXPECT_EQ(values.value("COM1"), r.com1);
    EXPECT_EQ(values.value("COM2"), r.com2);
}

INSTANTIATE_TEST_SUITE_P(Rows, Settings_Read, ::testing::ValuesIn(Reads), Row_Name);

// Hidden and System are asked for so that a temporary file left under a dotted name, or a dangling
// link, shows in the list as well. Comparing the whole list then proves that nothing else is
// there.
QStringList Files_In(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

TEST(Settings_File, PathFollowsXdgConfigHome)
{
    // Puts back the variable it saved when the test ends, so the changes to XDG_CONFIG_HOME below
    // do not reach later tests.
    Settings_Home home;
    EXPECT_EQ(comm::Settings_File_Path(), QFile::encodeName(home.File()));
    // A relative XDG_CONFIG_HOME is ignored, as the XDG rules say.
    const QByteArray in_home = QFile::encodeName(QDir::homePath()) + "/.config/kelmora/kelmora.conf";
    // Only the path is asked for from here on: nothing is read or written in the real home folder,
    // and the folders named need not exist.
    qputenv("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(comm::Settings_File_Path(), in_home);
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(comm::Settings_File_Path(), in_home);
    // Its bytes are kept as they are.
    qputenv("XDG_CONFIG_HOME", "/tmp/conf-\xff");
    EXPECT_EQ(comm::Settings_File_Path(), QByteArray("/tmp/conf-\xff/kelmora/kelmora.conf"));
}

TEST(Settings_File, WrittenWholeIntoNewPrivateFoldersAndNothingElseLeft)
{
    Settings_Home home;
    // The temporary folder starts empty, so this save has to make the kelmora folder itself.
    ASSERT_TRUE(comm::Write_Settings({ { "COM1", "/dev/ttyUSB0" } }));
    EXPECT_EQ(home.Read(), QByteArray("[ports]\nCOM1=/dev/ttyUSB0\n"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(home.Home() + QStringLiteral("/kelmora")).constData(), &st), 0);
    // The mask drops the file type bits. A folder made with 0777 under the common umask 022 would
    // come out as 0755 and fail here.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The second save names COM2 alone; COM1 must survive from the file already there.
    ASSERT_TRUE(comm::Write_Settings({ { "COM2", "ttyUSB1" } }));
    EXPECT_EQ(home.Read(), QByteArray("[ports]\nCOM1=/dev/ttyUSB0\nCOM2=ttyUSB1\n"));
    EXPECT_EQ(Files_In(home.Home() + QStringLiteral("/kelmora")), QStringList { QStringLiteral("kelmora.conf") });
    const comm::Settings_Read read = comm::Read_Settings();
    EXPECT_EQ(read.error, 0);
    EXPECT_EQ(read.Port(2), QByteArray("ttyUSB1"));
}

TEST(Settings_File, ALinkedFileIsWrittenWhereTheLinkLeads)
{
    Settings_Home home;
    // Lies outside the kelmora folder, so the link crosses from one folder to another.
    const QString kept = home.Home() + QStringLiteral("/dotfiles.conf");
    {
        // The block closes the file at its end, which flushes the text before the save reads it.
        QFile f(kept);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[ports]\nCOM2=x\n");
    }
    ASSERT_TRUE(QDir().mkpath(home.Home() + QStringLiteral("/kelmora")));
    ASSERT_TRUE(QFile::link(kept, home.File()));
    ASSERT_TRUE(comm::Write_Settings({ { "COM1", "y" } }));
    // Renaming a new file over the link itself would leave a plain file here. Still a link, and
    // the new text read through it, together mean that the target was written.
    EXPECT_TRUE(QFileInfo(home.File()).isSymLink());
    EXPECT_EQ(home.Read(), QByteArray("[ports]\nCOM2=x\nCOM1=y\n"));
}

// Failures keep the old file as it was and leave no temporary file; the
// cause is the system's own, as a number the window words.
TEST(Settings_File, FailuresChangeNothingAndSayWhy)
{
    // Both cases use the same home, so the first has to clear away what it made before the second
    // can build its folders.
    Settings_Home home;
    {
        SCOPED_TRACE("the folder is a plain file");
        QFile f(home.Home() + QStringLiteral("/kelmora"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        const comm::Settings_Write w = comm::Write_Settings({ { "COM1", "x" } });
        EXPECT_EQ(w.error, ENOTDIR);
        EXPECT_EQ(Files_In(home.Home()), QStringList { QStringLiteral("kelmora") });
        // The name must be free again: the next case needs a folder where this plain file stood.
        ASSERT_TRUE(f.remove());
    }
    {
        SCOPED_TRACE("the file is a folder");
        // Makes kelmora.conf itself a folder, along with the one above it.
        ASSERT_TRUE(QDir().mkpath(home.File()));
        const comm::Settings_Write w = comm::Write_Settings({ { "COM1", "x" } });
        EXPECT_EQ(w.error, EISDIR);
        // The one entry is that folder; a temporary file made beside it would be a second.
        EXPECT_EQ(Files_In(home.Home() + QStringLiteral("/kelmora")), QStringList { QStringLiteral("kelmora.conf") });
        EXPECT_EQ(comm::Read_Settings().error, EISDIR);
    }
}

// A new settings file is readable as usual whatever the umask; a replaced
// one keeps the permissions it had.
TEST(Settings_File, NewFileReadableWhateverTheUmaskReplacedOneKeepsItsMode)
{
    Settings_Home home;
    // The umask belongs to the whole process. It is put back before the first assertion, since a
    // failed ASSERT returns at once and would leave it set for later tests; that is why the result
    // waits in a variable.
    const mode_t saved = ::umask(077);
    const comm::Settings_Write first = comm::Write_Settings({ { "COM1", "a" } });
    ::umask(saved);
    ASSERT_TRUE(first);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(home.File()).constData(), &st), 0);
    // Creating with 0644 under umask 077 would give only 0600, so the mode has to be set apart
    // from the creation.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    // Differs from the mode of a new file, so a replacement that took the default again would be
    // seen.
    ASSERT_EQ(::chmod(QFile::encodeName(home.File()).constData(), 0600), 0);
    ASSERT_TRUE(comm::Write_Settings({ { "COM2", "b" } }));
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
    // The text handed to each try, in order; its size tells how often the edit was made.
    std::vector<QByteArray> seen;
    // The first try is given "one", adds "theirs" to the file behind the editor's back and returns
    // a text without it, which must be thrown away. The second is given both lines and its result
    // is the one kept.
    const auto w = platform::files::Edit_File_Atomically(path, [&](const QByteArray& now) {
        seen.push_back(now);
        // Only the first try interferes, so the second finds the file at rest. The block also
        // closes the file, so the added line is written before the callback returns.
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
    // Gives each try a different text to write. Successive numbers mostly have the same length, so
    // the file's size alone would not show the change.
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
    // The last number written must stand, without "ours". How many tries are made is left open.
    EXPECT_EQ(f.readAll(), QByteArray::number(n));
    EXPECT_EQ(Files_In(dir.path()), QStringList { QStringLiteral("f") });
}

// What the operator is shown of a name and types back is the name's bytes
// again: one conversion each way.
TEST(Name_Text, ShownNamesAreTheirBytesAgain)
{
    using platform::text::Name_From_Text;
    using platform::text::Readable_Path;
    // Plain ASCII, a lone byte that is not UTF-8, valid Chinese followed by bad bytes, and a real
    // backslash and x that must not be taken for an escape.
    for (const QByteArray& name : { QByteArray("/dev/ttyUSB0"), QByteArray("/tmp/dev-\xff"),
                                    QByteArray("/tmp/\xe4\xb8\xb2\xe5\x8f\xa3-\xfe\x80"), QByteArray("/a\\xq") }) {
        EXPECT_EQ(Name_From_Text(Readable_Path(name)), name) << name.toStdString();
    }
    EXPECT_EQ(Readable_Path(QByteArray("/tmp/dev-\xff")), QStringLiteral("/tmp/dev-\\xff"));
    // Hex digits of either case are read. \x41 stays as typed, because it names an ASCII byte and
    // not one that needs escaping, and so does \x with no digits after it.
    EXPECT_EQ(Name_From_Text(QStringLiteral("串口\\xFF\\x41\\x")), QByteArray("\xe4\xb8\xb2\xe5\x8f\xa3\xff\\x41\\x"));
}

// The settings file on a failing disk, through the file-system fault shim:
// a failed write or sync of the file keeps the old one and says why; a
// folder that cannot be synced once the new file is in place is no failure
// of the save (it never was for this file).
struct Settings_Fault : Named_Row {
    const char* faults;   // KELMORA_FS_FAIL, the folder appended
    const char* said;     // the probe's line
    QByteArray after;     // the file then
};

// The count in a sync fault starts at 0: fsync 0 is the new file's, before it takes the old one's
// place, and fsync 1 comes after. That is why one keeps "old" and the other has "new". The number
// after FAILED is the errno: 28 for ENOSPC, 5 for EIO.
const Settings_Fault Settings_Faults[] = {
    { { "disk_full" }, "write:ENOSPC:0b:", "FAILED 28 磁盘已满", "[ports]\nCOM1=old\n" },
    { { "sync_fails" }, "fsync:EIO:0:", "FAILED 5 输入/输出错误", "[ports]\nCOM1=old\n" },
    { { "rename_fails" }, "rename:EIO:0:", "FAILED 5 输入/输出错误", "[ports]\nCOM1=old\n" },
    // The second sync in the folder is the folder's own.
    { { "folder_sync_fails" }, "fsync:EIO:1:", "SAVED", "[ports]\nCOM1=new\n" },
};

class Settings_On_A_Failing_Disk : public ::testing::TestWithParam<Settings_Fault> {};

TEST_P(Settings_On_A_Failing_Disk, KeepsTheOldFileOrSavesAsPromised)
{
    const Settings_Fault& c = GetParam();
    Settings_Home home;
    home.Write("[ports]\nCOM1=old\n");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Set for the child alone, so the file calls of this test process are not made to fail.
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(FS_FAULTS));
    // AddressSanitizer stops a program at startup when another library is loaded ahead of its
    // runtime, as a preloaded one is. This option turns that check off and keeps the options
    // already set.
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
    env.insert(QStringLiteral("KELMORA_FS_FAIL"), QString::fromUtf8(c.faults) + home.Home() + QStringLiteral("/kelmora"));
    const Run_Result r = Run_Program(QStringLiteral(SETTINGS_PROBE), { home.File(), QStringLiteral("COM1"), QStringLiteral("new") },
                                     {}, env);
    // The probe exits with 0 for a failed save too, so this only shows that it ran; the outcome is
    // in its line.
    ASSERT_TRUE(r.finished && r.exit_code == 0) << r.output.toStdString();
    EXPECT_EQ(r.output.trimmed().toStdString(), c.said);
    EXPECT_EQ(home.Read(), c.after);
    // Holds for all rows: a failed save must also remove its temporary file.
    EXPECT_EQ(Files_In(home.Home() + QStringLiteral("/kelmora")), QStringList { QStringLiteral("kelmora.conf") });
}

INSTANTIATE_TEST_SUITE_P(Rows, Settings_On_A_Failing_Disk, ::testing::ValuesIn(Settings_Faults), Row_Name);

} // namespace
