/*
 * Keeps laid-out lines with the text that decides where they end, and hands them back when that
 * text recurs. Prepare empties the store and settles whether a wrap qualifies; unless it does,
 * Find and Note do nothing. Note files a line under a hash of its first word, and Find looks there
 * and compares the whole kept text.
 */
#include "platform/toolkit/log_view/Known_Lines.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QStringView>
#include <QTextLayout>

namespace platform::toolkit::log_view {

namespace {
// Lines kept at most; past it all are let go and learnt again.
constexpr std::size_t Most_Kept = 2048;
// A line's kept text is never longer: a wider box lays out anew.
constexpr int Longest_Key = 400;
} // namespace

void Known_Lines::Prepare(const Wrap& wrap)
{
    // Set again only at the very end, so each early return leaves the store off.
    usable_ = false;
    plain_.reset();
    entries_.clear();
    by_start_.clear();
    const QFont& font = wrap.font;
    const QTextOption::WrapMode mode = wrap.option.wrapMode();
    if (!(font.styleStrategy() & QFont::PreferNoShaping) || font.letterSpacing() != 0 || font.wordSpacing() != 0
        || font.capitalization() != QFont::MixedCase || wrap.option.textDirection() == Qt::RightToLeft
        || (mode != QTextOption::WrapAtWordBoundaryOrAnywhere && mode != QTextOption::WordWrap))
        return;
    const QFontMetricsF metrics = wrap.device ? QFontMetricsF(font, wrap.device) : QFontMetricsF(font);
    QString all;
    for (char16_t c = 0x20; c < 0x7F; ++c)
        if (metrics.inFont(QChar(c))) {
            plain_.set(c);
            all += QChar(c);
        }
    // A kept line ends in a space, so without one in the font none could qualify.
    if (!plain_.test(u' '))
        return;
    // All drawn by one face: no fallback font's glyphs in a kept line.
    QTextLayout layout(all, font, wrap.device);
    QTextOption option = wrap.option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    usable_ = layout.glyphRuns().size() == 1;
}

bool Known_Lines::Word_Char(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
}

// In "ab cd" position 3 passes; position 4 has no space before it and position 0 nothing at all,
// so a text's first line is never kept.
bool Known_Lines::Sure_Break(const QString& text, int p, int to) const
{
    if (p >= to || !Word_Char(text[p]))
        return false;
    int i = p - 1;
    while (i >= 0 && text[i] == QLatin1Char(' '))
        --i;
    return i >= 0 && i < p - 1 && Word_Char(text[i]);
}

// In "x 12 34 56" with the line "12 " from 2 to 5, the scan passes "34 " to reach 8 and returns 9,
// which makes the key "12 34 5". A line with no such word and break after it in its paragraph
// gives -1.
int Known_Lines::Key_End(const QString& text, int p, int e, int to) const
{
    if (e <= p || !Sure_Break(text, e, to))
        return -1;
    int i = e;
    while (i < to && text[i] != QLatin1Char(' '))
        ++i;
    while (i < to && text[i] == QLatin1Char(' '))
        ++i;
    if (!Sure_Break(text, i, to) || i + 1 - p > Longest_Key)
        return -1;
    for (int k = p; k <= i; ++k)
        if (!Plain(text[k]))
            return -1;
    return i + 1;
}

// The line's first word and the space after it.
std::size_t Known_Lines::Start_Hash(const QString& text, int p, int to)
{
    int i = p;
    while (i < to && text[i] != QLatin1Char(' '))
        ++i;
    return qHash(QStringView(text).mid(p, std::min(i + 1, to) - p));
}

bool Known_Lines::Find(const QString& text, int p, int to, Log_Layout::Line* line) const
{
    if (!usable_ || entries_.empty() || !Sure_Break(text, p, to))
        return false;
    const QStringView rest = QStringView(text).mid(p, to - p);
    auto [from, end] = by_start_.equal_range(Start_Hash(text, p, to));
    for (; from != end; ++from) {
        const Entry& e = entries_[from->second];
        // The rest stops at the paragraph's end, so a key cannot match across it.
        if (e.key.size() <= rest.size() && rest.first(e.key.size()) == e.key) {
            *line = e.line;
            line->start = p;
            return true;
        }
    }
    return false;
}

void Known_Lines::Note(const QString& text, const Log_Layout::Line& line, int to)
{
    const int p = line.start;
    if (!usable_ || !Sure_Break(text, p, to))
        return;
    const int end = Key_End(text, p, p + line.length, to);
    Log_Layout::Line known;
    if (end < 0 || Find(text, p, to, &known))
        return;
    if (entries_.size() >= Most_Kept) {
        // by_start_ holds positions in entries_, so both must be emptied together.
        entries_.clear();
        by_start_.clear();
    }
    // The size before push_back is the position the new entry takes.
    by_start_.emplace(Start_Hash(text, p, to), entries_.size());
    entries_.push_back({ text.mid(p, end - p), line });
}

} // namespace platform::toolkit::log_view
