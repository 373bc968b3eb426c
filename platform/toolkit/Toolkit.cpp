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

int modal_depth = 0;
int yield_depth = 0;
Msg_Hook msg_hook;
Save_Hook save_hook;

struct Held {
    QPointer<QObject> context;
    std::function<void()> action;
};
std::vector<Held> held;
std::vector<Held> after_yield;

// Queued; if it comes due inside a yield, it waits for that yield to end.
void Queue_Outside_Yield(Held h)
{
    if (!h.context)
        return;
    QObject* context = h.context.data();
    QMetaObject::invokeMethod(context, [h = std::move(h)]() mutable {
        if (yield_depth > 0)
            after_yield.push_back(std::move(h));
        else
            h.action();
    }, Qt::QueuedConnection);
}

// Queued; a box opened between posting and delivery holds it again.
void Queue_Unless_Modal(Held h)
{
    if (!h.context)
        return;
    QObject* context = h.context.data();
    QMetaObject::invokeMethod(context, [h = std::move(h)]() mutable {
        if (modal_depth > 0)
            held.push_back(std::move(h));
        else
            h.action();
    }, Qt::QueuedConnection);
}

void Release_Held()
{
    auto pending = std::move(held);
    held.clear();
    for (auto& h : pending)
        Queue_Unless_Modal(std::move(h));
}

struct Modal_Scope {
    Modal_Scope() { ++modal_depth; }
    ~Modal_Scope()
    {
        if (--modal_depth == 0)
            Release_Held();
    }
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
    QByteArray name = std::setlocale(LC_CTYPE, nullptr);
    for (char cut : { '.', '@' }) {
        const qsizetype at = name.indexOf(cut);
        if (at >= 0)
            name.truncate(at);
    }
    if (!name.isEmpty() && std::setlocale(LC_CTYPE, (name + ".UTF-8").constData()))
        return;
    std::setlocale(LC_CTYPE, "C.UTF-8");
}

Msg_Answer MsgBox(const QString& text, Msg_Buttons buttons, Msg_Icon icon, const QString& title)
{
    Msg_Request request { text, buttons, icon, title.isEmpty() ? Program_Title() : title };
    Modal_Scope scope;
    if (msg_hook)
        return msg_hook(request);

    QMessageBox box(To_Qt(icon), request.title, text,
                    buttons == Msg_Buttons::OK ? QMessageBox::Ok : (QMessageBox::Ok | QMessageBox::Cancel),
                    QApplication::activeWindow());
    box.setDefaultButton(QMessageBox::Ok);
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
    ++yield_depth;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (--yield_depth == 0) {
        auto due = std::move(after_yield);
        after_yield.clear();
        for (auto& h : due)
            Queue_Outside_Yield(std::move(h));
    }
}

void Post_Outside_Yield(QObject* context, std::function<void()> action)
{
    Queue_Outside_Yield({ context, std::move(action) });
}

bool In_Modal() { return modal_depth > 0; }

void Hold_Until_Modal_Ends(QObject* context, std::function<void()> action)
{
    if (modal_depth == 0)
        Queue_Unless_Modal({ context, std::move(action) });
    else
        held.push_back({ context, std::move(action) });
}

} // namespace platform::toolkit
