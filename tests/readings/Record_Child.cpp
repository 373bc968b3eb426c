// The window recording while it polls, in a process of its own so a test can
// kill it or give it a full disk. Arguments: the record file and the polling
// interval in ms, and optionally a size at which the file is emptied under
// the record once, as a log rotator does ("ROTATED" then); COM1 comes from
// KELMORA_COM1. Reports on stdout:
// "WRITER <pid>" and "RECORDING" once the record has started, "ROWS <n>"
// whenever the record has taken more rows, "BOX <text>" for every box, and
// after the box that stops the record "FILE <lines> <ends with a line end>
// <lines of eight fields> <NUL bytes> <headers>" of the record file, then it
// ends.
#include "operator/Form1.h"
#include "platform/toolkit/Toolkit.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QTimer>

#include "readings/Record_Format.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace tk = platform::toolkit;

namespace {

void Say(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

void Report_File(const QByteArray& name)
{
    QFile f(QFile::decodeName(name));
    const QByteArray bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    const QList<QByteArray> lines = bytes.split('\n');
    int complete = 0;
    for (const QByteArray& l : lines)
        complete += !l.isEmpty() && l.count(',') == 7;
    Say(QStringLiteral("FILE %1 %2 %3 %4 %5")
            .arg(bytes.count('\n'))
            .arg(bytes.endsWith('\n') ? 1 : 0)
            .arg(complete)
            .arg(bytes.count('\0'))
            .arg(bytes.count(readings::Record_Header)));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: readings_record_child FILE INTERVAL_MS [ROTATE_AT_BYTES]\n");
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelmora"));
    const QByteArray path = argv[1];
    tk::Set_MsgBox_Hook([&](const tk::Msg_Request& r) {
        Say(QStringLiteral("BOX ") + QString(r.text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
        if (r.text.startsWith(QStringLiteral("记录已停止"))) {
            Report_File(path);
            QTimer::singleShot(0, &app, &QApplication::quit);
        }
        return tk::Msg_Answer::OK;
    });
    Form1 form;
    form.Start();
    form.Command1_Click();
    if (!form.MSComm1.PortOpen()) {
        Say(QStringLiteral("NOT OPEN"));
        return 1;
    }
    if (!form.readings->Start_Record(path))
        return 1;
    Say(QStringLiteral("WRITER %1").arg(form.readings->Recording().Writer_Process()));
    Say(QStringLiteral("RECORDING"));
    // Every row as soon as the record has taken it: a test that kills this
    // process knows which rows were decided.
    QTimer rows_told;
    int64_t told = 0;
    long long rotate_at = argc == 4 ? std::atoll(argv[3]) : -1;
    QObject::connect(&rows_told, &QTimer::timeout, [&] {
        struct stat st {};
        if (rotate_at >= 0 && ::stat(path.constData(), &st) == 0 && st.st_size >= rotate_at) {
            if (::truncate(path.constData(), 0) == 0)
                Say(QStringLiteral("ROTATED"));
            rotate_at = -1;
        }
        const int64_t rows = form.readings->Recording().Rows_Taken();
        if (rows != told)
            Say(QStringLiteral("ROWS %1").arg(told = rows));
    });
    rows_told.start(1);
    form.Text4.Set_Text(QString::fromLocal8Bit(argv[2]));
    form.Check4.Widget()->click();
    // The first automatic send comes after the designed interval; no wait.
    form.Timer3_Timer();
    return app.exec();
}
