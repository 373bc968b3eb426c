// Starts the window as the program does (limits and signals included),
// optionally opens COM1, puts a log of a given size in the hex log and
// chooses "保存窗口到文件" from the menu.
// The file name comes from the save hook, or with --real-dialog is typed
// into Qt's own dialog. Reports on stdout: every message box, what the
// target is afterwards, the descriptors open before the command, and that
// the window still closed normally.
//
// faults_save_probe [--open] [--real-dialog] [--log BYTES] TARGET
#include "operator/Application.h"
#include "operator/Form1.h"
#include "platform/toolkit/Process.h"
#include "platform/toolkit/Signals.h"
#include "platform/toolkit/Toolkit.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace tk = platform::toolkit;

// The xcb platform talks to the session bus; libdbus keeps a buffer for the
// life of the process. Read by LeakSanitizer only.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}

namespace {

QByteArray Describe(const QString& target)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(target).constData(), &st) != 0)
        return "missing";
    if (S_ISCHR(st.st_mode))
        return "chr";
    if (S_ISFIFO(st.st_mode))
        return "fifo";
    if (S_ISLNK(st.st_mode))
        return "link";
    if (!S_ISREG(st.st_mode))
        return "other";
    QFile f(target);
    if (!f.open(QIODevice::ReadOnly))
        return "unreadable";
    return "reg " + QByteArray::number(st.st_mode & 07777, 8) + ' ' + f.readAll().toBase64();
}

// Types the file name into the dialog once it is up and accepts it once
// the dialog itself reports that name as its choice. Qt's selectFile() does
// not change the name field while the field has the focus, and the focus
// comes with the window's activation, whenever that arrives: the name is
// put into the field itself, and the accept waits for the dialog's answer.
void Answer_Real_Dialog(const QString& target)
{
    auto* timer = new QTimer(qApp);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [target] {
        QWidget* modal = QApplication::activeModalWidget();
        // Replacing a file: the dialog asks first.
        if (auto* ask = qobject_cast<QMessageBox*>(modal)) {
            ask->done(QMessageBox::Yes);
            return;
        }
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog || dialog->property("accepted").toBool())
            return;
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!name)
            return;
        if (!dialog->property("answered").toBool()) {
            dialog->setProperty("answered", true);
            std::printf("DIALOG\n");
            std::fflush(stdout);
        }
        if (dialog->selectedFiles() != QStringList { target }) {
            name->setText(target);
            return;
        }
        dialog->setProperty("accepted", true);
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    });
    timer->start();
}

} // namespace

int main(int argc, char** argv)
{
    tk::Prepare_Process();
    bool open = false;
    bool real_dialog = false;
    int log_bytes = 16;
    QString target;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--open"))
            open = true;
        else if (!std::strcmp(argv[i], "--real-dialog"))
            real_dialog = true;
        else if (!std::strcmp(argv[i], "--log") && i + 1 < argc)
            log_bytes = std::atoi(argv[++i]);
        else
            target = QFile::decodeName(argv[i]);
    }

    QApplication app(argc, argv);
    Setup_Application();
    tk::Set_MsgBox_Hook([](const tk::Msg_Request& r) {
        std::printf("BOX [%s]\n", r.text.toUtf8().constData());
        std::fflush(stdout);
        return tk::Msg_Answer::OK;
    });
    if (real_dialog)
        Answer_Real_Dialog(target);
    else
        tk::Set_Save_Dialog_Hook([target](const tk::Save_Request&) { return target; });

    Form1 form;
    tk::Close_On_Termination_Signals(&form);
    form.Start();
    if (open) {
        form.Command1_Click();
        std::printf("OPEN %d\n", form.MSComm1.PortOpen() ? 1 : 0);
    }
    QString log;
    while (log.size() < log_bytes)
        log += QStringLiteral("3 3 4 41 48 0 0 ");
    log.truncate(log_bytes);
    form.Text1.Set_Text(log);

    std::printf("FDS %lld\n", static_cast<long long>(QDir(QStringLiteral("/proc/self/fd")).count()) - 3);
    form.savechuangkou.Action()->trigger();
    std::printf("AFTER %s\n", Describe(target).constData());
    form.close();
    std::printf("CLOSED %d\n", form.MSComm1.PortOpen() ? 0 : 1);
    std::fflush(stdout);
    return 0;
}
