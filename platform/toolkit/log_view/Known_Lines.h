#pragma once
// Lines Qt has laid out, found again where the same text comes again: a
// log polled from a steady instrument appends the same bytes and numbers
// over and over, and laying them out is most of what its new text costs.
//
// A line is kept only where nothing outside a stretch of text can move its
// end. It holds characters of plain ASCII that the font's first face draws,
// unshaped (the font asks for no shaping; its glyphs' advances then depend
// on a glyph and its right neighbour only); it starts and ends at a space
// followed by a letter or digit after a letter or digit, where the line
// breaker always may break; and the text kept with it runs on past its end
// through the next word, its spaces and the letter or digit after them, so
// everything the breaker reads to decide that the next word did not fit.
// The same text from the same start then ends the line in the same place.

#include "platform/toolkit/log_view/Log_Layout.h"

#include <QString>

#include <bitset>
#include <cstddef>
#include <unordered_map>
#include <vector>

namespace platform::toolkit::log_view {

class Known_Lines {
public:
    // Forgets every line; keeps lines from now on only for a wrap where the
    // above holds.
    void Prepare(const Wrap& wrap);
    bool Usable() const { return usable_; }

    // The line starting at `p` of `text`, whose paragraph ends at `to`, if
    // it was laid out before.
    bool Find(const QString& text, int p, int to, Log_Layout::Line* line) const;
    // A line Qt laid out, of a paragraph ending at `to`.
    void Note(const QString& text, const Log_Layout::Line& line, int to);

    // Drawn by the font's first face as a kept line is; a paragraph break
    // too. Any other character in a text may make Qt's lines taller than
    // their glyphs (a run of text takes the height of its tallest face).
    bool Plain(QChar c) const
    {
        return c.unicode() < 128 && (plain_.test(c.unicode()) || c.unicode() == u'\n');
    }

private:
    static bool Word_Char(QChar c);
    // Whether a break before `p` is one the breaker always may take.
    bool Sure_Break(const QString& text, int p, int to) const;
    // Where the text the line at p..e depends on ends, or -1.
    int Key_End(const QString& text, int p, int e, int to) const;
    static std::size_t Start_Hash(const QString& text, int p, int to);

    struct Entry {
        QString key;   // the text from the line's start to the key's end
        Log_Layout::Line line;   // as laid out at 0
    };
    bool usable_ = false;
    std::bitset<128> plain_;
    std::vector<Entry> entries_;
    std::unordered_multimap<std::size_t, std::size_t> by_start_;
};

} // namespace platform::toolkit::log_view
