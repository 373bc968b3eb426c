// Drag and drop in the log view: the selection dragged elsewhere in the
// box or to another program, and text dropped in from anywhere.
#include "platform/toolkit/Log_View.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>

namespace platform::toolkit {

void Log_View::Start_Text_Drag()
{
    const int from = Selection_Start(), to = Selection_End();
    const QString text = Selected_Text();
    auto* data = new QMimeData;
    data->setText(text);
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    const Qt::DropAction done = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    // Moved into another program: the text leaves this box. A move within
    // the box was made by the drop.
    if (done == Qt::MoveAction && drag->target() != viewport() && drag->target() != this
        && Text().mid(from, to - from) == text)
        Operator_Edit(from, to, QString(), Edit_Kind::Other);
}

void Log_View::dragEnterEvent(QDragEnterEvent* e)
{
    if (!isEnabled() || !e->mimeData()->hasText()) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
    drop_pos_ = Position_At_Point(e->position().toPoint());
    viewport()->update();
}

void Log_View::dragMoveEvent(QDragMoveEvent* e)
{
    if (!isEnabled() || !e->mimeData()->hasText()) {
        e->ignore();
        return;
    }
    const int pos = Position_At_Point(e->position().toPoint());
    // The selection dragged onto itself goes nowhere.
    const bool own = e->source() == this;
    if (own && pos > Selection_Start() && pos < Selection_End()) {
        e->ignore();
    } else {
        if (own)
            e->setDropAction(e->modifiers() & Qt::ControlModifier ? Qt::CopyAction : Qt::MoveAction);
        e->accept();
    }
    if (pos != drop_pos_) {
        drop_pos_ = pos;
        viewport()->update();
    }
}

void Log_View::dragLeaveEvent(QDragLeaveEvent*)
{
    drop_pos_ = -1;
    viewport()->update();
}

void Log_View::dropEvent(QDropEvent* e)
{
    drop_pos_ = -1;
    const QString text = e->mimeData()->text();
    if (!isEnabled() || text.isEmpty()) {
        e->ignore();
        viewport()->update();
        return;
    }
    int pos = Position_At_Point(e->position().toPoint());
    const bool own = e->source() == this;
    Qt::DropAction action = e->proposedAction();
    if (own) {
        action = e->modifiers() & Qt::ControlModifier ? Qt::CopyAction : Qt::MoveAction;
        if (pos > Selection_Start() && pos < Selection_End()) {
            e->ignore();
            viewport()->update();
            return;
        }
        if (action == Qt::MoveAction) {
            const int from = Selection_Start(), to = Selection_End();
            Operator_Edit(from, to, QString(), Edit_Kind::Other);
            if (pos >= to)
                pos -= to - from;
        }
    }
    // The caret ends after what was dropped, as after a paste; a move is
    // one step to undo.
    const bool moved = own && action == Qt::MoveAction;
    Set_Caret(pos);
    Operator_Edit(pos, pos, log_view::Log_Text::Normalised(text), Edit_Kind::Other, moved);
    e->setDropAction(action);
    e->accept();
    activateWindow();
    setFocus();
}

} // namespace platform::toolkit
