/*
 * Shows modal message boxes and save dialogs, yields to the event loop, and puts off actions until
 * neither stands in their way. Two gates, one for boxes and one for yields, count how deeply they
 * are nested. A postponed action goes through the event queue, looks at its gate when it comes
 * due, and is parked if the gate is still held; the last one to leave the gate queues the parked
 * actions again. The gates and hooks are shared without locks, so all of this belongs on the GUI
 * thread. The rest sets up Qt's translations and the C library's character type.
 */
#include "toolkit/Toolkit.h"
#include "toolkit/Texts.h"

#include <QApplication>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QTranslator>
#include <clocale>
#include <langinfo.h>
#include <utility>
#include <vector>

namespace platform::toolkit {

namespace {

Msg_Hook msg_hook;
Save_Hook save_hook;

struct Held {
    // Becomes null when the object is destroyed, so an action whose context has gone is dropped
    // instead of run.
    QPointer<QObject> context;
    std::function<void()> action;
    bool first = false;   // ahead of the events already queued
};

// Runs an action posted at high priority: the events queued so far keep
// their order behind it.
class Action_Event : public QEvent {
public:
    static QEvent::Type Kind()
    {
        // Registered once, on first use, so the number cannot clash with another event type
        // registered in the program.
        static const auto kind = QEvent::Type(QEvent::registerEventType());
        return kind;
    }
    explicit Action_Event(std::function<void()> f) : QEvent(Kind()), action(std::move(f)) {}
    std::function<void()> action;
};

class Action_Runner : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (e->type() != Action_Event::Kind())
            return QObject::event(e);
        static_cast<Action_Event*>(e)->action();
        return true;
    }
};

// Something actions wait to be past: open boxes, or a handler's yield. An
// action that comes due while it lasts is parked, and queued again once it
// ends, so that one that began meanwhile holds it once more.
struct Gate {
    int depth = 0;
    std::vector<Held> parked;
};
Gate modal;
Gate yielding;

// Never runs the action itself, even with the gate free: it comes due from the event loop, and
// only then is the depth looked at. The queued lambdas keep a reference to the gate, so a gate
// must outlive them, as the two globals do.
void Queue_Past(Gate& gate, Held h)
{
    if (!h.context)
        return;
    // Taken before h is moved into the lambda below, which leaves its own pointer unusable.
    QObject* context = h.context.data();
    if (h.first) {
        // One runner for the thread's lifetime; the context is checked when
        // the action comes due.
        static Action_Runner* runner = new Action_Runner;
        QCoreApplication::postEvent(runner, new Action_Event([&gate, h = std::move(h)]() mutable {
            if (!h.context)
                return;
            // The whole record is parked, its priority included, so the action goes ahead of
            // others again when it is queued anew.
            if (gate.depth > 0)
                gate.parked.push_back(std::move(h));
            else
                h.action();
        }), Qt::HighEventPriority);
        return;
    }
    // The context is the receiver here, so Qt itself discards the call if the context is destroyed
    // before it comes due.
    QMetaObject::invokeMethod(context, [&gate, h = std::move(h)]() mutable {
        if (gate.depth > 0)
            gate.parked.push_back(std::move(h));
        else
            h.action();
    }, Qt::QueuedConnection);
}

// Ends one level of the gate. With a box open over another the depth falls from 2 to 1 and the
// actions stay parked; at 0 they are queued again in the order they were parked. None runs inside
// this call, so the caller finishes first.
void Leave(Gate& gate)
{
    if (--gate.depth > 0)
        return;
    auto due = std::move(gate.parked);
    gate.parked.clear();
    for (auto& h : due)
        Queue_Past(gate, std::move(h));
}

// Leaves the gate in the destructor, so each return path of a dialog function does it, the hook's
// included.
struct Modal_Scope {
    Modal_Scope() { ++modal.depth; }
    ~Modal_Scope() { Leave(modal); }
};

QMessageBox::Icon To_Qt(Msg_Icon icon)
{
    switch (icon) {
    case Msg_Icon::Information: return QMessageBox::Information;
    case Msg_Icon::Critical: return QMessageBox::Critical;
    case Msg_Icon::None: break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

QString Program_Title()
{
    QString name = QApplication::applicationDisplayName();
    return name.isEmpty() ? texts::Fallback_Title : name;
}

QTranslator* Install_Qt_Translations(const QLocale& locale)
{
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // Its parent is the application, so a translator that failed to load would otherwise stay
        // until exit.
        delete translator;
        return nullptr;
    }
    QCoreApplication::installTranslator(translator);
    return translator;
}

QTranslator* Install_Qt_Translations() { return Install_Qt_Translations(QLocale()); }

void Use_Utf8_Character_Type()
{
    const char* codeset = nl_langinfo(CODESET);
    if (qstricmp(codeset, "UTF-8") == 0 || qstricmp(codeset, "utf8") == 0)
        return;
    // Copied into a byte array because a later setlocale call may overwrite the string it
    // returned.
    QByteArray name = std::setlocale(LC_CTYPE, nullptr);
    // Cuts the codeset and the modifier: de_DE.ISO-8859-1@euro becomes de_DE, then de_DE.UTF-8
    // below. The second cut is for names with a modifier but no codeset, such as de_DE@euro.
    for (char cut : { '.', '@' }) {
        const qsizetype at = name.indexOf(cut);
        if (at >= 0)
            name.truncate(at);
    }
    if (!name.isEmpty() && std::setlocale(LC_CTYPE, (name + ".UTF-8").constData()))
        return;
    // Reached when the language has no UTF-8 locale installed; the language part of the character
    // type is given up for the encoding.
    std::setlocale(LC_CTYPE, "C.UTF-8");
}

Msg_Answer MsgBox(const QString& text, Msg_Buttons buttons, Msg_Icon icon, const QString& title)
{
    Msg_Request request { text, buttons, icon, title.isEmpty() ? Program_Title() : title };
    // Declared before the box, so the box is destroyed first and the parked actions are queued
    // after it has gone.
    Modal_Scope scope;
    if (msg_hook)
        return msg_hook(request);

    QMessageBox box(To_Qt(icon), request.title, text,
                    buttons == Msg_Buttons::OK ? QMessageBox::Ok : (QMessageBox::Ok | QMessageBox::Cancel),
                    QApplication::activeWindow());
    box.setDefaultButton(QMessageBox::Ok);
    // Any result other than the OK button counts as Cancel.
    return box.exec() == QMessageBox::Ok ? Msg_Answer::OK : Msg_Answer::Cancel;
}

void Set_MsgBox_Hook(Msg_Hook hook) { msg_hook = std::move(hook); }

QString Save_Dialog(QWidget* parent, const Save_Request& request)
{
    Modal_Scope scope;
    if (save_hook)
        return save_hook(request);
    return QFileDialog::getSaveFileName(parent, request.title, request.start_path, request.filter);
}

void Set_Save_Dialog_Hook(Save_Hook hook) { save_hook = std::move(hook); }

void DoEvents()
{
    // The glib dispatcher skips events posted before the dispatch that runs
    // this handler began; sending them first lets every pending event run.
    ++yielding.depth;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // A handler run by the yield may yield again; the inner call only lowers the depth from 2 to
    // 1, so parked actions wait until the outermost yield is over.
    Leave(yielding);
}

void Post_Outside_Yield(QObject* context, std::function<void()> action)
{
    Queue_Past(yielding, { context, std::move(action) });
}

void Post_Outside_Yield_First(QObject* context, std::function<void()> action)
{
    Queue_Past(yielding, { context, std::move(action), true });
}

bool In_Modal() { return modal.depth > 0; }

void Hold_Until_Modal_Ends(QObject* context, std::function<void()> action)
{
    // With no box open the action still goes through the queue, so it never runs inside this call,
    // and a box opened before it comes due holds it after all.
    if (modal.depth == 0)
        Queue_Past(modal, { context, std::move(action) });
    else
        modal.parked.push_back({ context, std::move(action) });
}

} // namespace platform::toolkit
