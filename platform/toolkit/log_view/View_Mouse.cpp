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
    Select(text_.Paragraph_Start(pos), std::min(text_.Paragraph_End(pos) + 1, Length()));
    Operator_Selected();
}

void Log_View::mousePressEvent(QMouseEvent* e)
{
    const QPoint at = e->position().toPoint();
    if (e->button() == Qt::LeftButton) {
        if (triple_click_.isActive()
            && (at - double_click_pos_).manhattanLength() < QApplication::startDragDistance()) {
            triple_click_.stop();
            Select_Paragraph_At(Position_At_Point(at));
            return;
        }
        const bool extend = e->modifiers() & Qt::ShiftModifier;
        const int pos = Position_At_Point(at);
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
        if (log_view::clipboard::Has_Selection_Clipboard()) {
            const QString text = log_view::clipboard::Selection_Text();
            if (!text.isEmpty()) {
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
        if ((e->position().toPoint() - text_drag_from_).manhattanLength() >= QApplication::startDragDistance()) {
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
    Set_Caret(Position_At_Point(at), true);
    e->accept();
}

void Log_View::Autoscroll_Tick()
{
    if (!selecting_) {
        autoscroll_.Stop();
        return;
    }
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->value() + autoscroll_.Step());
    Set_Caret(Position_At_Point(autoscroll_.Pos()), true);
}

void Log_View::mouseReleaseEvent(QMouseEvent* e)
{
    // A press on the selection that did not drag it is a click.
    if (e->button() == Qt::LeftButton && text_drag_pending_) {
        text_drag_pending_ = false;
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
    double_click_pos_ = e->position().toPoint();
    triple_click_.start(QApplication::doubleClickInterval(), this);
    Select_Word_At(Position_At_Point(double_click_pos_));
    selecting_ = false;
    e->accept();
}

} // namespace platform::toolkit
