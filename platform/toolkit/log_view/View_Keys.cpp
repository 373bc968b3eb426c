// The operator's keys in the log view, as in any editable text box: moves,
// selections, edits and the clipboard's keys; the mouse and the context
// menu have files of their own, as have input methods and drag and drop.
#include "platform/toolkit/Log_View.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QScrollBar>

namespace platform::toolkit {

namespace {
bool Is_Input(QEvent::Type t)
{
    switch (t) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
        return true;
    default:
        return false;
    }
}

// What a key may type: whatever can stand in a text, not only what prints
// (format characters such as U+200D, private use, a character beyond the
// Basic Multilingual Plane as its surrogate pair) and a tab.
bool Is_Typed_Text(const QString& text)
{
    if (text.isEmpty())
        return false;
    const QChar c = text.at(0);
    if (c.isPrint() || c == QLatin1Char('\t'))
        return true;
    switch (c.category()) {
    case QChar::Other_Format:
    case QChar::Other_PrivateUse:
        return true;
    default:
        return c.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate();
    }
}

} // namespace

bool Log_View::event(QEvent* e)
{
    // Operator input always meets the screen as it is now.
    if (pacer_->Due() && Is_Input(e->type()))
        Refresh_Now();
    if (e->type() == QEvent::ShortcutOverride) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (Handle_Key(k, true)) {
            e->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(e);
}

bool Log_View::eventFilter(QObject* watched, QEvent* e)
{
    if (pacer_->Due() && Is_Input(e->type()))
        Refresh_Now();
    return QAbstractScrollArea::eventFilter(watched, e);
}

int Log_View::Moved(int pos, Move move) const
{
    const int n = Length();
    const log_view::Log_Layout& lines = Lines();
    switch (move) {
    case Move::Next_Char:
        return text_.Next_Grapheme(pos);
    case Move::Previous_Char:
        return text_.Previous_Grapheme(pos);
    case Move::Next_Word:
        return text_.Next_Word(pos);
    case Move::Previous_Word:
        return text_.Previous_Word(pos);
    case Move::Line_Start:
        return lines.At(lines.Line_Of(pos)).start;
    case Move::Line_End:
        return lines.Caret_End(lines.Line_Of(pos));
    case Move::Document_Start:
        return 0;
    case Move::Document_End:
        return n;
    case Move::Up:
    case Move::Down:
    case Move::Page_Up:
    case Move::Page_Down: {
        const int line = lines.Line_Of(pos);
        const int step = (move == Move::Up || move == Move::Down) ? 1 : Visible_Lines();
        const int target = line + ((move == Move::Up || move == Move::Page_Up) ? -step : step);
        // Up on the first line and Down on the last stay; a page goes to the end.
        if (target < 0)
            return move == Move::Up ? pos : 0;
        if (target >= lines.Count())
            return move == Move::Down ? pos : n;
        return Position_At_X(target, wanted_x_ >= 0 ? wanted_x_ : X_Of(pos));
    }
    }
    return pos;
}

// As Qt's text boxes move by default (logically): in a paragraph whose
// first strong character reads right to left, Left goes on in the text
// and Right back.
Log_View::Move Log_View::Shown_Direction(Move move) const
{
    const int from = text_.Paragraph_Start(Caret());
    if (!QStringView(Text()).mid(from, text_.Paragraph_End(Caret()) - from).isRightToLeft())
        return move;
    switch (move) {
    case Move::Next_Char: return Move::Previous_Char;
    case Move::Previous_Char: return Move::Next_Char;
    case Move::Next_Word: return Move::Previous_Word;
    case Move::Previous_Word: return Move::Next_Word;
    default: return move;
    }
}

void Log_View::Move_Caret(int pos, bool keep_anchor, bool keep_x)
{
    const qreal x = keep_x && wanted_x_ < 0 ? X_Of(Caret()) : wanted_x_;
    Set_Caret(pos, keep_anchor);
    if (keep_x)
        wanted_x_ = x;
    if (keep_anchor)
        Operator_Selected();
}

void Log_View::Delete_Backward(bool word)
{
    if (Has_Selection()) {
        Operator_Insert(QString());
        return;
    }
    const int caret = Caret();
    const int from = word ? text_.Previous_Word(caret) : text_.Previous_Code_Point(caret);
    if (from < caret)
        Operator_Edit(from, caret, QString(), Edit_Kind::Backspace);
}

void Log_View::Delete_Forward(bool word)
{
    if (Has_Selection()) {
        Operator_Insert(QString());
        return;
    }
    const int caret = Caret();
    const int to = word ? text_.Next_Word(caret) : text_.Next_Grapheme(caret);
    if (to > caret)
        Operator_Edit(caret, to, QString(), Edit_Kind::Forward_Delete);
}

// Returns whether the key is one of the box's; unless only_ask, acts on it.
bool Log_View::Handle_Key(QKeyEvent* e, bool only_ask)
{
    struct Moving {
        QKeySequence::StandardKey key;
        Move move;
        bool select;
    };
    static const Moving moves[] = {
        { QKeySequence::MoveToNextChar, Move::Next_Char, false },
        { QKeySequence::MoveToPreviousChar, Move::Previous_Char, false },
        { QKeySequence::MoveToNextWord, Move::Next_Word, false },
        { QKeySequence::MoveToPreviousWord, Move::Previous_Word, false },
        { QKeySequence::MoveToNextLine, Move::Down, false },
        { QKeySequence::MoveToPreviousLine, Move::Up, false },
        { QKeySequence::MoveToStartOfLine, Move::Line_Start, false },
        { QKeySequence::MoveToEndOfLine, Move::Line_End, false },
        { QKeySequence::MoveToStartOfBlock, Move::Line_Start, false },
        { QKeySequence::MoveToEndOfBlock, Move::Line_End, false },
        { QKeySequence::MoveToStartOfDocument, Move::Document_Start, false },
        { QKeySequence::MoveToEndOfDocument, Move::Document_End, false },
        { QKeySequence::MoveToNextPage, Move::Page_Down, false },
        { QKeySequence::MoveToPreviousPage, Move::Page_Up, false },
        { QKeySequence::SelectNextChar, Move::Next_Char, true },
        { QKeySequence::SelectPreviousChar, Move::Previous_Char, true },
        { QKeySequence::SelectNextWord, Move::Next_Word, true },
        { QKeySequence::SelectPreviousWord, Move::Previous_Word, true },
        { QKeySequence::SelectNextLine, Move::Down, true },
        { QKeySequence::SelectPreviousLine, Move::Up, true },
        { QKeySequence::SelectStartOfLine, Move::Line_Start, true },
        { QKeySequence::SelectEndOfLine, Move::Line_End, true },
        { QKeySequence::SelectStartOfBlock, Move::Line_Start, true },
        { QKeySequence::SelectEndOfBlock, Move::Line_End, true },
        { QKeySequence::SelectStartOfDocument, Move::Document_Start, true },
        { QKeySequence::SelectEndOfDocument, Move::Document_End, true },
        { QKeySequence::SelectNextPage, Move::Page_Down, true },
        { QKeySequence::SelectPreviousPage, Move::Page_Up, true },
    };
    for (const Moving& m : moves) {
        if (!e->matches(m.key))
            continue;
        if (!only_ask) {
            const Move move = Shown_Direction(m.move);
            const bool vertical = move == Move::Up || move == Move::Down || move == Move::Page_Up
                || move == Move::Page_Down;
            // Without Shift, a horizontal move first drops the selection at its edge.
            if (!m.select && Has_Selection() && (move == Move::Next_Char || move == Move::Previous_Char)) {
                Move_Caret(move == Move::Next_Char ? Selection_End() : Selection_Start(), false);
                return true;
            }
            int to = Moved(Caret(), move);
            // Selecting, Up on the first line and Down on the last go on to the ends.
            if (m.select && to == Caret() && move == Move::Up)
                to = 0;
            else if (m.select && to == Caret() && move == Move::Down)
                to = Length();
            Move_Caret(to, m.select, vertical);
            if (move == Move::Page_Up || move == Move::Page_Down) {
                QScrollBar* bar = verticalScrollBar();
                const int step = move == Move::Page_Down ? Visible_Lines() : -Visible_Lines();
                bar->setValue(bar->value() + step);
            }
        }
        return true;
    }

    using Action = void (Log_View::*)();
    struct Editing {
        QKeySequence::StandardKey key;
        Action act;
    };
    static const Editing edits[] = {
        { QKeySequence::SelectAll, &Log_View::Select_All },
        { QKeySequence::Cut, &Log_View::Cut },
        { QKeySequence::Paste, &Log_View::Paste },
    };
    if (e->matches(QKeySequence::Copy)) {
        if (!only_ask)
            Copy();
        return true;
    }
    for (const Editing& ed : edits) {
        if (!e->matches(ed.key))
            continue;
        if (!only_ask) {
            (this->*ed.act)();
            if (ed.key == QKeySequence::SelectAll)
                Operator_Selected();
        }
        return true;
    }
    if (e->matches(QKeySequence::Undo)) {
        if (!only_ask)
            Undo();
        return true;
    }
    if (e->matches(QKeySequence::Redo)) {
        if (!only_ask)
            Redo();
        return true;
    }
    if (e->matches(QKeySequence::DeleteStartOfWord)) {
        if (!only_ask)
            Delete_Backward(true);
        return true;
    }
    if (e->matches(QKeySequence::DeleteEndOfWord)) {
        if (!only_ask)
            Delete_Forward(true);
        return true;
    }
    if (e->matches(QKeySequence::Delete)) {
        if (!only_ask)
            Delete_Forward(false);
        return true;
    }
    const Qt::KeyboardModifiers mods = e->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    if (e->key() == Qt::Key_Backspace && mods == Qt::NoModifier) {
        if (!only_ask)
            Delete_Backward(false);
        return true;
    }
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
        if (!only_ask)
            Operator_Insert(QStringLiteral("\n"));
        return true;
    }
    // Tab, Shift+Tab and Ctrl+Tab leave the box along the window's tab
    // order, as from every other control; a tab character still comes in
    // by paste, drop or an input method. Without Ctrl the widget moves
    // the focus before the key gets here.
    if (e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab) {
        if (!(e->modifiers() & Qt::ControlModifier))
            return false;
        if (!only_ask)
            focusNextPrevChild(e->key() == Qt::Key_Tab && !(e->modifiers() & Qt::ShiftModifier));
        return true;
    }
    const QString text = e->text();
    if ((mods == Qt::NoModifier || mods == Qt::GroupSwitchModifier) && Is_Typed_Text(text)) {
        if (!only_ask)
            Operator_Insert(text, Edit_Kind::Typing);
        return true;
    }
    return false;
}

void Log_View::keyPressEvent(QKeyEvent* e)
{
    if (Handle_Key(e, false)) {
        e->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(e);
}

} // namespace platform::toolkit
