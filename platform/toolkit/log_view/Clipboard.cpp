/*
 * Passes plain text to and from the system clipboards through QGuiApplication, keeping no state of
 * its own.
 */
#include "platform/toolkit/log_view/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace platform::toolkit::log_view::clipboard {

void Copy(const QString& text) { QGuiApplication::clipboard()->setText(text); }

QString Text() { return QGuiApplication::clipboard()->text(); }

bool Can_Paste()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // A clipboard can offer text that is empty, so pasting is possible only when there is at least
    // one character to insert.
    return data && data->hasText() && !data->text().isEmpty();
}

bool Has_Selection_Clipboard() { return QGuiApplication::clipboard()->supportsSelection(); }

void Offer_Selection(const QString& text)
{
    QClipboard* clip = QGuiApplication::clipboard();
    if (clip->supportsSelection())
        clip->setText(text, QClipboard::Selection);
}

QString Selection_Text() { return QGuiApplication::clipboard()->text(QClipboard::Selection); }

} // namespace platform::toolkit::log_view::clipboard
