// Input methods in the log view: the composition drawn at the caret until
// it is committed, and the questions an input method asks answered.
#include "platform/toolkit/Log_View.h"

#include <QInputMethodEvent>
#include <QTextCharFormat>

namespace platform::toolkit {

void Log_View::inputMethodEvent(QInputMethodEvent* e)
{
    if (!isEnabled()) {
        e->ignore();
        return;
    }
    // Input of any kind takes the place of the selection.
    const bool input = !e->commitString().isEmpty() || e->replacementLength() > 0
        || e->preeditString() != preedit_.text;
    if (input && Has_Selection())
        Operator_Insert(QString());
    if (e->replacementLength() > 0) {
        const int from = std::clamp(Caret() + e->replacementStart(), 0, Length());
        const int to = std::clamp(from + e->replacementLength(), from, Length());
        text_.Select(from, to);   // replaced at once
    }
    if (!e->commitString().isEmpty() || e->replacementLength() > 0)
        Operator_Insert(e->commitString());

    preedit_.text = e->preeditString();
    preedit_.formats.clear();
    preedit_.cursor = int(preedit_.text.size());
    preedit_.cursor_shown = true;
    for (const QInputMethodEvent::Attribute& a : e->attributes()) {
        if (a.type == QInputMethodEvent::Cursor) {
            preedit_.cursor = std::clamp(a.start, 0, int(preedit_.text.size()));
            preedit_.cursor_shown = a.length > 0;
        } else if (a.type == QInputMethodEvent::TextFormat) {
            const QTextCharFormat f = qvariant_cast<QTextFormat>(a.value).toCharFormat();
            if (f.isValid() && a.length > 0)
                preedit_.formats.push_back({ a.start, a.length, f });
        }
    }
    // Without formats of its own a composition is underlined, to set it apart.
    if (preedit_.formats.empty() && !preedit_.text.isEmpty()) {
        QTextCharFormat f;
        f.setFontUnderline(true);
        preedit_.formats.push_back({ 0, int(preedit_.text.size()), f });
    }
    Changed();
    // The composition moved the caret within it: told at once, so the
    // candidates follow the keystroke.
    Tell_Input_Method();
    e->accept();
}

QVariant Log_View::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // Cursor, anchor and surrounding text are all given relative to the caret's paragraph, so they
    // must use the same start. With a paragraph from 100 to 120 and the caret at 105, the cursor
    // position is 5.
    const int caret = Caret();
    const int para_from = text_.Paragraph_Start(caret);
    const int para_to = text_.Paragraph_End(caret);
    switch (query) {
    case Qt::ImEnabled:
        return isEnabled();
    case Qt::ImCursorRectangle: {
        // The rectangle is in viewport coordinates, while the query is answered in those of the
        // whole widget, hence the shift.
        return QRectF(Input_Caret_Rect().translated(viewport()->pos()));
    }
    case Qt::ImAnchorRectangle:
        return QRectF(Position_Rect(Anchor()).translated(viewport()->pos()));
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition:
        return caret - para_from;
    case Qt::ImAnchorPosition:
        // An anchor in another paragraph is moved to the nearer end of this one, since the
        // surrounding text holds nothing beyond it.
        return std::clamp(Anchor(), para_from, para_to) - para_from;
    case Qt::ImSurroundingText:
        return Text().mid(para_from, para_to - para_from);
    case Qt::ImCurrentSelection:
        return Selected_Text();
    case Qt::ImMaximumTextLength:
        return QVariant();   // no limit
    case Qt::ImAbsolutePosition:
        return caret;
    case Qt::ImTextBeforeCursor:
        return Text().mid(para_from, caret - para_from);
    case Qt::ImTextAfterCursor:
        return Text().mid(caret, para_to - caret);
    case Qt::ImReadOnly:
        return false;
    case Qt::ImHints:
        return int(inputMethodHints());
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

} // namespace platform::toolkit
