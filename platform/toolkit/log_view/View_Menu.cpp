// The log view's context menu: Qt's own entries and translations, with the
// shortcuts beside them where the desktop shows them.
#include "platform/toolkit/Log_View.h"
#include "platform/toolkit/log_view/Clipboard.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QStyleHints>

namespace platform::toolkit {

namespace {
// The text after a tab is what QMenu shows in its shortcut column. No shortcut is set on the
// action itself, so the keys stay with Handle_Key.
QString Accel(QKeySequence::StandardKey key)
{
    if (!QGuiApplication::styleHints()->showShortcutsInContextMenus())
        return QString();
    return QLatin1Char('\t') + QKeySequence(key).toString(QKeySequence::NativeText);
}

// The lookup goes by Qt's own context and the exact source text, ampersand included; a string that
// is not found comes back untranslated. Accel is therefore appended after the lookup, not passed
// through it.
QString Tr(const char* text) { return QCoreApplication::translate("QWidgetTextControl", text); }
} // namespace

// Builds a new menu at each call, with the view as parent. What is enabled is settled here from
// the selection, the undo state and the clipboard, and does not follow later changes.
QMenu* Log_View::Create_Context_Menu()
{
    auto* menu = new QMenu(this);
    auto add = [&](const QString& text, const char* name, const char* icon, bool enabled, auto act) {
        QAction* a = menu->addAction(text);
        connect(a, &QAction::triggered, this, act);
        a->setObjectName(QString::fromLatin1(name));
        const QIcon themed = QIcon::fromTheme(QString::fromLatin1(icon));
        if (!themed.isNull())
            a->setIcon(themed);
        a->setEnabled(enabled);
        return a;
    };
    const bool sel = Has_Selection();
    add(Tr("&Undo") + Accel(QKeySequence::Undo), "edit-undo", "edit-undo", Can_Undo(), [this] { Undo(); });
    add(Tr("&Redo") + Accel(QKeySequence::Redo), "edit-redo", "edit-redo", Can_Redo(), [this] { Redo(); });
    menu->addSeparator();
    add(Tr("Cu&t") + Accel(QKeySequence::Cut), "edit-cut", "edit-cut", sel, [this] { Cut(); });
    add(Tr("&Copy") + Accel(QKeySequence::Copy), "edit-copy", "edit-copy", sel, [this] { Copy(); });
    const bool can_paste = log_view::clipboard::Can_Paste();
    add(Tr("&Paste") + Accel(QKeySequence::Paste), "edit-paste", "edit-paste", can_paste, [this] { Paste(); });
    // Inserting an empty string replaces the selection with nothing, as Delete_Backward does.
    add(Tr("Delete"), "edit-delete", "edit-delete", sel, [this] { Operator_Insert(QString()); });
    menu->addSeparator();
    add(Tr("Select All") + Accel(QKeySequence::SelectAll), "select-all", "edit-select-all", Length() > 0,
        [this] { Select_All(); Operator_Selected(); });
    return menu;
}

void Log_View::contextMenuEvent(QContextMenuEvent* e)
{
    QMenu* menu = Create_Context_Menu();
    // popup() returns at once, so the menu has to delete itself; otherwise each one would live on
    // as a child of the view.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(e->globalPos());
}

} // namespace platform::toolkit
