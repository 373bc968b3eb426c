#pragma once
// Window-toolkit services the program needs beyond its controls: modal
// message boxes, a save dialog, yielding to pending events, and holding
// back deliveries while a modal box is open.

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

// Shows a modal box and waits for it. An empty title shows the program's
// title. While it is open In_Modal() holds.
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
};
QString Save_Dialog(QWidget* parent, const Save_Request& request);
using Save_Hook = std::function<QString(const Save_Request&)>;
void Set_Save_Dialog_Hook(Save_Hook hook);

// Handles every pending window event, timers and serial traffic included.
void DoEvents();

// Runs `action` through the event queue of `context`, but never inside a
// handler's DoEvents: coming due there, it waits until the outermost
// DoEvents has returned, so that it runs after the handler that yielded.
// `context` going away cancels it.
void Post_Outside_Yield(QObject* context, std::function<void()> action);
// The same, but ahead of the events already queued (those posted at high
// priority aside); they keep their order behind it.
void Post_Outside_Yield_First(QObject* context, std::function<void()> action);

// True while a modal box of ours is open.
bool In_Modal();

// Runs `action` through the event queue of `context` when no modal box is
// open: posted while one is, it waits until the last has closed, and a box
// opened before it comes due holds it again. Used by timers and the serial
// control so that nothing piles up behind a box; `context` going away
// cancels it.
void Hold_Until_Modal_Ends(QObject* context, std::function<void()> action);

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
