#pragma once
// Window-toolkit services the program needs beyond its controls: modal
// message boxes and a save dialog, which hold the gates while open.

#include "platform/gates/Gates.h"

#include <QString>
#include <functional>

class QLocale;
class QObject;
class QTranslator;
class QWidget;

namespace platform::toolkit {

enum class Msg_Buttons { OK, OK_Cancel };
enum class Msg_Icon { None, Information, Critical };
enum class Msg_Answer { OK, Cancel };

struct Msg_Request {
    QString text;
    Msg_Buttons buttons = Msg_Buttons::OK;
    Msg_Icon icon = Msg_Icon::None;
    QString title;   // already resolved: never empty
};

// The window boxes belong to. Without it a box raised while another program
// has the focus (a lost line during automatic sending) would have no owner
// and open apart from the window. Forgotten when the window goes.
void Set_Main_Window(QWidget* window);
// A box's owner: the dialog of ours that is open, else the main window.
QWidget* Box_Owner();

// Shows a modal box, owned by Box_Owner(), and waits for it. An empty title
// shows the program's title. While it is open In_Modal() holds.
Msg_Answer MsgBox(const QString& text, Msg_Buttons buttons, Msg_Icon icon,
                  const QString& title = QString());

// Tests (and scripted runs) answer boxes without showing them. The hook runs
// while the box counts as open. An empty function restores real boxes.
using Msg_Hook = std::function<Msg_Answer(const Msg_Request&)>;
void Set_MsgBox_Hook(Msg_Hook hook);

// A save dialog; returns the chosen path or an empty text on cancel.
struct Save_Request {
    QString title;
    QString start_path;
    QString filter;   // Qt filter list, entries separated by ";;"
    // Off where choosing an existing file does not replace it (appending).
    bool confirm_overwrite = true;
};
QString Save_Dialog(QWidget* parent, const Save_Request& request);
using Save_Hook = std::function<QString(const Save_Request&)>;
void Set_Save_Dialog_Hook(Save_Hook hook);

// The yield and the holds are the gates' (platform/gates), named here too
// for the window and the controls, which know them as toolkit operations.
using gates::DoEvents;
using gates::Hold_Until_Modal_Ends;
using gates::In_Modal;
using gates::Post_Outside_Yield;
using gates::Post_Outside_Yield_First;
using gates::Run_When_Idle;

// The title shown on boxes that have none of their own: the application's
// name (never a display name, which Qt would append to every title).
QString Program_Title();

// Installs Qt's own texts (standard buttons, file dialogs) for the UI
// languages of `locale`, the system's by default, from Qt's translations
// folder. The program's captions and messages are not translated. Returns
// the installed translator (owned by the application), or null if none.
QTranslator* Install_Qt_Translations(const QLocale& locale);
QTranslator* Install_Qt_Translations();

// Qt's texts are UTF-8 whatever the locale, but Xlib encodes a window's
// WM_NAME in the C library's character type: under the C locale (or one
// that is not installed) it would store a mangled title. Switches the
// character type to UTF-8 when it is not, keeping the language.
void Use_Utf8_Character_Type();

} // namespace platform::toolkit
