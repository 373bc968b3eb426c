#pragma once
// The wrapped lines of a text, kept as positions, and laid out again only
// where the text changed. A plain class: it knows the text, the font, the
// wrap option and the width, not the widget that shows them.

#include <QFont>
#include <QString>
#include <QTextLayout>
#include <QTextOption>

#include <functional>
#include <memory>
#include <vector>

class QPaintDevice;

namespace platform::toolkit::log_view {

class Known_Lines;

// How the lines are wrapped and measured.
struct Wrap {
    QFont font;
    QTextOption option;
    qreal width = 1;             // of a line, in pixels
    int line_height = 1;         // of an empty line
    QPaintDevice* device = nullptr;   // whose resolution glyphs are measured at
};

// A stretch of a paragraph as it was laid out, kept by whoever draws it:
// a line drawn from it need not be shaped again.
struct Laid_Stretch {
    Laid_Stretch(int f, const QString& text, const QFont& font, QPaintDevice* device)
        : from(f), layout(text, font, device) {}
    int from;   // where in the text it starts
    QTextLayout layout;
};

class Log_Layout {
public:
    struct Line {
        int start;
        int length;   // a '\n' that closes the paragraph included
        int height;   // as its glyphs make it: a fallback font's may be taller
    };

    // The lines of a text document: leading included, whole pixels, a
    // negative leading taken off, as a plain text box stacks them.
    static void Prepare(QTextLine& line, qreal width);
    static int Height_Of(const QTextLine& line);
    // An empty line's height in this font.
    static int Empty_Line_Height(const QFont& font, QPaintDevice* device);

    // The text is watched, not copied: every change to it must be told by
    // Note_Edit or Relayout_All.
    explicit Log_Layout(const QString& text);
    ~Log_Layout();

    void Set_Wrap(const Wrap& wrap);   // and lays out all again
    const Wrap& Wrap_Used() const { return wrap_; }
    // Alignment moves lines but does not break them: nothing is laid out again.
    void Set_Alignment(Qt::Alignment alignment) { wrap_.option.setAlignment(alignment); }
    // Each stretch as it is laid out.
    void On_Laid(std::function<void(std::shared_ptr<Laid_Stretch>)> sink) { on_laid_ = std::move(sink); }

    void Relayout_All();
    // [pos, pos + added) of the text is new, in place of `removed` characters.
    // Nothing is laid out until Catch_Up.
    void Note_Edit(int pos, int removed, int added);
    bool Pending() const { return pending_; }
    void Catch_Up();

    // Lines found again without Qt's layout (below), for the tests.
    long Found_Again() const { return found_again_; }

    // The lines as last laid out; current once Catch_Up has run.
    int Count() const { return int(lines_.size()); }
    const Line& At(int line) const { return lines_[std::size_t(line)]; }
    int Line_Of(int pos) const;   // the last line starting at or before pos
    int Text_Length(int line) const;   // without its closing '\n'
    // Where a line ends for the caret: before the space a line is wrapped
    // at, at the next line's start for a line wrapped inside a word.
    int Caret_End(int line) const;
    // The position `offset` characters into a line, clamped to it; the end
    // of a wrapped line is the next one's start, so a position there stays
    // one before, on this line.
    int Position_On(int line, int offset) const;

private:
    void Relayout(int pos, int removed, int added);
    // Lays out until `stop` says a line is one already laid out (true, and
    // that line is not put out), or to `to`.
    using Stop = std::function<bool(const Line&)>;
    bool Lay_Out_Paragraphs(int from, int to, std::vector<Line>& out, const Stop& stop = {});
    bool Lay_Out_Paragraph(int from, int to, std::vector<Line>& out, const Stop& stop);
    void Give_Back_Room();

    const QString& text_;
    Wrap wrap_;
    // Lines laid out before, found again by their text.
    std::unique_ptr<Known_Lines> known_;
    long found_again_ = 0;
    double found_share_ = 1;   // of the lines laid out lately, those found again
    unsigned note_turn_ = 0;
    // Characters of the text not Known_Lines::Plain; lines are found
    // again only in a text without any. -1: to be counted.
    int not_plain_ = -1;
    bool Finding();
    std::function<void(std::shared_ptr<Laid_Stretch>)> on_laid_;
    // Invariants. With nothing pending the lines cover the text: the first
    // starts at 0, each starts where the one before ends (start + length),
    // no line runs over a '\n', and the last ends at the text's end; an
    // empty text, or one ending in '\n', ends with an empty line.
    // While pending_, every edit since the last layout lies within
    // [pending_from_, pending_to_) of the text as it is now; outside it the
    // lines are right, those after it with their starts short of
    // pending_delta_.
    std::vector<Line> lines_;
    bool pending_ = false;
    int pending_from_ = 0;
    int pending_to_ = 0;
    int pending_delta_ = 0;
};

} // namespace platform::toolkit::log_view
