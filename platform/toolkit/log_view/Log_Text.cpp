/*
 * Holds one string with a caret and an anchor, replaces ranges of it, and finds where graphemes,
 * words and paragraphs begin and end. The searches are const and start from a position the caller
 * gives, so a boundary is asked for first and then passed to an edit or a selection. Word steps
 * search within one paragraph, whose ends come from Paragraph_Start and Paragraph_End. Replace
 * takes its range as given, while Select clamps.
 */
#include "platform/toolkit/log_view/Log_Text.h"

#include <QTextBoundaryFinder>

namespace platform::toolkit::log_view {

void Log_Text::Set(const QString& normalised)
{
    text_ = normalised;
    caret_ = anchor_ = 0;
}

void Log_Text::Replace(int from, int to, const QString& with)
{
    if (from != to)
        text_.remove(from, to - from);
    if (!with.isEmpty())
        text_.insert(from, with);
    // Caret and anchor meet, so no selection outlives an edit: replacing [2, 5) with two
    // characters leaves both at 4.
    caret_ = anchor_ = from + int(with.size());
    // A text that shrank a lot gives its room back.
    if (text_.capacity() > 65536 && text_.size() < text_.capacity() / 4)
        text_.squeeze();
}

void Log_Text::Select(int anchor, int caret)
{
    anchor_ = std::clamp(anchor, 0, Length());
    caret_ = std::clamp(caret, 0, Length());
}

QString Log_Text::Normalised(const QString& text)
{
    if (!text.contains(QLatin1Char('\r')) && !text.contains(QChar::ParagraphSeparator))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r')) {
            // A "\r\n" pair counts as one break: "a\r\nb" becomes "a\nb", and a lone '\r' also
            // gives one '\n'.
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

int Log_Text::Next_Grapheme(int pos) const
{
    if (pos >= Length())
        return Length();
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, text_);
    f.setPosition(pos);
    const qsizetype next = f.toNextBoundary();
    return next < 0 ? Length() : int(next);
}

int Log_Text::Previous_Grapheme(int pos) const
{
    if (pos <= 0)
        return 0;
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, text_);
    f.setPosition(pos);
    const qsizetype prev = f.toPreviousBoundary();
    return prev < 0 ? 0 : int(prev);
}

int Log_Text::Previous_Code_Point(int pos) const
{
    // With a surrogate pair at 1 and 2, a step back from 3 tries 2, finds the low half and returns
    // 1.
    int from = std::max(pos - 1, 0);
    if (from > 0 && text_[from].isLowSurrogate() && text_[from - 1].isHighSurrogate())
        --from;
    return from;
}

int Log_Text::Next_Word(int pos) const
{
    const int para_to = Paragraph_End(pos);
    if (pos >= para_to)
        return std::min(pos + 1, Length());
    const int para_from = Paragraph_Start(pos);
    // The finder sees this paragraph alone, so its positions are relative to para_from.
    QTextBoundaryFinder f(QTextBoundaryFinder::Word, text_.constData() + para_from, para_to - para_from);
    f.setPosition(pos - para_from);
    for (;;) {
        // In "foo bar", from 0, the boundary at 3 only ends a word and is passed over; 4 starts
        // one and is returned.
        const qsizetype b = f.toNextBoundary();
        if (b < 0 || para_from + b >= para_to)
            return para_to;
        if (f.boundaryReasons() & QTextBoundaryFinder::StartOfItem)
            return para_from + int(b);
    }
}

int Log_Text::Previous_Word(int pos) const
{
    const int para_from = Paragraph_Start(pos);
    if (pos <= para_from)
        return std::max(pos - 1, 0);
    const int para_to = Paragraph_End(pos);
    QTextBoundaryFinder f(QTextBoundaryFinder::Word, text_.constData() + para_from, para_to - para_from);
    f.setPosition(pos - para_from);
    for (;;) {
        const qsizetype b = f.toPreviousBoundary();
        if (b <= 0)
            return para_from;
        if (f.boundaryReasons() & QTextBoundaryFinder::StartOfItem)
            return para_from + int(b);
    }
}

void Log_Text::Word_At(int pos, int* from, int* to) const
{
    if (pos == Length() && pos > 0)
        --pos;
    QTextBoundaryFinder f(QTextBoundaryFinder::Word, text_);
    f.setPosition(pos);
    const qsizetype start = f.isAtBoundary() ? pos : f.toPreviousBoundary();
    // toPreviousBoundary may have moved the finder, so it goes back to pos before the end is
    // sought.
    f.setPosition(pos);
    const qsizetype end = f.toNextBoundary();
    *from = start < 0 ? 0 : int(start);
    *to = end < 0 ? Length() : int(end);
}

int Log_Text::Paragraph_Start(int pos) const
{
    if (pos <= 0)
        return 0;
    // The search starts before pos, so a '\n' at pos still belongs to the paragraph it closes.
    // Finding none gives -1, hence 0.
    return int(text_.lastIndexOf(QLatin1Char('\n'), pos - 1)) + 1;
}

int Log_Text::Paragraph_End(int pos) const
{
    const int nl = int(text_.indexOf(QLatin1Char('\n'), pos));
    return nl < 0 ? Length() : nl;
}

} // namespace platform::toolkit::log_view
