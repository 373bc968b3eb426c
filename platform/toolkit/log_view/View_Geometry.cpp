// Where the log view's lines and positions are on screen, and what a point
// on screen is in the text.
#include "platform/toolkit/Log_View.h"
#include "platform/toolkit/log_view/View_Metrics.h"

#include <QScrollBar>

#include <cmath>

namespace platform::toolkit {

using log_view::Caret_Width;
using log_view::Margin;

const log_view::Log_Layout& Log_View::Lines() const
{
    layout_->Catch_Up();
    return *layout_;
}

log_view::Wrap Log_View::Wrap_Now() const
{
    log_view::Wrap w;
    w.font = font();
    w.option = option_;
    // As a text document's: the margins only. A caret after a full line
    // stands in the right margin.
    w.width = std::max<qreal>(1, viewport()->width() - 2 * Margin);
    w.line_height = log_view::Log_Layout::Empty_Line_Height(font(), viewport());
    w.device = viewport();
    return w;
}

// At another width or in another font nothing laid out before is drawn again.
void Log_View::Relayout_All()
{
    shaped_->Clear();
    images_->Clear();
    const log_view::Wrap w = Wrap_Now();
    line_height_ = w.line_height;
    layout_->Set_Wrap(w);
    input_method_due_ = true;   // the caret may sit elsewhere now
}

int Log_View::Line_Start(int line) const
{
    const log_view::Log_Layout& lines = Lines();
    if (line < 0 || line >= lines.Count())
        return Length();
    return lines.At(line).start;
}

int Log_View::Visible_Lines() const
{
    // Below the last line no margin is kept, as in a text document.
    return std::max(1, (viewport()->height() - Margin) / line_height_);
}

int Log_View::First_Visible_Line() const { return verticalScrollBar()->value(); }

// The margin is above the first line only: scrolled, the top line meets the
// top edge.
qreal Log_View::Top_Margin() const { return First_Visible_Line() == 0 ? Margin : 0; }

qreal Log_View::Line_Y(int line) const
{
    const log_view::Log_Layout& lines = Lines();
    const int top = First_Visible_Line();
    qreal y = Top_Margin();
    for (int i = top; i < line; ++i)
        y += lines.At(i).height;
    for (int i = line; i < top; ++i)
        y -= lines.At(i).height;
    return y;
}

int Log_View::Line_At_Y(int y) const
{
    const log_view::Log_Layout& lines = Lines();
    const int n = lines.Count();
    int line = std::clamp(First_Visible_Line(), 0, n - 1);
    qreal top = Top_Margin();
    while (line > 0 && y < top) {
        --line;
        top -= lines.At(line).height;
    }
    while (line + 1 < n && y >= top + lines.At(line).height) {
        top += lines.At(line).height;
        ++line;
    }
    return line;
}

// Below the last line no margin is kept; the view is short of one above
// the first, so a view ending with `line` holds what fits in the rest.
int Log_View::Lowest_Top_Showing(int line) const
{
    const log_view::Log_Layout& lines = Lines();
    const int room = viewport()->height() - Margin;
    int top = line;
    int used = lines.At(line).height;
    while (top > 0 && used + lines.At(top - 1).height <= room) {
        --top;
        used += lines.At(top).height;
    }
    return top;
}

int Log_View::Position_At_Point(QPoint viewport_pos) const
{
    // Below the last line is the text's end.
    const log_view::Log_Layout& lines = Lines();
    const int last = lines.Count() - 1;
    if (viewport_pos.y() >= Line_Y(last) + lines.At(last).height)
        return Length();
    return Position_At_X(Line_At_Y(viewport_pos.y()), viewport_pos.x() - Margin);
}

int Log_View::Position_At_X(int line, qreal x) const
{
    const QTextLine tl = Line_Layout(line).lineAt(0);
    return Lines().Position_On(line, tl.isValid() ? tl.xToCursor(x) : 0);
}

qreal Log_View::X_Of(int pos) const
{
    const log_view::Log_Layout& lines = Lines();
    const int line = lines.Line_Of(pos);
    const QTextLine tl = Line_Layout(line).lineAt(0);
    const int offset = std::clamp(pos - lines.At(line).start, 0, lines.Text_Length(line));
    return tl.isValid() ? tl.cursorToX(offset) : 0;
}

QRect Log_View::Caret_Rect() const { return Position_Rect(Caret()); }

QRect Log_View::Position_Rect(int pos) const
{
    pos = std::clamp(pos, 0, Length());
    const int line = Line_Of(pos);
    // Where a one-pixel fill at a fractional x lands.
    return QRect(int(std::ceil(Margin + X_Of(pos) - 0.5)), int(Line_Y(line)), Caret_Width, Lines().At(line).height);
}

log_view::Shaped_Lines::Shaped& Log_View::Shaped_Line(int line) const
{
    // Only what is on screen is kept, with room for the lines scrolled past.
    return shaped_->Of(Lines(), Text(), line, std::size_t(2 * Visible_Lines() + 8));
}

QTextLayout& Log_View::Line_Layout(int line) const
{
    return shaped_->Own_Layout(Shaped_Line(line), layout_->Wrap_Used());
}

// The caret's line with the composition at the caret, on one line however
// long it grows.
std::unique_ptr<QTextLayout> Log_View::Preedit_Layout(int line) const
{
    const log_view::Log_Layout& lines = Lines();
    const int start = lines.At(line).start;
    auto layout = std::make_unique<QTextLayout>(Text().mid(start, lines.Text_Length(line)), font(), viewport());
    QTextOption option = option_;
    option.setWrapMode(QTextOption::NoWrap);
    layout->setTextOption(option);
    const int at = Caret() - start;
    layout->setPreeditArea(at, preedit_.text);
    QList<QTextLayout::FormatRange> formats;
    for (QTextLayout::FormatRange f : preedit_.formats) {
        f.start += at;
        formats.push_back(f);
    }
    layout->setFormats(formats);
    layout->beginLayout();
    QTextLine tl = layout->createLine();
    if (tl.isValid())
        log_view::Log_Layout::Prepare(tl, layout_->Wrap_Used().width);
    layout->endLayout();
    return layout;
}

QRect Log_View::Input_Caret_Rect() const
{
    QRect r = Caret_Rect();
    if (preedit_.text.isEmpty())
        return r;
    const int line = Line_Of(Caret());
    const auto layout = Preedit_Layout(line);
    const qreal x = layout->lineAt(0).cursorToX(Caret() - Lines().At(line).start + preedit_.cursor);
    r.moveLeft(int(std::ceil(Margin + x - 0.5)));
    return r;
}

} // namespace platform::toolkit
