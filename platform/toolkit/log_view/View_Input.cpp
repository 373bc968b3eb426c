// The operator's keys, mouse and context menu in the log view, as in any
// editable text box; input methods and drag and drop have files of their own.
#include "platform/toolkit/Log_View.h"
#include "platform/toolkit/log_view/Clipboard.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextLayout>

namespace platform::toolkit {

namespace {
// The events that must not meet a stale screen: event() and eventFilter() run a due refresh before
// passing them on. ShortcutOverride counts because it comes ahead of its KeyPress.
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

// The tab makes QMenu draw the shortcut in a column of its own. Where the platform hides shortcuts
// in context menus, the label stands alone.
QString Accel(QKeySequence::StandardKey key)
{
    if (!QGuiApplication::styleHints()->showShortcutsInContextMenus())
        return QString();
    return QLatin1Char('\t') + QKeySequence(key).toString(QKeySequence::NativeText);
}

// What a key may type: whatever can stand in a text, not only what prints
// (format characters such as U+200D, private use, a character beyond the
// Basic Multilingual Plane as its surrogate pair) and a tab.
bool Is_Typed_Text(const QString& text)
{
    if (text.isEmpty())
        return false;
    // Only the start of the text decides. A control code such as U+0008 is neither printable nor
    // in the categories below, so it is refused.
    const QChar c = text.at(0);
    if (c.isPrint() || c == QLatin1Char('\t'))
        return true;
    switch (c.category()) {
    case QChar::Other_Format:
    case QChar::Other_PrivateUse:
        return true;
    default:
        // A surrogate counts only as a whole pair: U+1F600 comes as D83D DE00 and passes, D83D
        // alone does not.
        return c.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate();
    }
}

// The context is that of Qt's own text boxes, so the labels take the translations that come with
// Qt when they are loaded.
QString Tr(const char* text) { return QCoreApplication::translate("QWidgetTextControl", text); }
} // namespace


bool Log_View::event(QEvent* e)
{
    // Operator input always meets the screen as it is now.
    if (refresh_due_ && Is_Input(e->type()))
        Refresh_Now();
    // Accepting the override makes Qt send the key on as an ordinary KeyPress instead of firing a
    // window shortcut with the same keys. Nothing is done to the text yet; keyPressEvent() acts on
    // the key afterwards.
    if (e->type() == QEvent::ShortcutOverride) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (Handle_Key(k, true)) {
            e->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(e);
}

// An object this filter is installed on gets its input without this view's event() seeing it
// first, so the due refresh is made here as well, before that object handles the event.
bool Log_View::eventFilter(QObject* watched, QEvent* e)
{
    if (refresh_due_ && Is_Input(e->type()))
        Refresh_Now();
    return QAbstractScrollArea::eventFilter(watched, e);
}

// Works out where a move from `pos` would land and leaves the caret alone; Move_Caret() applies
// the result. A result equal to `pos` means the move had nowhere to go, which Handle_Key() relies
// on when selecting with Up and Down.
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
        // A negative wanted_x_ means no column is remembered, and the caret's own x is used.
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
    // Only moves by character and word have a side to swap. Line, page and document moves mean the
    // same in either reading direction.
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
    // The column is measured before Set_Caret() moves the caret it is measured from, and put back
    // afterwards. Going Down from x 120 over a line only 40 wide leaves the caret at 40 but
    // wanted_x_ at 120, so the next Down aims at 120 again.
    const qreal x = keep_x && wanted_x_ < 0 ? X_Of(Caret()) : wanted_x_;
    Set_Caret(pos, keep_anchor);
    if (keep_x)
        wanted_x_ = x;
    if (keep_anchor)
        Operator_Selected();
}

void Log_View::Delete_Backward(bool word)
{
    // With a selection, `word` makes no difference: inserting nothing over the selection removes
    // just that.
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
    // Goes by grapheme where Delete_Backward() goes by code point: an e followed by U+0301 goes
    // whole when deleted from the front, but Backspace behind it takes the accent alone.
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
    // The keys are Qt's standard ones, so the actual bindings follow the platform. The block moves
    // share the line moves' targets: in a wrapped paragraph they stop at the ends of the line on
    // screen.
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
    // The first match decides and returns. The answer must not depend on only_ask, since event()
    // claims a key by it before keyPressEvent() acts; a new binding needs the same only_ask guard
    // around its effect.
    for (const Moving& m : moves) {
        if (!e->matches(m.key))
            continue;
        if (!only_ask) {
            // Turned round before the selection is looked at, so the edge chosen below fits the
            // reading direction: Right in a right-to-left paragraph becomes Previous_Char and
            // lands on Selection_Start().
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
            // Passing `vertical` as keep_x lets a run of Up, Down and page moves hold one column.
            Move_Caret(to, m.select, vertical);
            if (move == Move::Page_Up || move == Move::Page_Down) {
                QScrollBar* bar = verticalScrollBar();
                // The bar's value is the number of the top line, so a page is added as a count of
                // lines: from 40 with 20 showing, Page_Down asks for 60. setValue() clamps this to
                // the bar's range.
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
            // The X11 selection is offered by the caller here, as the menu's Select All does too.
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
    // Shift and the keypad flag are set aside, so Shift+Backspace and the keypad's Enter work like
    // the plain keys. Ctrl, Alt or Meta still keep a key out of the two checks below.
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
        // Shift+Tab may come as Key_Backtab or as Key_Tab with Shift held; both go back, and only
        // Key_Tab without Shift goes forward.
        if (!only_ask)
            focusNextPrevChild(e->key() == Qt::Key_Tab && !(e->modifiers() & Qt::ShiftModifier));
        return true;
    }
    const QString text = e->text();
    // Typing comes last, so a key bound above never types its character. GroupSwitchModifier is
    // let through because some X11 layouts reach further characters with it; text that comes with
    // Ctrl or Alt is not typed.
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

// What the operator selected is the X11 selection, as in any text box there.
void Log_View::Operator_Selected()
{
    // Without a selection nothing is offered, so a click that only places the caret does not
    // replace an earlier offer from here.
    if (Has_Selection())
        log_view::clipboard::Offer_Selection(Selected_Text());
}

void Log_View::Select_Word_At(int pos)
{
    int from = 0, to = 0;
    text_.Word_At(pos, &from, &to);
    Select(from, to);
    Operator_Selected();
}

// The paragraph and the break that closes it.
void Log_View::Select_Paragraph_At(int pos)
{
    // In "ab\ncd" the first paragraph gives [0, 3), break included. The last one has no break
    // after it, so its end of 5 + 1 is held to the length, 5.
    Select(text_.Paragraph_Start(pos), std::min(text_.Paragraph_End(pos) + 1, Length()));
    Operator_Selected();
}

void Log_View::mousePressEvent(QMouseEvent* e)
{
    const QPoint at = e->position().toPoint();
    if (e->button() == Qt::LeftButton) {
        // The third click, near the double click and before its timer runs out. This is tested
        // first because the point lies in the word just selected, where the code below would take
        // the press for the start of a text drag.
        if (triple_click_.isActive()
            && (at - double_click_pos_).manhattanLength() < QApplication::startDragDistance()) {
            triple_click_.stop();
            Select_Paragraph_At(Position_At_Point(at));
            return;
        }
        const bool extend = e->modifiers() & Qt::ShiftModifier;
        const int pos = Position_At_Point(at);
        // Only strictly inside: with [4, 9) selected, 5 to 8 count, while 4 and 9 place the caret.
        // The selection has to survive the press, as it is not yet known whether mouseMoveEvent()
        // will drag it or mouseReleaseEvent() will treat it as a click.
        if (!extend && Has_Selection() && pos > Selection_Start() && pos < Selection_End()) {
            text_drag_pending_ = true;
            text_drag_from_ = at;
            e->accept();
            return;
        }
        Set_Caret(pos, extend);
        selecting_ = true;
        if (extend)
            Operator_Selected();
        e->accept();
        return;
    }
    if (e->button() == Qt::MiddleButton) {
        // Where there is a selection clipboard the press is used up even when it holds no text;
        // elsewhere it goes on to the base class.
        if (log_view::clipboard::Has_Selection_Clipboard()) {
            const QString text = log_view::clipboard::Selection_Text();
            if (!text.isEmpty()) {
                // The caret is placed first, without the anchor: Operator_Insert() replaces a
                // selection, and this text belongs at the click.
                Set_Caret(Position_At_Point(at));
                Operator_Insert(text);
            }
            e->accept();
            return;
        }
    }
    QAbstractScrollArea::mousePressEvent(e);
}

void Log_View::mouseMoveEvent(QMouseEvent* e)
{
    if (text_drag_pending_ && (e->buttons() & Qt::LeftButton)) {
        // The distance is the sum of both axes: if the platform asks for 10, a move of (6, 3)
        // still waits and (6, 4) starts the drag.
        if ((e->position().toPoint() - text_drag_from_).manhattanLength() >= QApplication::startDragDistance()) {
            // Cleared before the drag starts, since its exec() runs an event loop and returns only
            // when the drag is over. Left set, a later release would be taken for a click and move
            // the caret.
            text_drag_pending_ = false;
            Start_Text_Drag();
        }
        e->accept();
        return;
    }
    if (!selecting_ || !(e->buttons() & Qt::LeftButton)) {
        QAbstractScrollArea::mouseMoveEvent(e);
        return;
    }
    const QPoint at = e->position().toPoint();
    autoscroll_.Follow(at, viewport()->rect(), this);
    // The anchor stays where the press put it. The X11 selection is not offered at each move but
    // once, on release.
    Set_Caret(Position_At_Point(at), true);
    e->accept();
}

void Log_View::Autoscroll_Tick()
{
    // A double click clears selecting_ without stopping the autoscroll, so a tick that finds no
    // selecting under way ends it here.
    if (!selecting_) {
        autoscroll_.Stop();
        return;
    }
    QScrollBar* bar = verticalScrollBar();
    // Scroll first, then look up the same point again: the text under a resting pointer has
    // changed, and the selection must reach what is there now.
    bar->setValue(bar->value() + autoscroll_.Step());
    Set_Caret(Position_At_Point(autoscroll_.Pos()), true);
}

void Log_View::mouseReleaseEvent(QMouseEvent* e)
{
    // A press on the selection that did not drag it is a click.
    if (e->button() == Qt::LeftButton && text_drag_pending_) {
        text_drag_pending_ = false;
        // The caret goes where the button went down; the release may be a few pixels off, short of
        // the drag distance.
        Set_Caret(Position_At_Point(text_drag_from_));
        e->accept();
        return;
    }
    if (e->button() == Qt::LeftButton && selecting_) {
        selecting_ = false;
        autoscroll_.Stop();
        Operator_Selected();
        e->accept();
        return;
    }
    QAbstractScrollArea::mouseReleaseEvent(e);
}

void Log_View::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(e);
        return;
    }
    // Qt sends the second press as this event and the third as a plain press, so mousePressEvent()
    // needs the point and the running timer to know a triple click.
    double_click_pos_ = e->position().toPoint();
    triple_click_.start(QApplication::doubleClickInterval(), this);
    Select_Word_At(Position_At_Point(double_click_pos_));
    // With this off, moving the mouse while the button is still down leaves the word selected as
    // it is.
    selecting_ = false;
    e->accept();
}

// Which items are enabled is settled once, from the selection, undo state and clipboard at this
// moment, so a menu is built afresh for each opening.
QMenu* Log_View::Create_Context_Menu()
{
    auto* menu = new QMenu(this);
    auto add = [&](const QString& text, const char* name, const char* icon, bool enabled, auto act) {
        QAction* a = menu->addAction(text);
        connect(a, &QAction::triggered, this, act);
        a->setObjectName(QString::fromLatin1(name));
        // A theme without this icon leaves the item with its text only.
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
    // Inserting nothing over the selection deletes it, the same way Delete_Backward() does.
    add(Tr("Delete"), "edit-delete", "edit-delete", sel, [this] { Operator_Insert(QString()); });
    menu->addSeparator();
    add(Tr("Select All") + Accel(QKeySequence::SelectAll), "select-all", "edit-select-all", Length() > 0,
        [this] { Select_All(); Operator_Selected(); });
    return menu;
}

void Log_View::contextMenuEvent(QContextMenuEvent* e)
{
    QMenu* menu = Create_Context_Menu();
    // popup() returns while the menu is still open, so it cannot be deleted here. Without the
    // attribute each opening would leave one more menu alive as a child of the view.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(e->globalPos());
}

} // namespace platform::toolkit
