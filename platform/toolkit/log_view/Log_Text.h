#pragma once
// The text of a log view with its caret and selection, and what the text
// says about itself: characters, words, paragraphs. No layout, no widget.

#include <QString>

#include <algorithm>

namespace platform::toolkit::log_view {

class Log_Text {
public:
    // Lengths and positions count UTF-16 code units, as the text holds them;
    // paragraphs are separated by '\n'.
    const QString& Text() const { return text_; }
    int Length() const { return int(text_.size()); }

    int Caret() const { return caret_; }
    int Anchor() const { return anchor_; }
    int Selection_Start() const { return std::min(caret_, anchor_); }
    int Selection_End() const { return std::max(caret_, anchor_); }
    bool Has_Selection() const { return caret_ != anchor_; }
    QString Selected() const { return text_.mid(Selection_Start(), Selection_End() - Selection_Start()); }

    // A new text, the caret at its start.
    void Set(const QString& normalised);
    // [from, to) becomes `with`; the caret ends after it.
    void Replace(int from, int to, const QString& with);
    // Clamped to the text.
    void Select(int anchor, int caret);

    // Line breaks of any kind become '\n'.
    static QString Normalised(const QString& text);

    int Next_Grapheme(int pos) const;
    int Previous_Grapheme(int pos) const;
    // One character back as typed: the accent of a decomposed letter alone,
    // a surrogate pair whole.
    int Previous_Code_Point(int pos) const;
    // Words stop at a paragraph's ends: from one, the next step crosses its break.
    int Next_Word(int pos) const;
    int Previous_Word(int pos) const;
    // The word at pos; past the last character, the word before it.
    void Word_At(int pos, int* from, int* to) const;
    int Paragraph_Start(int pos) const;
    int Paragraph_End(int pos) const;   // before its '\n'

private:
    QString text_;
    int caret_ = 0;
    int anchor_ = 0;
};

} // namespace platform::toolkit::log_view
