// The operator's mouse in the log view: clicks, drags that select (and
// scroll past the edge), double and triple clicks, the middle button's
// paste of the X11 selection; a press on the selection may drag it
// (View_Drop.cpp).
#include "platform/toolkit/Log_View.h"
#include "platform/toolkit/log_view/Clipboard.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>

namespace platform::toolkit {

// What the operator selected is the X11 selection, as in any text box there.
void Log_View::Operator_Selected()
{
    // With nothing selected there is no offer, so a plain click does not replace an earlier one.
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
    // The last paragraph has no break after it, hence the limit: in "ab\ncd" the first gives 0 to
    // 3, the second 3 to 5 rather than 6.
    Select(text_.Paragraph_Start(pos), std::min(text_.Paragraph_End(pos) + 1, Length()));
    Operator_Selected();
}

void Log_View::mousePressEvent(QMouseEvent* e)
{
    const QPoint at = e->position().toPoint();
    if (e->button() == Qt::LeftButton) {
        // Qt reports a third click as an ordinary press. It counts as triple while the double
        // click's timer runs and the pointer has stayed near: 3 across and 4 down make 7, within a
        // drag distance of 10.
        if (mouse_.triple_click.isActive()
            && (at - mouse_.double_click_pos).manhattanLength() < QApplication::startDragDistance()) {
            mouse_.triple_click.stop();
            Select_Paragraph_At(Position_At_Point(at));
            return;
        }
        const bool extend = e->modifiers() & Qt::ShiftModifier;
        const int pos = Position_At_Point(at);
        // Strictly inside only: with 5 to 9 selected, a press at 6 to 8 waits for a move or
        // release to decide, while one at 5 or 9 places the caret.
        if (!extend && Has_Selection() && pos > Selection_Start() && pos < Selection_End()) {
            mouse_.drag_pending = true;
            mouse_.drag_from = at;
            e->accept();
            return;
        }
        Set_Caret(pos, extend);
        mouse_.selecting = true;
        if (extend)
            Operator_Selected();
        e->accept();
        return;
    }
    if (e->button() == Qt::MiddleButton) {
        if (log_view::clipboard::Has_Selection_Clipboard()) {
            const QString text = log_view::clipboard::Selection_Text();
            if (!text.isEmpty()) {
                // Placing the caret first drops the view's own selection, so the text goes in at
                // the pointer instead of replacing it.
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
    if (mouse_.drag_pending && (e->buttons() & Qt::LeftButton)) {
        if ((e->position().toPoint() - mouse_.drag_from).manhattanLength() >= QApplication::startDragDistance()) {
            // Cleared before the drag starts, so that later moves start no second one and a
            // release is not taken for a click.
            mouse_.drag_pending = false;
            Start_Text_Drag();
        }
        e->accept();
        return;
    }
    if (!mouse_.selecting || !(e->buttons() & Qt::LeftButton)) {
        QAbstractScrollArea::mouseMoveEvent(e);
        return;
    }
    const QPoint at = e->position().toPoint();
    mouse_.autoscroll.Follow(at, viewport()->rect(), this);
    // The anchor stays where the press put it. The X11 offer waits for the release, once per drag.
    Set_Caret(Position_At_Point(at), true);
    e->accept();
}

void Log_View::Autoscroll_Tick()
{
    if (!mouse_.selecting) {
        mouse_.autoscroll.Stop();
        return;
    }
    QScrollBar* bar = verticalScrollBar();
    // Scroll first, then look up the position: under a pointer that stands still there is now
    // other text, and the selection grows to it.
    bar->setValue(bar->value() + mouse_.autoscroll.Step());
    Set_Caret(Position_At_Point(mouse_.autoscroll.Pos()), true);
}

void Log_View::mouseReleaseEvent(QMouseEvent* e)
{
    // A press on the selection that did not drag it is a click.
    if (e->button() == Qt::LeftButton && mouse_.drag_pending) {
        mouse_.drag_pending = false;
        // The caret goes to where the button went down, not to where it came up, and the selection
        // is dropped.
        Set_Caret(Position_At_Point(mouse_.drag_from));
        e->accept();
        return;
    }
    if (e->button() == Qt::LeftButton && mouse_.selecting) {
        mouse_.selecting = false;
        mouse_.autoscroll.Stop();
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
    mouse_.double_click_pos = e->position().toPoint();
    // mousePressEvent checks this timer and the position above; timerEvent stops it at its first
    // tick.
    mouse_.triple_click.start(QApplication::doubleClickInterval(), this);
    Select_Word_At(Position_At_Point(mouse_.double_click_pos));
    // Moving on with the button held leaves the word selected as it is.
    mouse_.selecting = false;
    e->accept();
}

} // namespace platform::toolkit
