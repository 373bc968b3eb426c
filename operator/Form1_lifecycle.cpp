// Start-up, shut-down, the about box, the clear commands and saving the log.
#include "Form1.h"
#include "Strings.h"
#include "text/Text.h"
#include "toolkit/Toolkit.h"

#include <QCloseEvent>
#include <QDir>
#include <QSaveFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace tk = platform::toolkit;

namespace {

// Why a file could not be written, found out from the file system: the
// save's own error text is the system's, in English.
QString Save_Reason(const QString& path, const QString& system_text)
{
    const QFileInfo target(path);
    const QByteArray dir = QFile::encodeName(target.absolutePath());
    struct stat st {};
    if (::stat(dir.constData(), &st) != 0) {
        if (errno == EACCES)
            return strings::Save_No_Dir_Access;
        return errno == ENOTDIR ? strings::Save_Path_Not_Dir : strings::Save_No_Dir;
    }
    if (!S_ISDIR(st.st_mode))
        return strings::Save_Path_Not_Dir;
    if (target.isDir())
        return strings::Save_Is_Dir;
    if (::access(dir.constData(), W_OK | X_OK) != 0) {
        if (errno == EROFS)
            return strings::Save_Read_Only;
        return strings::Save_No_Dir_Write;
    }
    if (target.exists() && ::access(QFile::encodeName(path).constData(), W_OK) != 0)
        return errno == EROFS ? strings::Save_Read_Only : strings::Save_No_File_Write;
    struct statvfs fs {};
    if (::statvfs(dir.constData(), &fs) == 0 && fs.f_bavail == 0)
        return strings::Save_Disk_Full;
    return strings::Save_Other.arg(system_text);
}

} // namespace

void Form1::Start()
{
    Form_Load();
    show();
    Text1.Widget()->setFocus();
    Timer1.Set_Enabled(true);
}

void Form1::Form_Load()
{
    // Fixed values the control accepts on a closed port: nothing to report.
    (void)MSComm1.Set_InputLen(0);
    (void)MSComm1.Set_InputMode(1);
    (void)MSComm1.Set_Settings(strings::Start_Settings);
    fasong_num = 0;
    Text3.Set_Text(strings::Blank2);
    using platform::text::Int_To_Text;
    Text6.Set_Text(Int_To_Text(3));
    Text2.Set_Text(Int_To_Text(3));
    Text7.Set_Text(Int_To_Text(0));
    Text8.Set_Text(Int_To_Text(10));
    Text9.Set_Text(Int_To_Text(0));
    Text10.Set_Text(Int_To_Text(2));
    Text11.Set_Text(strings::Blank1);
    Text12.Set_Text(strings::Blank1);
    Text13.Set_Text(strings::Blank1);
    Text14.Set_Text(strings::Blank1);
    Text15.Set_Text(strings::Blank1);
}

void Form1::Form_Unload()
{
    if (MSComm1.PortOpen())
        MSComm1.Close();
    Timer1.Set_Enabled(false);
    Timer3.Set_Enabled(false);
}

void Form1::closeEvent(QCloseEvent* event)
{
    if (!unloaded_) {
        unloaded_ = true;
        Form_Unload();
    }
    event->accept();
}

void Form1::quitpro_Click()
{
    if (MSComm1.PortOpen())
        MSComm1.Close();
    close();
}

void Form1::guanyu_Click()
{
    tk::MsgBox(strings::About_Text, tk::Msg_Buttons::OK, tk::Msg_Icon::None, strings::About_Title);
}

void Form1::clearwin_Click()
{
    Text1.Set_Text(QString());
}

void Form1::Command9_Click()
{
    Text1.Set_Text(QString());
    Text3.Set_Text(strings::Blank1);
}

void Form1::savechuangkou_Click()
{
    // The log as it is when the command is chosen: ticks and replies go on
    // while the dialog is open and may cut or extend it.
    const QByteArray bytes = Text1.Text().toUtf8();
    QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (desktop.isEmpty() || !QDir(desktop).exists())
        desktop = QDir::homePath();
    const QString path = tk::Save_Dialog(this, { strings::Save_Title,
        QDir(desktop).filePath(strings::Save_Start_Name), strings::Save_Filter });
    if (path.isEmpty())
        return;
    // Written whole or not at all: a failed save never leaves half a file.
    QSaveFile file(path);
    bool ok = file.open(QIODevice::WriteOnly);
    if (ok) {
        ok = file.write(bytes) == bytes.size();
        ok = file.commit() && ok;
    }
    if (!ok) {
        const QString reason = Save_Reason(path, file.errorString());
        file.cancelWriting();
        tk::MsgBox(strings::Save_Failed.arg(QDir::toNativeSeparators(path), reason),
                   tk::Msg_Buttons::OK, tk::Msg_Icon::Critical);
    }
}
