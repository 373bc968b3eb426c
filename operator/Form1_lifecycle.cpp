// Start-up, shut-down, the about box, the clear commands and saving the log.
#include "operator/Form1.h"
#include "operator/Strings.h"
#include "platform/files/Files.h"
#include "platform/text/Errno_Reason.h"
#include "platform/text/Text.h"
#include "platform/toolkit/Process.h"
#include "platform/toolkit/Toolkit.h"

#include <cerrno>
#include <QCloseEvent>

namespace tk = platform::toolkit;
namespace files = platform::files;

namespace {

QString Save_Reason(const files::Write_Result& r)
{
    using F = files::Write_Failure;
    switch (r.failure) {
    case F::No_Dir: return strings::Save_No_Dir;
    case F::Path_Not_Dir: return platform::text::Errno_Reason(ENOTDIR);
    case F::No_Dir_Access: return strings::Save_No_Dir_Access;
    case F::Is_Dir: return strings::Save_Is_Dir;
    case F::Read_Only: return strings::Save_Read_Only;
    case F::No_Dir_Write: return strings::Save_No_Dir_Write;
    case F::No_File_Write: return strings::Save_No_File_Write;
    case F::Disk_Full: return platform::text::Errno_Reason(ENOSPC);
    case F::Is_Device: return strings::Save_Is_Device;
    case F::Is_Fifo: return strings::Save_Is_Fifo;
    case F::Is_Socket: return strings::Save_Is_Socket;
    case F::Not_Regular: return strings::Save_Not_Regular;
    case F::Not_Synced:
    case F::Other:
    case F::None: break;
    }
    return strings::Save_Other.arg(platform::text::Errno_Reason(r.error));
}

} // namespace

void Form1::Start()
{
    Form_Load();
    show();
    Text1.Set_Focus();
    Timer1.Set_Enabled(true);
}

void Form1::Form_Load()
{
    // Fixed values the control accepts on a closed port: nothing to report.
    (void)MSComm1.Set_InputLen(0);
    (void)MSComm1.Set_InputMode(1);
    (void)MSComm1.Set_Settings(strings::Start_Settings);
    Take_Port_Framing();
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
    // Qt's dialog needs descriptors for its threads, and GLib ends the
    // process when it gets none: refused here, the port and its lock intact.
    if (const int free = tk::Free_Descriptors(); free < tk::Save_Dialog_Descriptors) {
        tk::MsgBox(strings::Save_No_Descriptors.arg(tk::Descriptor_Limit()).arg(free).arg(tk::Save_Dialog_Descriptors),
                   tk::Msg_Buttons::OK, tk::Msg_Icon::Critical);
        return;
    }
    // The log as it is when the command is chosen: ticks and replies go on
    // while the dialog is open and may cut or extend it.
    const QByteArray bytes = Text1.Text().toUtf8();
    const QString path = tk::Save_Dialog(this, { strings::Save_Title,
        files::Join_Path(files::Desktop_Folder(), strings::Save_Start_Name), strings::Save_Filter });
    if (path.isEmpty())
        return;
    // Written whole or not at all: a failed save leaves the old file as it was.
    const auto r = files::Write_File_Atomically(path, bytes);
    if (r)
        return;
    const QString shown = platform::text::Readable_Path(files::Native_Path(path));
    const QString text = r.failure == files::Write_Failure::Not_Synced
        ? strings::Save_Not_Synced.arg(shown, platform::text::Errno_Reason(r.error))
        : strings::Save_Failed.arg(shown, Save_Reason(r));
    tk::MsgBox(text, tk::Msg_Buttons::OK, tk::Msg_Icon::Critical);
}
