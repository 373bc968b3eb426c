#include "platform/toolkit/log_view/Log_Layout.h"
#include "platform/toolkit/log_view/Known_Lines.h"

#include <algorithm>
#include <cmath>

namespace platform::toolkit::log_view {

namespace {
// Characters laid out at once: many lines of the widest box.
constexpr int Layout_Window = 512;
// Laid out at once between lines found again.
constexpr int Small_Window = 64;
} // namespace

void Log_Layout::Prepare(QTextLine& line, qreal width)
{
    line.setLeadingIncluded(true);
    line.setLineWidth(width);
}

int Log_Layout::Height_Of(const QTextLine& line)
{
    const qreal leading = line.leading();
    return std::max(1, int(std::ceil(line.height())) + (leading < 0 ? int(std::ceil(leading)) : 0));
}

int Log_Layout::Empty_Line_Height(const QFont& font, QPaintDevice* device)
{
    QTextLayout layout(QString(), font, device);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    Prepare(line, 1);
    layout.endLayout();
    return Height_Of(line);
}

Log_Layout::Log_Layout(const QString& text) : text_(text), known_(std::make_unique<Known_Lines>()) {}

Log_Layout::~Log_Layout() = default;

void Log_Layout::Set_Wrap(const Wrap& wrap)
{
    wrap_ = wrap;
    known_->Prepare(wrap_);
    not_plain_ = -1;
    Relayout_All();
}

bool Log_Layout::Finding()
{
    if (!known_->Usable())
        return false;
    if (not_plain_ < 0)
        not_plain_ = int(std::count_if(text_.begin(), text_.end(), [&](QChar c) { return !known_->Plain(c); }));
    return not_plain_ == 0;
}

void Log_Layout::Relayout_All()
{
    not_plain_ = -1;
    pending_ = false;
    lines_.clear();
    Lay_Out_Paragraphs(0, int(text_.size()), lines_);
    Give_Back_Room();
}

// Edits are laid out when something needs the lines: a stream's many small
// insertions between two frames are laid out once.
void Log_Layout::Note_Edit(int pos, int removed, int added)
{
    // What was removed is not seen: counted again when next needed.
    if (removed > 0)
        not_plain_ = -1;
    else if (not_plain_ >= 0)
        for (int i = pos; i < pos + added; ++i)
            not_plain_ += known_->Plain(text_[i]) ? 0 : 1;
    if (!pending_) {
        pending_ = true;
        pending_from_ = pos;
        pending_to_ = pos + added;
        pending_delta_ = added - removed;
        return;
    }
    // The pending range's end moves with the text after the edit, or, if
    // the edit reaches past it, ends where the edit does.
    pending_to_ = pending_to_ >= pos + removed ? pending_to_ + added - removed : pos + added;
    pending_from_ = std::min(pending_from_, pos);
    pending_delta_ += added - removed;
}

void Log_Layout::Catch_Up()
{
    if (!pending_)
        return;
    pending_ = false;
    Relayout(pending_from_, pending_to_ - pending_delta_ - pending_from_, pending_to_ - pending_from_);
}

// The lines before the one holding pos keep their places; the one before
// it is laid out again as an insertion can move the break in front of it.
// After the edit, a line that starts where a line started before (moved by
// the edit's length) starts the same text, so it and all after it are as
// they were, only moved: laying out stops there. Paragraphs after the
// changed one only move.
void Log_Layout::Relayout(int pos, int removed, int added)
{
    const int delta = added - removed;
    int k = Line_Of(pos);
    if (k > 0)
        --k;
    const int from = lines_[std::size_t(k)].start;
    const int length = int(text_.size());
    int to = int(text_.indexOf(QLatin1Char('\n'), pos + added));
    to = to < 0 ? length : to + 1;

    // The old line a fresh one meets again, found among those after the edit.
    std::size_t tail = lines_.size();
    auto old_line_at = [&](int old_start) {
        auto it = std::lower_bound(lines_.begin() + k, lines_.end(), old_start,
                                   [](const Line& l, int p) { return l.start < p; });
        return std::size_t(it - lines_.begin());
    };
    auto met_again = [&](const Line& l) {
        if (l.start <= pos + added)
            return false;
        const std::size_t i = old_line_at(l.start - delta);
        if (i >= lines_.size() || lines_[i].start != l.start - delta)
            return false;
        tail = i;
        return true;
    };
    std::vector<Line> fresh;
    const bool met = Lay_Out_Paragraphs(from, to, fresh, met_again);
    if (!met)
        tail = to < length ? old_line_at(to - delta) : lines_.size();
    for (auto t = lines_.begin() + std::ptrdiff_t(tail); t != lines_.end(); ++t)
        t->start += delta;
    lines_.erase(lines_.begin() + k, lines_.begin() + std::ptrdiff_t(tail));
    lines_.insert(lines_.begin() + k, fresh.begin(), fresh.end());
    Give_Back_Room();
}

// A text that shrank a lot gives its room back.
void Log_Layout::Give_Back_Room()
{
    if (lines_.capacity() > 4096 && lines_.size() < lines_.capacity() / 4)
        lines_.shrink_to_fit();
}

// Lays out text_[from, to): from starts a line, to ends a paragraph (just
// after its '\n') or the text.
bool Log_Layout::Lay_Out_Paragraphs(int from, int to, std::vector<Line>& out, const Stop& stop)
{
    int p = from;
    for (;;) {
        const int nl = int(text_.indexOf(QLatin1Char('\n'), p));
        const bool closed = nl >= 0 && nl < to;
        if (Lay_Out_Paragraph(p, closed ? nl : to, out, stop))
            return true;
        if (!closed)
            return false;
        out.back().length += 1;
        p = nl + 1;
        if (p == to) {
            // A text ending in '\n' has an empty last line.
            if (to == int(text_.size()))
                out.push_back({ p, 0, wrap_.line_height });
            return false;
        }
    }
}

// A paragraph is laid out a window of text at a time: a line breaker looks
// for a break point ahead, and in a paragraph that has none (a paste of
// one letter repeated) each line would search to the paragraph's end. A
// window's last two lines may depend on the text cut off after it, so
// they are laid out again at the start of the next one.
bool Log_Layout::Lay_Out_Paragraph(int from, int to, std::vector<Line>& out, const Stop& stop)
{
    if (from == to) {
        out.push_back({ from, 0, wrap_.line_height });
        return false;
    }
    // Where most lines are found again, Qt lays out a little at a time
    // between them (more while none is found); elsewhere as much as ever,
    // looking for known lines only where each window starts.
    const bool finding = Finding();
    const bool small = finding && found_share_ >= 0.5;
    long found = 0, laid_anew = 0;
    struct Settle {
        Log_Layout* self;
        const long &found, &laid_anew;
        ~Settle()
        {
            if (found + laid_anew > 0)
                self->found_share_ = (self->found_share_ + double(found) / double(found + laid_anew)) / 2;
        }
    } settle { this, found, laid_anew };
    int window = small ? Small_Window : Layout_Window;
    int p = from;
    for (;;) {
        for (Line known; finding && known_->Find(text_, p, to, &known);) {
            if (stop && stop(known))
                return true;
            out.push_back(known);
            ++found_again_;
            ++found;
            p += known.length;
            window = small ? Small_Window : Layout_Window;
        }
        int end = to - p > window ? p + window : to;
        if (end < to && text_[end].isLowSurrogate())
            ++end;
        auto stretch = std::make_shared<Laid_Stretch>(p, text_.mid(p, end - p), wrap_.font, wrap_.device);
        QTextLayout& layout = stretch->layout;
        layout.setTextOption(wrap_.option);
        std::vector<Line> laid;
        layout.beginLayout();
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            Prepare(line, wrap_.width);
            laid.push_back({ p + line.textStart(), line.textLength(), Height_Of(line) });
        }
        layout.endLayout();
        if (end < to && laid.size() < 3) {
            window *= 2;   // lines wider than the window: a wider one
            continue;
        }
        if (on_laid_)
            on_laid_(std::move(stretch));
        const std::size_t keep = end == to ? laid.size() : laid.size() - 2;
        for (std::size_t i = 0; i < keep; ++i) {
            if (stop && stop(laid[i]))
                return true;
            out.push_back(laid[i]);
            ++laid_anew;
            // Where few are found again, a few are learnt: enough to see a
            // steadier text come.
            if (finding && (found_share_ >= 0.25 || (++note_turn_ & 3) == 0))
                known_->Note(text_, laid[i], to);
        }
        if (end == to)
            return false;
        p = laid[laid.size() - 2].start;
        window = std::min(2 * window, Layout_Window);
    }
}

int Log_Layout::Line_Of(int pos) const
{
    auto it = std::upper_bound(lines_.begin(), lines_.end(), pos, [](int p, const Line& l) { return p < l.start; });
    if (it == lines_.begin())
        return 0;
    return int(it - lines_.begin()) - 1;
}

int Log_Layout::Text_Length(int line) const
{
    const Line& l = lines_[std::size_t(line)];
    if (l.length > 0 && text_[l.start + l.length - 1] == QLatin1Char('\n'))
        return l.length - 1;
    return l.length;
}

int Log_Layout::Caret_End(int line) const
{
    const int end = lines_[std::size_t(line)].start + Text_Length(line);
    const bool wrapped = line + 1 < Count() && end == lines_[std::size_t(line) + 1].start;
    return wrapped && text_[end - 1].isSpace() ? end - 1 : end;
}

int Log_Layout::Position_On(int line, int offset) const
{
    const Line& l = lines_[std::size_t(line)];
    const int n = Text_Length(line);
    offset = std::clamp(offset, 0, n);
    if (offset == n && n > 0 && n == l.length && line + 1 < Count())
        offset = n - 1;
    return l.start + offset;
}

} // namespace platform::toolkit::log_view
