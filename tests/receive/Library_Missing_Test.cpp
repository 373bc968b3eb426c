// What the operator is told when the conversion library cannot be bound.
// The binding is made once per process and the real library sits beside the
// test programs, so each case runs a helper program copied into a folder of
// its own, with or without a library beside it, and reads what it printed.
#include "tests/support/Damaged_Library.h"
#include "tests/support/Run.h"
#include "platform/toolkit/Toolkit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace tk = platform::toolkit;

namespace {

struct Box_Line {
    int icon = -1, buttons = -1;
    QString title, text;
};

struct Child_Run : Run_Result {
    std::vector<QString> replies;   // "REPLY ..." lines
    std::vector<Box_Line> boxes;
};

Child_Run Run_Child_In(const QString& dir, const QString& working_dir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Only what lies beside the program may be found.
    env.remove(QStringLiteral("LD_LIBRARY_PATH"));
    env.remove(QStringLiteral("KELMORA_COM1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    Child_Run run;
    static_cast<Run_Result&>(run) =
        Run_Program(QDir(dir).filePath(QStringLiteral("receive_library_child")), {}, working_dir, env);
    static const QRegularExpression box(QStringLiteral(R"(^BOX (\d+) (\d+) \[(.*)\] \[(.*)\]$)"));
    for (const QString& line : run.output.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("REPLY ")))
            run.replies.push_back(line);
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
    };
    const QByteArray real = Library_Bytes(QStringLiteral(TINDRAL_FILE));
    ASSERT_FALSE(real.isEmpty());
    const qsizetype load_end = Load_End(real);
    std::vector<Row> rows = {
        { "no library", QByteArray(), "", " " },
        { "a library without InttoFloat", Library_Bytes(QStringLiteral(STUB_FILE)), "InttoFloat", " " },
        { "the real library", real, nullptr, "12.500" },
        { "an empty file", QByteArray(""), "empty file", " " },
        { "another processor's library", With_Machine(real, Foreign_Machine()), "another processor", " " },
    };
    // Cut inside the header, inside the program headers, and inside the
    // loadable segments (dlopen would map past the end of the file there).
    for (const qsizetype cut : { qsizetype(10), qsizetype(100), qsizetype(1000), load_end / 2, load_end - 1 })
        rows.push_back({ "cut to " + std::to_string(cut) + " bytes", real.left(cut), "truncated", " " });
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(Copy_Executable(QStringLiteral(CHILD_FILE), dir.filePath(QStringLiteral("receive_library_child"))));
        if (!r.library.isNull()) {
            ASSERT_TRUE(Write_File(dir.filePath(QStringLiteral("libTindral.so")), r.library));
        }
        // Run from the folder that holds the real library: the current
        // directory must not stand in for a missing one.
        const Child_Run run = Run_Child_In(dir.path(), QStringLiteral(TINDRAL_DIR));
        ASSERT_TRUE(run.finished) << run.output.toStdString();
        ASSERT_EQ(run.exit_code, 0) << run.output.toStdString();

        ASSERT_EQ(run.replies.size(), 2u) << run.output.toStdString();
        for (int n = 0; n < 2; ++n)
            EXPECT_EQ(run.replies[n], QStringLiteral("REPLY %1 HEX_GREW 1 TEXT13 [%2]").arg(n + 1).arg(QLatin1String(r.text13)));
        if (!r.reason) {
            EXPECT_TRUE(run.boxes.empty()) << run.output.toStdString();
            continue;
        }
        // One box for the whole run, the second reply adds none.
        ASSERT_EQ(run.boxes.size(), 1u) << run.output.toStdString();
        const Box_Line& b = run.boxes[0];
        EXPECT_TRUE(b.text.contains(QStringLiteral("libTindral.so"))) << b.text.toStdString();
        EXPECT_TRUE(b.text.contains(QLatin1String(r.reason))) << b.text.toStdString();
        EXPECT_EQ(b.icon, int(tk::Msg_Icon::Critical));
        EXPECT_EQ(b.buttons, int(tk::Msg_Buttons::OK));
        EXPECT_EQ(b.title, QStringLiteral("Kelmora"));
    }
}
