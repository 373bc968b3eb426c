// --record FILE: the real program recording from its start (the option
// itself is in the command line's table).
#include "readings/Record_Format.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <thread>

// Runs the program twice. The first run gets a file and is held to three things: the file comes to
// hold exactly the header line, SIGTERM ends the program, and its exit code is 0. The second run
// gets the option without its value, and must exit with 2 and name the missing value on standard
// error.
TEST(Record_Start, TheProgramRecordsFromItsStart)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("start.csv"));
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(KELMORA_PROGRAM), { QStringLiteral("--record"), path });
    const QByteArray header = QByteArray(readings::Record_Header) + '\n';
    QByteArray content;
    // At most 2000 looks, 10 ms apart. Half a header does not end the wait, and after a time-out
    // the check below prints the last content read.
    for (int waited = 0; waited < 20000 && content != header; waited += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            content = f.readAll();
    }
    EXPECT_EQ(content, header);
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();

    QProcess wrong;
    wrong.setProcessEnvironment(env);
    wrong.start(QStringLiteral(KELMORA_PROGRAM), { QStringLiteral("--record") });
    ASSERT_TRUE(wrong.waitForFinished(20000));
    EXPECT_EQ(wrong.exitCode(), 2);
    EXPECT_TRUE(QString::fromUtf8(wrong.readAllStandardError()).contains(QStringLiteral("option '--record' needs a value (FILE)")));
}
