// What the operator is told, and what the window shows, when the conversion
// library cannot be bound, or is found wrong once bound. The binding is made once per process and the real
// library sits beside the test programs, so each case runs a helper program
// copied into a folder of its own, with or without a library beside it, and
// reads what it printed.
#include "tests/support/Damaged_Library.h"
#include "tests/support/Foreign_Words.h"
#include "tests/support/Run.h"
#include "platform/toolkit/Toolkit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace tk = platform::toolkit;

namespace {

struct Box_Line {
    int icon = -1, buttons = -1;
    QString title, text;
};

struct Child_Run : Run_Result {
    std::vector<QString> replies;   // "REPLY ..." lines
    std::vector<QString> orders;    // the byte orders lines
    std::vector<Box_Line> boxes;
};

// `replies` as the child takes them (none: its own two); `wrong` chooses
// how the fixture library beside it is wrong.
Child_Run Run_Child_In(const QString& dir, const QString& working_dir, const QStringList& replies = {},
                       const QString& wrong = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("KELMORA_WRONG_BEYOND"));
    if (!wrong.isEmpty())
        env.insert(QStringLiteral("KELMORA_WRONG_BEYOND"), wrong);
    // Only what lies beside the program may be found.
    env.remove(QStringLiteral("LD_LIBRARY_PATH"));
    env.remove(QStringLiteral("KELMORA_COM1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The reasons are Chinese whatever the locale.
    for (const char* v : { "LC_ALL", "LC_MESSAGES", "LANGUAGE" })
        env.remove(QString::fromLatin1(v));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C"));
    Child_Run run;
    static_cast<Run_Result&>(run) =
        Run_Program(QDir(dir).filePath(QStringLiteral("receive_library_child")), replies, working_dir, env);
    static const QRegularExpression box(QStringLiteral(R"(^BOX (\d+) (\d+) \[(.*)\] \[(.*)\]$)"));
    for (const QString& line : run.output.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("REPLY ")))
            run.replies.push_back(line);
        if (line.startsWith(QLatin1String("ORDERS ")))
            run.orders.push_back(line);
        const auto m = box.match(line);
        if (m.hasMatch())
            run.boxes.push_back({ m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3), m.captured(4) });
    }
    return run;
}

bool Copy_Executable(const QString& from, const QString& to)
{
    if (!QFile::copy(from, to))
        return false;
    return QFile::setPermissions(to, QFile::permissions(from) | QFileDevice::ExeOwner);
}

} // namespace

TEST(Library_Missing, ToldOnceWhileTheLogsGoOn)
{
    struct Row {
        std::string what;
        QByteArray library;       // written beside the program as libTindral.so; null: none
        const char* reason;       // in the box besides the file name; null: no box
        const char* text13;       // after each reply
        std::function<bool(const QString&)> make = {};   // makes libTindral.so instead
        bool checker = true;      // the checker program beside the program
    };
    const auto copy_of = [](const char* file) {
        return [file](const QString& target) { return QFile::copy(QString::fromUtf8(file), target); };
    };
    const QByteArray real = Library_Bytes(QStringLiteral(TINDRAL_FILE));
    ASSERT_FALSE(real.isEmpty());
    const qsizetype load_end = Load_End(real);
    std::vector<Row> rows = {
        { "no library", QByteArray(), "libTindral.so：在程序所在的文件夹和库的搜索路径中都找不到", " " },
        { "a library without InttoFloat", Library_Bytes(QStringLiteral(STUB_FILE)), "库中没有函数 InttoFloat", " " },
        { "the real library", real, nullptr, "12.500" },
        { "an empty file", QByteArray(""), "文件是空的", " " },
        { "another processor's library", With_Machine(real, Foreign_Machine()), "这是为另一种处理器编译的库（ELF 机器类型 ", " " },
        { "a 32-bit library", [&] {
              QByteArray b = real;
              b[EI_CLASS] = char(ELFCLASS32);
              return b;
          }(), "这是 32 位的库，本程序是 64 位的", " " },
        // A sound-looking library is first loaded and called in a process
        // of its own; what goes wrong there is reported and the window goes on.
        { "an InttoFloat that crashes", {}, "调用 InttoFloat 时崩溃（信号 11 SIGSEGV）", " ", copy_of(BAD_CRASH_FILE) },
        { "an InttoFloat that hangs", {}, "调用 InttoFloat 时超过 2 秒没有结束，已中止", " ", copy_of(BAD_HANG_FILE) },
        { "an InttoFloat one unit off", {}, "InttoFloat 的结果不对：输入 00 00 80 3F，应得 1，实际得到 1.00000012", " ",
          copy_of(BAD_WRONG_FILE) },
        { "InttoFloat exported as data", {}, "InttoFloat 不是函数，而是数据对象", " ", copy_of(BAD_DATA_FILE) },
        { "a missing dependency", {}, "找不到它依赖的库 libkelmora_test_dependency.so", " ", copy_of(BAD_NEEDS_FILE) },
        // Its constructor answers for the checker and ends it: without the
        // check's own question the window would show InttoFloat's -1.000.
        { "a constructor that forges the answer", {}, "载入时进程意外退出（退出码 0）", " ", copy_of(BAD_FORGE_FILE) },
        // Never opened: a FIFO would block the open, and the window with it.
        { "a FIFO", {}, "libTindral.so：不是普通文件，而是命名管道（FIFO）", " ",
          [](const QString& target) { return ::mkfifo(QFile::encodeName(target).constData(), 0644) == 0; } },
        { "a directory", {}, "libTindral.so：不是普通文件，而是文件夹", " ",
          [](const QString& target) { return QDir().mkpath(target); } },
        { "the real library without its checker", real, "无法检查：找不到检查程序 ", " ", {}, false },
    };
    // An unreadable file is refused with its reason (root reads everything).
    if (::getuid() != 0) {
        rows.push_back({ "an unreadable library", {}, "libTindral.so：无法读取：没有权限", " ",
                         [&](const QString& target) {
                             return Write_File(target, real) && QFile::setPermissions(target, QFileDevice::WriteOwner);
                         } });
    }
    // Random bytes over the dynamic section crash the linker while it maps the file.
    for (const unsigned seed : { 1u, 2u, 3u })
        rows.push_back({ "dynamic section scrambled, seed " + std::to_string(seed), With_Dynamic_Scrambled(real, seed),
                         "libTindral.so：载入时崩溃（信号 ", " " });
    // Cut inside the header, inside the program headers, and inside the
    // loadable segments (dlopen would map past the end of the file there).
    for (const qsizetype cut : { qsizetype(10), qsizetype(100), qsizetype(1000), load_end / 2, load_end - 1 })
        rows.push_back({ "cut to " + std::to_string(cut) + " bytes", real.left(cut), "文件不完整：", " " });
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(Copy_Executable(QStringLiteral(CHILD_FILE), dir.filePath(QStringLiteral("receive_library_child"))));
        if (r.checker) {
            ASSERT_TRUE(Copy_Executable(QStringLiteral(CHECKER_FILE), dir.filePath(QStringLiteral("kelmora-libcheck"))));
        }
        const QString target = dir.filePath(QStringLiteral("libTindral.so"));
        if (r.make) {
            ASSERT_TRUE(r.make(target));
        } else if (!r.library.isNull()) {
            ASSERT_TRUE(Write_File(target, r.library));
        }
        // Run from the folder that holds the real library: the current
        // directory must not stand in for a missing one.
        const Child_Run run = Run_Child_In(dir.path(), QStringLiteral(TINDRAL_DIR));
        ASSERT_TRUE(run.finished) << run.output.toStdString();
        ASSERT_EQ(run.exit_code, 0) << run.output.toStdString();

        ASSERT_EQ(run.replies.size(), 2u) << run.output.toStdString();
        for (int n = 0; n < 2; ++n)
            EXPECT_EQ(run.replies[n], QStringLiteral("REPLY %1 HEX_GREW 1 TEXT13 [%2]").arg(n + 1).arg(QLatin1String(r.text13)));
        // ABCD is the reading the window shows, so without one it has none;
        // the other orders come from the bytes and stay.
        ASSERT_EQ(run.orders.size(), 1u) << run.output.toStdString();
        EXPECT_EQ(run.orders[0].toStdString(),
                  std::string("ORDERS [字节序：ABCD ") + (r.reason ? "—" : "12.500")
                      + "  CDAB 0.000  BADC 197632.000  DCBA 0.000]");
        if (!r.reason) {
            EXPECT_TRUE(run.boxes.empty()) << run.output.toStdString();
            continue;
        }
        // One box for the whole run, the second reply adds none.
        ASSERT_EQ(run.boxes.size(), 1u) << run.output.toStdString();
        const Box_Line& b = run.boxes[0];
        EXPECT_TRUE(b.text.contains(QStringLiteral("libTindral.so"))) << b.text.toStdString();
        EXPECT_TRUE(b.text.contains(QString::fromUtf8(r.reason))) << b.text.toStdString();
        // Paths and names aside, nothing English.
        QString words = b.text;
        words.remove(QRegularExpression(QStringLiteral("/[!-~]*")));
        EXPECT_EQ(Foreign_Words(words, { QStringLiteral("libTindral.so"), QStringLiteral("libkelmora_test_dependency.so"),
                                         QStringLiteral("InttoFloat"), QStringLiteral("SIGSEGV"), QStringLiteral("FIFO"),
                                         QStringLiteral("ELF") }),
                  QStringList())
            << b.text.toStdString();
        EXPECT_EQ(b.icon, int(tk::Msg_Icon::Critical));
        EXPECT_EQ(b.buttons, int(tk::Msg_Buttons::OK));
        EXPECT_EQ(b.title, QStringLiteral("Kelmora"));
    }
}

// A library the check passes may still be wrong on a value only a reply
// brings. The window holds every result to the float the four bytes are:
// one wrong result drops the library as the check would have, told once,
// and no reading of it stays on show. Values the window refuses are never
// converted, so a library wrong only on those does no harm.
TEST(Library_Wrong_Beyond_The_Check, AWrongResultIsNeverShown)
{
    struct Row {
        const char* wrong;                 // KELMORA_WRONG_BEYOND; "" right everywhere
        QStringList replies;               // read replies without their CRC
        QStringList text13;                // after each reply
        const char* reason;                // the library's box; null: none
        int rejections;                    // boxes for refused values
    };
    const QString twelve_and_a_half = QStringLiteral("03030441480000");
    const QString minus_twelve_and_a_half = QStringLiteral("030304C1480000");
    const QString subnormal = QStringLiteral("03030400400000");   // 2^-127
    const QString infinity = QStringLiteral("0303047F800000");
    const QString nan = QStringLiteral("030304FFFFFFFF");
    const QString ten = QStringLiteral("03030441200000");
    const Row rows[] = {
        { "", { twelve_and_a_half, minus_twelve_and_a_half, subnormal, infinity, ten },
          { "12.500", "-12.500", "0.000", "0.000", "10.000" }, nullptr, 1 },
        // The right reading before stays no longer than the library does.
        { "negative", { twelve_and_a_half, minus_twelve_and_a_half, twelve_and_a_half },
          { "12.500", " ", " " }, "InttoFloat 的结果不对：输入 00 00 48 C1，应得 -12.5，实际得到 12.5", 0 },
        { "subnormal", { twelve_and_a_half, subnormal, ten },
          { "12.500", " ", " " }, "InttoFloat 的结果不对：输入 00 00 40 00，应得 5.87747175e-39，实际得到 0", 0 },
        { "order", { twelve_and_a_half, ten },
          { " ", " " }, "InttoFloat 的结果不对：输入 00 00 48 41，应得 12.5，实际得到 2.59198177e-41", 0 },
        { "special", { twelve_and_a_half, infinity, nan, ten },
          { "12.500", "12.500", "12.500", "10.000" }, nullptr, 2 },
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(*r.wrong ? r.wrong : "right everywhere");
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(Copy_Executable(QStringLiteral(CHILD_FILE), dir.filePath(QStringLiteral("receive_library_child"))));
        ASSERT_TRUE(Copy_Executable(QStringLiteral(CHECKER_FILE), dir.filePath(QStringLiteral("kelmora-libcheck"))));
        ASSERT_TRUE(QFile::copy(QStringLiteral(RIGHT_WHERE_CHECKED_FILE), dir.filePath(QStringLiteral("libTindral.so"))));
        const Child_Run run =
            Run_Child_In(dir.path(), QStringLiteral(TINDRAL_DIR), r.replies, QString::fromLatin1(r.wrong));
        ASSERT_TRUE(run.finished) << run.output.toStdString();
        ASSERT_EQ(run.exit_code, 0) << run.output.toStdString();
        ASSERT_EQ(run.replies.size(), size_t(r.replies.size())) << run.output.toStdString();
        for (int n = 0; n < int(r.replies.size()); ++n)
            EXPECT_EQ(run.replies[n].toStdString(),
                      QStringLiteral("REPLY %1 HEX_GREW 1 TEXT13 [%2]").arg(n + 1).arg(r.text13[n]).toStdString());
        // The first reply's reading in the byte orders is the box's.
        ASSERT_EQ(run.orders.size(), 1u) << run.output.toStdString();
        const QString abcd = r.text13[0] == QStringLiteral(" ") ? QStringLiteral("—") : r.text13[0];
        EXPECT_TRUE(run.orders[0].startsWith(QStringLiteral("ORDERS [字节序：ABCD ") + abcd + QStringLiteral("  ")))
            << run.orders[0].toStdString();
        int rejections = 0;
        std::vector<Box_Line> library;
        for (const auto& b : run.boxes) {
            if (b.text == QStringLiteral("输入浮点数据错误，请重新输入！   "))
                ++rejections;
            else
                library.push_back(b);
        }
        EXPECT_EQ(rejections, r.rejections) << run.output.toStdString();
        if (!r.reason) {
            EXPECT_TRUE(library.empty()) << run.output.toStdString();
            continue;
        }
        // Told once, though more replies came.
        ASSERT_EQ(library.size(), 1u) << run.output.toStdString();
        EXPECT_EQ(library[0].text.toStdString(), std::string("无法使用转换库 libTindral.so：") + r.reason
                                                     + "\\n读数将不再更新。");
        EXPECT_EQ(library[0].icon, int(tk::Msg_Icon::Critical));
        EXPECT_EQ(library[0].buttons, int(tk::Msg_Buttons::OK));
        EXPECT_EQ(library[0].title.toStdString(), "Kelmora");
    }
}
