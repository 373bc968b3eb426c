#include "platform/toolkit/Toolkit.h"
#include "platform/toolkit/Display_Platform.h"
#include "platform/toolkit/Texts.h"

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

namespace platform::toolkit {

namespace {

Msg_Hook msg_hook;
Save_Hook save_hook;
QPointer<QWidget> main_window;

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

void Set_Main_Window(QWidget* window) { main_window = window; }

QWidget* Box_Owner()
{
    // Not the active window: it is null while another program has the focus.
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    if (main_window)
        return main_window;
    return QApplication::activeWindow();
}

Msg_Answer MsgBox(const QString& text, Msg_Buttons buttons, Msg_Icon icon, const QString& title)
{
    Msg_Request request { text, buttons, icon, title.isEmpty() ? Program_Title() : title };
    gates::Modal_Scope scope;
    if (msg_hook)
        return msg_hook(request);

    QMessageBox box(To_Qt(icon), request.title, text,
                    buttons == Msg_Buttons::OK ? QMessageBox::Ok : (QMessageBox::Ok | QMessageBox::Cancel),
                    Box_Owner());
    Keep_Fixed_Size_Buttons(&box);
    box.setDefaultButton(QMessageBox::Ok);
    return box.exec() == QMessageBox::Ok ? Msg_Answer::OK : Msg_Answer::Cancel;
}

void Set_MsgBox_Hook(Msg_Hook hook) { msg_hook = std::move(hook); }

QString Save_Dialog(QWidget* parent, const Save_Request& request)
{
    gates::Modal_Scope scope;
    if (save_hook)
        return save_hook(request);
    const QFileDialog::Options options = request.confirm_overwrite ? QFileDialog::Options()
                                                                   : QFileDialog::DontConfirmOverwrite;
    return QFileDialog::getSaveFileName(parent, request.title, request.start_path, request.filter, nullptr, options);
}

void Set_Save_Dialog_Hook(Save_Hook hook) { save_hook = std::move(hook); }

} // namespace platform::toolkit
