// The log view on screen: bringing it up to date (when, the Frame_Pacer
// decides), how it is painted, the caret's blink, and what a new size,
// font or focus changes.
#include "platform/toolkit/Log_View.h"
#include "platform/toolkit/log_view/View_Metrics.h"

#include <QApplication>
#include <QPaintEngine>
#include <QInputMethod>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QVarLengthArray>

#include <algorithm>

namespace platform::toolkit {

using log_view::Caret_Width;
using log_view::Margin;

// The scroll bar and the screen follow at the pacer's next frame.
void Log_View::Changed(bool caret_to_view)
{
    if (caret_to_view)
        caret_to_view_ = true;
    caret_on_ = true;
    input_method_due_ = true;
    pacer_->Schedule();
}

// Once a frame at most, when the caret's place is known: a stream of
// replies does not make the input method ask at every byte.
void Log_View::Tell_Input_Method()
{
    input_method_due_ = false;
    updateMicroFocus();
}

void Log_View::Refresh_Now()
{
    pacer_->Refreshed();
    QScrollBar* bar = verticalScrollBar();
    const int last_top = Lowest_Top_Showing(Line_Count() - 1);
    bar->setPageStep(Visible_Lines());
    bar->setRange(0, last_top);
    if (caret_to_view_) {
        caret_to_view_ = false;
        const int line = Line_Of(Caret());
        int top = bar->value();
        if (line < top)
            top = line;
        else
            top = std::max(top, Lowest_Top_Showing(line));
        bar->setValue(std::clamp(top, 0, last_top));
    }
    if (hasFocus())
        Restart_Blink();
    viewport()->update();
    if (input_method_due_)
        Tell_Input_Method();
}

// Scrolled, the caret is drawn elsewhere, as Qt's boxes tell.
void Log_View::scrollContentsBy(int, int)
{
    viewport()->update();
    if (hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle | Qt::ImAnchorRectangle);
}

const log_view::Line_Images::Image* Log_View::Image_Of(int line, const QPainter& p, const QBrush& base)
{
    const log_view::Log_Layout& lines = Lines();
    const log_view::Log_Layout::Line& l = lines.At(line);
    const QStringView text = QStringView(Text()).mid(l.start, lines.Text_Length(line));
    // Left-aligned, a line's glyphs stand where any layout of its text puts
    // them: its place across the box changes no pixel, and a kept line is
    // found with no layout at all (a line found again has none).
    const Qt::Alignment across = QStyle::visualAlignment(option_.textDirection(), option_.alignment());
    const bool left = (across & Qt::AlignHorizontal_Mask) == Qt::AlignLeft;
    if (left)
        if (const auto* kept = images_->Find(text, l.height, {}))
            return kept;
    // A line without a stretch is drawn from a layout of its own; where one
    // was made for the same text before, its place is known without it.
    const auto& s = Shaped_Line(line);
    QTextLine drawn;
    log_view::Line_Images::Place place;
    if (s.stretch) {
        drawn = s.stretch->layout.lineAt(s.stretch_line);
    } else if (const auto* own = shaped_->Own_Place(s.text)) {
        place = { own->x, own->width, own->advance, own->natural };
    } else {
        drawn = Line_Layout(line).lineAt(0);
    }
    if (drawn.isValid())
        place = { drawn.x(), drawn.width(), drawn.horizontalAdvance(), drawn.naturalTextWidth() };
    if (left)
        place = {};
    else if (const auto* kept = images_->Find(text, l.height, place))
        return kept;
    if (!drawn.isValid())
        drawn = Line_Layout(line).lineAt(0);
    return &images_->Make(text, l.height, place, base, p.pen(), [&](QPainter& q, QPointF at) { drawn.draw(&q, at); }, Margin);
}

void Log_View::paintEvent(QPaintEvent* e)
{
    QPainter p(viewport());
    const QPalette::ColorGroup group = !isEnabled() ? QPalette::Disabled
        : (isActiveWindow() ? QPalette::Active : QPalette::Inactive);
    const QPalette& pal = palette();
    const QRect clip = e->rect();
    const QBrush& base = pal.brush(group, QPalette::Base);
    p.fillRect(clip, base);
    p.setPen(pal.color(group, QPalette::Text));

    const log_view::Log_Layout& lines = Lines();
    if (lines.Count() == 0)
        return;
    const int first = std::max(Line_At_Y(clip.top()), std::min(First_Visible_Line(), lines.Count() - 1));
    const int last = Line_At_Y(clip.bottom());
    const int sel_from = Selection_Start();
    const int sel_to = Selection_End();
    const int caret = Caret();
    const int caret_line = Line_Of(caret);
    const int drop_line = drop_pos_ >= 0 ? Line_Of(drop_pos_) : -1;
    const bool caret_shown = hasFocus() && caret_on_;
    const bool preedit = !preedit_.text.isEmpty();

    // A line is copied from its kept pixels only where it and the lines
    // drawn beside it stay inside their boxes: then nothing else is drawn
    // over its box.
    QVarLengthArray<const log_view::Line_Images::Image*, 64> kept(last - first + 1);
    std::fill(kept.begin(), kept.end(), nullptr);
    bool keeping = keep_images_ && !mixed_script_ && log_view::Line_Images::Usable(p, base);
    if (keeping) {
        images_->Use({ static_cast<const QImage*>(p.paintEngine()->paintDevice())->format(), viewport()->width(),
                       base.color().rgba(), p.pen().color().rgba(), p.renderHints() });
        images_->Begin_Paint(std::size_t(2 * Visible_Lines() + 16));
        for (int i = first; i <= last; ++i)
            if (!(preedit && i == caret_line))
                kept[i - first] = Image_Of(i, p, base);
    }
    auto fits = [&](int i) { return i < first || i > last || (kept[i - first] && kept[i - first]->fits); };

    for (int i = first; i <= last; ++i) {
        const log_view::Log_Layout::Line& l = lines.At(i);
        const QPointF at(Margin, Line_Y(i));
        const int end = l.start + l.length;
        if (preedit && i == caret_line) {
            const auto layout = Preedit_Layout(i);
            layout->draw(&p, at);
            if (caret_shown && preedit_.cursor_shown)
                layout->drawCursor(&p, at, caret - l.start + preedit_.cursor, Caret_Width);
            continue;
        }
        if (sel_from < sel_to && sel_from < end && sel_to > l.start) {
            QTextLayout::FormatRange r;
            r.start = std::max(sel_from, l.start) - l.start;
            r.length = std::min(sel_to, end) - l.start - r.start;
            r.format.setBackground(pal.brush(group, QPalette::Highlight));
            r.format.setForeground(pal.brush(group, QPalette::HighlightedText));
            Line_Layout(i).draw(&p, at, { r });
        } else if (keeping && fits(i - 1) && fits(i) && fits(i + 1)) {
            log_view::Line_Images::Draw(p, *kept[i - first], int(at.y()));
        } else if (const auto& s = Shaped_Line(i); s.stretch) {
            s.stretch->layout.lineAt(s.stretch_line).draw(&p, at);
        } else {
            Line_Layout(i).draw(&p, at);
        }
        if (caret_shown && i == caret_line)
            Line_Layout(i).drawCursor(&p, at, caret - l.start, Caret_Width);
        if (i == drop_line)
            Line_Layout(i).drawCursor(&p, at, drop_pos_ - l.start, Caret_Width);
    }
}

void Log_View::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    // The lines are laid out for the new size first, because the refresh takes its scroll range
    // and caret line from them. It runs at once instead of waiting for a frame.
    Relayout_All();
    caret_to_view_ = true;
    Refresh_Now();
}

void Log_View::changeEvent(QEvent* e)
{
    QAbstractScrollArea::changeEvent(e);
    switch (e->type()) {
    case QEvent::FontChange:
        Relayout_All();
        // New line heights change the scroll range, so a full refresh is needed, but the view is
        // not pulled to the caret.
        Changed(false);
        break;
    case QEvent::EnabledChange:
    case QEvent::PaletteChange:
    case QEvent::ActivationChange:
        viewport()->update();
        break;
    default:
        break;
    }
}

void Log_View::Restart_Blink()
{
    caret_on_ = true;
    const int flash = QApplication::cursorFlashTime();
    // The flash time covers one whole on and off cycle, so each tick is half of it: 1000 ms gives
    // a tick every 500. Zero or less means a caret that does not blink, and it stays on.
    if (flash >= 2)
        blink_.start(flash / 2, this);
    else
        blink_.stop();
}

void Log_View::timerEvent(QTimerEvent* e)
{
    if (e->timerId() == blink_.timerId()) {
        caret_on_ = !caret_on_;
        viewport()->update(Caret_Rect().adjusted(-1, 0, 1, 0));
    } else if (mouse_.autoscroll.Is_Tick(e->timerId())) {
        Autoscroll_Tick();
    } else if (e->timerId() == mouse_.triple_click.timerId()) {
        mouse_.triple_click.stop();
    } else {
        QAbstractScrollArea::timerEvent(e);
    }
}

void Log_View::focusInEvent(QFocusEvent* e)
{
    Restart_Blink();
    viewport()->update();
    QAbstractScrollArea::focusInEvent(e);
}

void Log_View::focusOutEvent(QFocusEvent* e)
{
    blink_.stop();
    viewport()->update();
    QAbstractScrollArea::focusOutEvent(e);
}

} // namespace platform::toolkit
