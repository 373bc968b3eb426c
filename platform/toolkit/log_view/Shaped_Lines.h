#pragma once
// The lines on screen as shaped glyphs, kept between frames: drawn from
// the stretch that laid them out while they stay as they were (a new line
// of a log has been shaped once, when it was laid out), and with a layout
// of their own, made when first needed, for hit tests and selections.

#include "platform/toolkit/log_view/Log_Layout.h"

#include <QString>
#include <QTextLayout>

#include <QHash>

#include <cstddef>
#include <memory>
#include <vector>

namespace platform::toolkit::log_view {

class Shaped_Lines {
public:
    struct Shaped {
        int start;
        QString text;
        std::shared_ptr<Laid_Stretch> stretch;   // or none: drawn from `own`
        int stretch_line = -1;
        std::unique_ptr<QTextLayout> own;
    };

    // A stretch just laid out; the last few are kept.
    void Keep(std::shared_ptr<Laid_Stretch> stretch);
    // Nothing kept is drawn again (a new width, font or alignment).
    void Clear();
    // What was laid out at or after `from`, where text was removed, is let go.
    void Release_From(int from);

    // The shaped line `line` of `layout` over `text`; at most `keep` are kept.
    Shaped& Of(const Log_Layout& layout, const QString& text, int line, std::size_t keep);
    // Its own layout, one line at the wrap's width.
    QTextLayout& Own_Layout(Shaped& s, const Wrap& wrap);

    // Where a layout of its own places a line of this text across the box
    // (QTextLine's x, width, horizontal advance, natural width), known
    // once one was made: the same text at the same wrap is placed the same.
    struct Place {
        qreal x, width, advance, natural;
    };
    const Place* Own_Place(const QString& text) const;

private:
    QHash<QString, Place> own_places_;
    std::vector<std::shared_ptr<Laid_Stretch>> stretches_;
    std::vector<std::unique_ptr<Shaped>> shaped_;
};

} // namespace platform::toolkit::log_view
