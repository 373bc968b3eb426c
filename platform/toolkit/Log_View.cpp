#include "toolkit/Log_View.h"
#include "toolkit/Toolkit.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTextLayout>
#include <QTimer>

#include <cmath>
#include <utility>

namespace platform::toolkit {

namespace {
// Whole pixels, as a text layout rounds its lines, so the rows sit at an
// even pitch.
int Line_Height(const QFont& font) { return std::max(1, int(std::ceil(QFontMetricsF(font).height()))); }

// As a text document's margin, so the text sits where it always did.
constexpr int Margin = 4;
constexpr int Caret_Width = 1;
// The screen is at most one display frame behind the text.
constexpr int Frame_Ms = 16;

QString Normalised(const QString& text)
{
    if (!text.contains(QLatin1Char('\r')) && !text.contains(QChar::ParagraphSeparator))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r')) {
            out += QLatin1Char('\n');
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
        } else if (c == QChar::ParagraphSeparator) {
            out += QLatin1Char('\n');
        } else {
            out += c;
        }
    }
    return out;
}

// The bar moves at nearly every frame of a stream, and the style's gradients
// cost more than the text beside it (their fills are handed to pooled
// threads). Parts sit where the style puts them, so the style's own hit
// tests still match what is drawn.
class Log_Scroll_Bar : public QScrollBar {
public:
    explicit Log_Scroll_Bar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QStyleOptionSlider opt;
        initStyleOption(&opt);
        QPainter p(this);
        const QPalette& pal = palette();
        const bool enabled = isEnabled() && minimum() != maximum();
        p.fillRect(rect(), pal.color(QPalette::Window));
        p.setPen(pal.color(QPalette::Mid));
        p.drawLine(0, 0, 0, height() - 1);

        const QRect slider = style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, this);
        if (enabled && slider.isValid()) {
            const QRect r = slider.adjusted(2, 1, -2, -1);
            const bool down = isSliderDown() || (opt.activeSubControls & QStyle::SC_ScrollBarSlider);
            p.fillRect(r, down ? pal.color(QPalette::Dark) : pal.color(QPalette::Mid));
        }
        const std::pair<QStyle::SubControl, QStyle::PrimitiveElement> arrows[] = {
            { QStyle::SC_ScrollBarSubLine, QStyle::PE_IndicatorArrowUp },
            { QStyle::SC_ScrollBarAddLine, QStyle::PE_IndicatorArrowDown },
        };
        for (const auto& [part, arrow] : arrows) {
            QStyleOption a;
            a.initFrom(this);
            a.rect = style()->subControlRect(QStyle::CC_ScrollBar, &opt, part, this);
            if (!a.rect.isValid())
                continue;
            if (!enabled)
                a.state &= ~QStyle::State_Enabled;
            style()->drawPrimitive(arrow, &a, &p, this);
        }
    }
};
// What a screen reader asks a text box: its text, caret and selection, and
// where each character is.
class Log_Accessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit Log_Accessible(Log_View* view) : QAccessibleWidget(view, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State st = QAccessibleWidget::state();
        st.editable = true;
        st.multiLine = true;
        st.selectableText = true;
        return st;
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return View()->Text();
        return QAccessibleWidget::text(t);
    }

    void selection(int index, int* start, int* end) const override
    {
        *start = *end = 0;
        if (index == 0 && View()->Has_Selection()) {
            *start = View()->Selection_Start();
            *end = View()->Selection_End();
        }
    }
    int selectionCount() const override { return View()->Has_Selection() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override
    {
        if (index == 0)
            View()->Set_Caret(View()->Caret());
    }
    void setSelection(int index, int start, int end) override
    {
        if (index != 0)
            return;
        View()->Set_Caret(start);
        View()->Set_Caret(end, true);
    }
    int cursorPosition() const override { return View()->Caret(); }
    void setCursorPosition(int position) override { View()->Set_Caret(position); }
    QString text(int start, int end) const override
    {
        const int n = View()->Length();
        start = std::clamp(start, 0, n);
        end = end < 0 ? n : std::clamp(end, start, n);
        return View()->Text().mid(start, end - start);
    }
    int characterCount() const override { return View()->Length(); }
    QRect characterRect(int offset) const override
    {
        QRect r = View()->Position_Rect(offset);
        const QRect next = View()->Position_Rect(offset + 1);
        if (next.top() == r.top() && next.left() > r.left())
            r.setRight(next.left() - 1);
        return QRect(View()->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        return View()->Position_At_Point(View()->viewport()->mapFromGlobal(point));
    }
    void scrollToSubstring(int start, int) override { View()->Set_Caret(start); }
    QString attributes(int offset, int* start, int* end) const override
    {
        *start = *end = offset;
        return QString();
    }

private:
    Log_View* View() const { return static_cast<Log_View*>(widget()); }
};

QAccessibleInterface* Log_Accessible_Factory(const QString& class_name, QObject* object)
{
    if (class_name == QLatin1String("platform::toolkit::Log_View") && object && object->isWidgetType())
        return new Log_Accessible(static_cast<Log_View*>(object));
    return nullptr;
}
} // namespace

// A paragraph's stretch as it was last laid out. Its lines are drawn from it
// while they stay as they were: a new line of a log has been shaped once,
// when it was laid out, and need not be shaped again to be shown.
struct Log_View::Segment {
    Segment(int f, const QString& text, const QFont& font, QPaintDevice* device)
        : from(f), layout(text, font, device) {}
    int from;
    QTextLayout layout;
};

// A line on screen: the laid-out stretch that draws it, and a layout of its
// own for hit tests and selections, made when first needed.
struct Log_View::Shown {
    int start;
    QString text;
    std::shared_ptr<Segment> segment;
    int segment_line = -1;
    std::unique_ptr<QTextLayout> own;
};

namespace {
// Stretches kept for drawing: those of the last few insertions.
constexpr std::size_t Segments_Kept = 8;
// Characters laid out at once: many lines of the widest box.
constexpr int Layout_Window = 512;
} // namespace

Log_View::Log_View(QWidget* parent) : QAbstractScrollArea(parent)
{
    static const bool accessible = [] {
        QAccessible::installFactory(Log_Accessible_Factory);
        return true;
    }();
    (void)accessible;
    option_.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option_.setAlignment(Qt::AlignLeft);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAcceptDrops(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBar(new Log_Scroll_Bar(this));
    // The bar paints all of itself: moving it need not repaint the box and
    // the window behind it. Marked once the area has taken it.
    verticalScrollBar()->setAttribute(Qt::WA_OpaquePaintEvent);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    verticalScrollBar()->setSingleStep(1);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->installEventFilter(this);
    verticalScrollBar()->installEventFilter(this);

    frame_ = new QTimer(this);
    frame_->setSingleShot(true);
    frame_->setInterval(Frame_Ms);
    connect(frame_, &QTimer::timeout, this, [this] { Refresh_Now(); });
    since_refresh_.start();

    line_height_ = Line_Height(font());
    Relayout_All();
}

Log_View::~Log_View() = default;

// ---- text and caret ----

void Log_View::Set_Text(const QString& text)
{
    const QString old = QAccessible::isActive() ? text_ : QString();
    text_ = Normalised(text);
    if (QAccessible::isActive()) {
        QAccessibleTextUpdateEvent e(this, 0, old, text_);
        QAccessible::updateAccessibility(&e);
    }
    caret_ = anchor_ = 0;
    wanted_x_ = -1;
    done_.clear();
    undone_.clear();
    Relayout_All();
    Changed();
}

void Log_View::Insert(const QString& text)
{
    done_.clear();
    undone_.clear();
    Replace(Selection_Start(), Selection_End(), Normalised(text));
}

void Log_View::Operator_Insert(const QString& text, Edit_Kind kind)
{
    Operator_Edit(Selection_Start(), Selection_End(), Normalised(text), kind);
}

void Log_View::Operator_Edit(int from, int to, const QString& with, Edit_Kind kind)
{
    if (from == to && with.isEmpty())
        return;
    undone_.clear();
    const QString removed = text_.mid(from, to - from);
    Edit* last = done_.empty() ? nullptr : &done_.back();
    if (last && last->kind == kind && kind == Edit_Kind::Typing && from == to
        && from == last->pos + int(last->inserted.size())) {
        last->inserted += with;
    } else if (last && last->kind == kind && kind == Edit_Kind::Backspace && with.isEmpty() && to == last->pos) {
        last->pos = from;
        last->removed.prepend(removed);
    } else if (last && last->kind == kind && kind == Edit_Kind::Forward_Delete && with.isEmpty()
               && from == last->pos) {
        last->removed += removed;
    } else {
        done_.push_back({ from, removed, with, kind });
    }
    Replace(from, to, with);
}

// The caret ends after what the step puts back, with nothing selected.
void Log_View::Undo()
{
    if (done_.empty())
        return;
    Edit e = std::move(done_.back());
    done_.pop_back();
    Replace(e.pos, e.pos + int(e.inserted.size()), e.removed);
    undone_.push_back(std::move(e));
}

void Log_View::Redo()
{
    if (undone_.empty())
        return;
    Edit e = std::move(undone_.back());
    undone_.pop_back();
    Replace(e.pos, e.pos + int(e.removed.size()), e.inserted);
    done_.push_back(std::move(e));
}

void Log_View::Replace(int from, int to, const QString& with)
{
    const QString removed = QAccessible::isActive() ? text_.mid(from, to - from) : QString();
    if (from != to)
        text_.remove(from, to - from);
    if (!with.isEmpty())
        text_.insert(from, with);
    caret_ = anchor_ = from + int(with.size());
    wanted_x_ = -1;
    if (from != to || !with.isEmpty())
        Note_Edit(from, to - from, int(with.size()));
    if (from != to)
        Release_Removed(from);
    if (QAccessible::isActive()) {
        if (!removed.isEmpty()) {
            QAccessibleTextRemoveEvent e(this, from, removed);
            QAccessible::updateAccessibility(&e);
        }
        if (!with.isEmpty()) {
            QAccessibleTextInsertEvent e(this, from, with);
            QAccessible::updateAccessibility(&e);
        }
    }
    Changed();
}

QString Log_View::Selected_Text() const
{
    return text_.mid(Selection_Start(), Selection_End() - Selection_Start());
}

void Log_View::Set_Caret(int pos, bool keep_anchor)
{
    pos = std::clamp(pos, 0, Length());
    caret_ = pos;
    if (!keep_anchor)
        anchor_ = pos;
    wanted_x_ = -1;
    if (QAccessible::isActive()) {
        QAccessibleTextCursorEvent e(this, caret_);
        QAccessible::updateAccessibility(&e);
    }
    Changed();
}

void Log_View::Select_All()
{
    anchor_ = 0;
    caret_ = Length();
    wanted_x_ = -1;
    Changed();
}

void Log_View::Copy() const
{
    if (Has_Selection())
        QGuiApplication::clipboard()->setText(Selected_Text());
}

void Log_View::Cut()
{
    if (!Has_Selection())
        return;
    Copy();
    Operator_Insert(QString());
}

void Log_View::Paste()
{
    const QString text = QGuiApplication::clipboard()->text();
    if (!text.isEmpty())
        Operator_Insert(text);
}

void Log_View::Set_Alignment(Qt::Alignment alignment)
{
    option_.setAlignment(alignment);
    // Lines keep their breaks but not their places.
    shown_.clear();
    segments_.clear();
    Changed(false);
}

// ---- layout ----

qreal Log_View::Layout_Width() const
{
    return std::max<qreal>(1, viewport()->width() - 2 * Margin - Caret_Width);
}

// What was laid out at or after a removal is drawn no more; a text that
// shrank a lot gives its room back.
void Log_View::Release_Removed(int from)
{
    std::erase_if(segments_, [&](const std::shared_ptr<Segment>& s) {
        return s->from + int(s->layout.text().size()) > from;
    });
    if (text_.capacity() > 65536 && text_.size() < text_.capacity() / 4)
        text_.squeeze();
}

void Log_View::Relayout_All()
{
    // Nothing laid out before (at another width or in another font) is drawn again.
    shown_.clear();
    segments_.clear();
    layout_due_ = false;
    lines_.clear();
    Layout_Range(0, Length(), lines_);
    if (lines_.capacity() > 4096 && lines_.size() < lines_.capacity() / 4)
        lines_.shrink_to_fit();
}

// [pos, pos + added) is new, in place of `removed` characters. The lines
// before the one holding pos keep their places; the one before it is laid
// out again as an insertion can move the break in front of it. Paragraphs
// after the changed one only move.
void Log_View::Relayout(int pos, int removed, int added) const
{
    const int delta = added - removed;
    int k = Laid_Line_Of(pos);
    if (k > 0)
        --k;
    const int from = lines_[std::size_t(k)].start;
    int to = int(text_.indexOf(QLatin1Char('\n'), pos + added));
    to = to < 0 ? Length() : to + 1;

    std::vector<Line> fresh;
    Layout_Range(from, to, fresh);

    std::size_t tail = lines_.size();
    if (to < Length()) {
        const int old_start = to - delta;
        auto it = std::lower_bound(lines_.begin() + k, lines_.end(), old_start,
                                   [](const Line& l, int p) { return l.start < p; });
        tail = std::size_t(it - lines_.begin());
        for (auto t = it; t != lines_.end(); ++t)
            t->start += delta;
    }
    lines_.erase(lines_.begin() + k, lines_.begin() + std::ptrdiff_t(tail));
    lines_.insert(lines_.begin() + k, fresh.begin(), fresh.end());
    if (lines_.capacity() > 4096 && lines_.size() < lines_.capacity() / 4)
        lines_.shrink_to_fit();
}

// Edits are laid out when something needs the lines: a stream's many small
// insertions between two frames are laid out once. All of them lie within
// [due_from_, due_to_) of the text as it is now; outside it the text is what
// was laid out, shifted by due_delta_ after it.
void Log_View::Note_Edit(int pos, int removed, int added)
{
    if (!layout_due_) {
        layout_due_ = true;
        due_from_ = pos;
        due_to_ = pos + added;
        due_delta_ = added - removed;
        return;
    }
    const int end = due_to_ < pos ? due_to_ : (due_to_ >= pos + removed ? due_to_ + added - removed : pos + added);
    due_to_ = std::max(end, pos + added);
    due_from_ = std::min(due_from_, pos);
    due_delta_ += added - removed;
}

void Log_View::Ensure_Layout() const
{
    if (!layout_due_)
        return;
    layout_due_ = false;
    Relayout(due_from_, due_to_ - due_delta_ - due_from_, due_to_ - due_from_);
}

// Lays out text_[from, to): from starts a line, to ends a paragraph (just
// after its '\n') or the text.
void Log_View::Layout_Range(int from, int to, std::vector<Line>& out) const
{
    int p = from;
    for (;;) {
        const int nl = int(text_.indexOf(QLatin1Char('\n'), p));
        const bool closed = nl >= 0 && nl < to;
        Layout_Segment(p, closed ? nl : to, out);
        if (!closed)
            return;
        out.back().length += 1;
        p = nl + 1;
        if (p == to) {
            // A text ending in '\n' has an empty last line.
            if (to == Length())
                out.push_back({ p, 0, line_height_ });
            return;
        }
    }
}

// A stretch is laid out a window of text at a time: a line breaker looks
// for a break point ahead, and in a paragraph that has none (a paste of
// one letter repeated) each line would search to the paragraph's end. A
// window's last two lines may depend on the text cut off after it, so
// they are laid out again at the start of the next one.
void Log_View::Layout_Segment(int from, int to, std::vector<Line>& out) const
{
    if (from == to) {
        out.push_back({ from, 0, line_height_ });
        return;
    }
    const qreal width = Layout_Width();
    int window = Layout_Window;
    int p = from;
    for (;;) {
        int end = to - p > window ? p + window : to;
        if (end < to && text_[end].isLowSurrogate())
            ++end;
        auto segment = std::make_shared<Segment>(p, text_.mid(p, end - p), font(), viewport());
        QTextLayout& layout = segment->layout;
        layout.setTextOption(option_);
        std::vector<Line> laid;
        layout.beginLayout();
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            laid.push_back({ p + line.textStart(), line.textLength(),
                             std::max(line_height_, int(std::ceil(line.height()))) });
        }
        layout.endLayout();
        if (end < to && laid.size() < 3) {
            window *= 2;   // lines wider than the window: a wider one
            continue;
        }
        if (segments_.size() >= Segments_Kept)
            segments_.erase(segments_.begin());
        segments_.push_back(std::move(segment));
        if (end == to) {
            out.insert(out.end(), laid.begin(), laid.end());
            return;
        }
        out.insert(out.end(), laid.begin(), laid.end() - 2);
        p = laid[laid.size() - 2].start;
        window = Layout_Window;
    }
}

int Log_View::Line_Start(int line) const
{
    Ensure_Layout();
    if (line < 0 || line >= Line_Count())
        return Length();
    return lines_[std::size_t(line)].start;
}

int Log_View::Line_Of(int pos) const
{
    Ensure_Layout();
    return Laid_Line_Of(pos);
}

int Log_View::Laid_Line_Of(int pos) const
{
    auto it = std::upper_bound(lines_.begin(), lines_.end(), pos,
                               [](int p, const Line& l) { return p < l.start; });
    if (it == lines_.begin())
        return 0;
    return int(it - lines_.begin()) - 1;
}

int Log_View::Text_Length_Of(int line) const
{
    Ensure_Layout();
    const Line& l = lines_[std::size_t(line)];
    if (l.length > 0 && text_[l.start + l.length - 1] == QLatin1Char('\n'))
        return l.length - 1;
    return l.length;
}

QTextLayout* Log_View::Layout_Of(int line) const
{
    Shown* s = Shown_Of(line);
    if (!s->own) {
        s->own = std::make_unique<QTextLayout>(s->text, font(), viewport());
        s->own->setTextOption(option_);
        s->own->beginLayout();
        QTextLine tl = s->own->createLine();
        if (tl.isValid())
            tl.setLineWidth(Layout_Width());
        s->own->endLayout();
    }
    return s->own.get();
}

Log_View::Shown* Log_View::Shown_Of(int line) const
{
    Ensure_Layout();
    const Line& l = lines_[std::size_t(line)];
    const int n = Text_Length_Of(line);
    const QStringView text = QStringView(text_).mid(l.start, n);
    for (const auto& s : shown_)
        if (s->start == l.start && s->text == text)
            return s.get();
    auto s = std::make_unique<Shown>();
    s->start = l.start;
    s->text = text.toString();
    // The newest stretch that still holds this very line.
    for (auto seg = segments_.rbegin(); seg != segments_.rend() && n > 0; ++seg) {
        const int offset = l.start - (*seg)->from;
        const QString& laid = (*seg)->layout.text();
        if (offset < 0 || offset + n > int(laid.size()))
            continue;
        const QTextLine tl = (*seg)->layout.lineForTextPosition(offset);
        if (tl.isValid() && tl.textStart() == offset && tl.textLength() == n
            && QStringView(laid).mid(offset, n) == text) {
            s->segment = *seg;
            s->segment_line = tl.lineNumber();
            break;
        }
    }
    // Only what is on screen is kept, with room for the lines scrolled past.
    const std::size_t keep = std::size_t(2 * Visible_Lines() + 8);
    if (shown_.size() >= keep)
        shown_.erase(shown_.begin());
    shown_.push_back(std::move(s));
    return shown_.back().get();
}

// ---- geometry ----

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
    Ensure_Layout();
    const int top = First_Visible_Line();
    qreal y = Top_Margin();
    for (int i = top; i < line; ++i)
        y += lines_[std::size_t(i)].height;
    for (int i = line; i < top; ++i)
        y -= lines_[std::size_t(i)].height;
    return y;
}

int Log_View::Line_At_Y(int y) const
{
    const int n = Line_Count();
    int line = std::clamp(First_Visible_Line(), 0, n - 1);
    qreal top = Top_Margin();
    while (line > 0 && y < top) {
        --line;
        top -= lines_[std::size_t(line)].height;
    }
    while (line + 1 < n && y >= top + lines_[std::size_t(line)].height) {
        top += lines_[std::size_t(line)].height;
        ++line;
    }
    return line;
}

// Below the last line no margin is kept; the view is short of one above
// the first, so a view ending with `line` holds what fits in the rest.
int Log_View::Lowest_Top_Showing(int line) const
{
    Ensure_Layout();
    const int room = viewport()->height() - Margin;
    int top = line;
    int used = lines_[std::size_t(line)].height;
    while (top > 0 && used + lines_[std::size_t(top - 1)].height <= room) {
        --top;
        used += lines_[std::size_t(top)].height;
    }
    return top;
}

int Log_View::Position_At_Point(QPoint viewport_pos) const
{
    // Below the last line is the text's end.
    const int last = Line_Count() - 1;
    if (viewport_pos.y() >= Line_Y(last) + lines_[std::size_t(last)].height)
        return Length();
    return Position_At_X(Line_At_Y(viewport_pos.y()), viewport_pos.x() - Margin);
}

// The end of a wrapped line is the next one's start: a position there would
// put the caret on the next line, so it stays one before.
int Log_View::Kept_On(int line, int offset) const
{
    const int n = Text_Length_Of(line);
    offset = std::clamp(offset, 0, n);
    if (offset == n && n > 0 && n == lines_[std::size_t(line)].length && line + 1 < Line_Count())
        offset = n - 1;
    return lines_[std::size_t(line)].start + offset;
}

int Log_View::Position_At_X(int line, qreal x) const
{
    const QTextLine tl = Layout_Of(line)->lineAt(0);
    return Kept_On(line, tl.isValid() ? tl.xToCursor(x) : 0);
}

qreal Log_View::X_Of(int pos) const
{
    const int line = Line_Of(pos);
    const QTextLine tl = Layout_Of(line)->lineAt(0);
    const int offset = std::clamp(pos - lines_[std::size_t(line)].start, 0, Text_Length_Of(line));
    return tl.isValid() ? tl.cursorToX(offset) : 0;
}

QRect Log_View::Caret_Rect() const { return Position_Rect(caret_); }

QRect Log_View::Position_Rect(int pos) const
{
    pos = std::clamp(pos, 0, Length());
    // Where a one-pixel fill at a fractional x lands.
    const int line = Line_Of(pos);
    return QRect(int(std::ceil(Margin + X_Of(pos) - 0.5)), int(Line_Y(line)), Caret_Width,
                 lines_[std::size_t(line)].height);
}

// The caret's line with the composition at the caret, on one line however
// long it grows.
std::unique_ptr<QTextLayout> Log_View::Preedit_Layout(int line) const
{
    const Line& l = lines_[std::size_t(line)];
    auto layout = std::make_unique<QTextLayout>(text_.mid(l.start, Text_Length_Of(line)), font(), viewport());
    QTextOption option = option_;
    option.setWrapMode(QTextOption::NoWrap);
    layout->setTextOption(option);
    const int at = caret_ - l.start;
    layout->setPreeditArea(at, preedit_);
    QList<QTextLayout::FormatRange> formats;
    for (QTextLayout::FormatRange f : preedit_formats_) {
        f.start += at;
        formats.push_back(f);
    }
    layout->setFormats(formats);
    layout->beginLayout();
    QTextLine tl = layout->createLine();
    if (tl.isValid())
        tl.setLineWidth(Layout_Width());
    layout->endLayout();
    return layout;
}

QRect Log_View::Input_Caret_Rect() const
{
    QRect r = Caret_Rect();
    if (preedit_.isEmpty())
        return r;
    const int line = Line_Of(caret_);
    const auto layout = Preedit_Layout(line);
    const qreal x = layout->lineAt(0).cursorToX(caret_ - lines_[std::size_t(line)].start + preedit_cursor_);
    r.moveLeft(int(std::ceil(Margin + x - 0.5)));
    return r;
}

// ---- the screen ----

// The scroll bar and the screen follow at the next frame, or as soon as the
// running handler has returned when a frame has passed since they last did.
void Log_View::Changed(bool caret_to_view)
{
    if (caret_to_view)
        caret_to_view_ = true;
    caret_on_ = true;
    Schedule_Refresh();
}

void Log_View::Schedule_Refresh()
{
    refresh_due_ = true;
    if (!frame_->isActive())
        frame_->start();
    if (!early_posted_ && since_refresh_.elapsed() >= Frame_Ms) {
        early_posted_ = true;
        Post_Outside_Yield(this, [this] {
            early_posted_ = false;
            if (refresh_due_)
                Refresh_Now();
        });
    }
}

void Log_View::Refresh_Now()
{
    frame_->stop();
    refresh_due_ = false;
    since_refresh_.start();
    ++refreshes_;
    QScrollBar* bar = verticalScrollBar();
    const int last_top = Lowest_Top_Showing(Line_Count() - 1);
    bar->setPageStep(Visible_Lines());
    bar->setRange(0, last_top);
    if (caret_to_view_) {
        caret_to_view_ = false;
        const int line = Line_Of(caret_);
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
}

void Log_View::scrollContentsBy(int, int) { viewport()->update(); }

void Log_View::paintEvent(QPaintEvent* e)
{
    QPainter p(viewport());
    const QPalette::ColorGroup group = !isEnabled() ? QPalette::Disabled
        : (isActiveWindow() ? QPalette::Active : QPalette::Inactive);
    const QPalette& pal = palette();
    const QRect clip = e->rect();
    p.fillRect(clip, pal.brush(group, QPalette::Base));
    p.setPen(pal.color(group, QPalette::Text));

    if (Line_Count() == 0)
        return;
    const int first = std::max(Line_At_Y(clip.top()), std::min(First_Visible_Line(), Line_Count() - 1));
    const int last = Line_At_Y(clip.bottom());
    const int sel_from = Selection_Start();
    const int sel_to = Selection_End();
    const int caret_line = hasFocus() && caret_on_ ? Line_Of(caret_) : -1;
    for (int i = first; i <= last; ++i) {
        const Line& l = lines_[std::size_t(i)];
        const QPointF at(Margin, Line_Y(i));
        const int end = l.start + l.length;
        if (!preedit_.isEmpty() && i == Line_Of(caret_)) {
            const auto layout = Preedit_Layout(i);
            layout->draw(&p, at);
            if (i == caret_line && preedit_cursor_shown_)
                layout->drawCursor(&p, at, caret_ - l.start + preedit_cursor_, Caret_Width);
            continue;
        }
        if (sel_from < sel_to && sel_from < end && sel_to > l.start) {
            QTextLayout::FormatRange r;
            r.start = std::max(sel_from, l.start) - l.start;
            r.length = std::min(sel_to, end) - l.start - r.start;
            r.format.setBackground(pal.brush(group, QPalette::Highlight));
            r.format.setForeground(pal.brush(group, QPalette::HighlightedText));
            Layout_Of(i)->draw(&p, at, { r });
        } else if (const Shown* s = Shown_Of(i); s->segment) {
            s->segment->layout.lineAt(s->segment_line).draw(&p, at);
        } else {
            Layout_Of(i)->draw(&p, at);
        }
        if (i == caret_line)
            Layout_Of(i)->drawCursor(&p, at, caret_ - l.start, Caret_Width);
        if (drop_pos_ >= 0 && i == Line_Of(drop_pos_))
            Layout_Of(i)->drawCursor(&p, at, drop_pos_ - l.start, Caret_Width);
    }
}

void Log_View::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    Relayout_All();
    caret_to_view_ = true;
    Refresh_Now();
}

void Log_View::changeEvent(QEvent* e)
{
    QAbstractScrollArea::changeEvent(e);
    switch (e->type()) {
    case QEvent::FontChange:
        line_height_ = Line_Height(font());
        Relayout_All();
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
    } else if (e->timerId() == autoscroll_.timerId()) {
        Autoscroll();
    } else if (e->timerId() == triple_click_.timerId()) {
        triple_click_.stop();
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

// Tab types a tab, as in any editable text box.
bool Log_View::focusNextPrevChild(bool next)
{
    if (isEnabled())
        return false;
    return QAbstractScrollArea::focusNextPrevChild(next);
}

} // namespace platform::toolkit
