/*
 * Finds shaped glyphs for a line of text and reuses layouts already made. Of() matches a line by
 * its start and text, first among the entries it made before, then among the stretches given to
 * Keep(), newest first. An entry that matches no stretch has no glyphs until Own_Layout() builds a
 * layout for it, which also records the line's place for Own_Place(). Release_From() and Clear()
 * have to follow changes that make the stretches stale.
 */
#include "platform/toolkit/log_view/Shaped_Lines.h"

#include <algorithm>

namespace platform::toolkit::log_view {

namespace {
// Stretches kept for drawing: those of the last few insertions.
constexpr std::size_t Stretches_Kept = 8;
// Places of lines' own layouts remembered; past it they are learnt again.
constexpr qsizetype Places_Kept = 4096;
} // namespace

void Shaped_Lines::Keep(std::shared_ptr<Laid_Stretch> stretch)
{
    if (stretches_.size() >= Stretches_Kept)
        stretches_.erase(stretches_.begin());
    stretches_.push_back(std::move(stretch));
}

void Shaped_Lines::Clear()
{
    stretches_.clear();
    shaped_.clear();
    own_places_.clear();
}

void Shaped_Lines::Release_From(int from)
{
    // Goes by where a stretch ends: one laid from 100 with 50 characters is kept by
    // Release_From(150) and dropped by Release_From(149). Entries in shaped_ that share a stretch
    // keep it alive.
    std::erase_if(stretches_, [&](const std::shared_ptr<Laid_Stretch>& s) {
        return s->from + int(s->layout.text().size()) > from;
    });
}

Shaped_Lines::Shaped& Shaped_Lines::Of(const Log_Layout& layout, const QString& text, int line, std::size_t keep)
{
    const Log_Layout::Line& l = layout.At(line);
    const int n = layout.Text_Length(line);
    const QStringView line_text = QStringView(text).mid(l.start, n);
    for (const auto& s : shaped_)
        if (s->start == l.start && s->text == line_text)
            return *s;
    auto s = std::make_unique<Shaped>();
    s->start = l.start;
    s->text = line_text.toString();
    // The newest stretch that still holds this very line.
    for (auto st = stretches_.rbegin(); st != stretches_.rend() && n > 0; ++st) {
        const int offset = l.start - (*st)->from;
        const QString& laid = (*st)->layout.text();
        if (offset < 0 || offset + n > int(laid.size()))
            continue;
        const QTextLine tl = (*st)->layout.lineForTextPosition(offset);
        // The same characters may have been wrapped elsewhere in the stretch, so start, length and
        // text must all agree.
        if (tl.isValid() && tl.textStart() == offset && tl.textLength() == n
            && QStringView(laid).mid(offset, n) == line_text) {
            s->stretch = *st;
            s->stretch_line = tl.lineNumber();
            break;
        }
    }
    // The oldest entry makes room, so a reference returned by an earlier call may not outlive this
    // one.
    if (shaped_.size() >= keep)
        shaped_.erase(shaped_.begin());
    shaped_.push_back(std::move(s));
    return *shaped_.back();
}

const Shaped_Lines::Place* Shaped_Lines::Own_Place(const QString& text) const
{
    const auto it = own_places_.constFind(text);
    return it == own_places_.cend() ? nullptr : &*it;
}

QTextLayout& Shaped_Lines::Own_Layout(Shaped& s, const Wrap& wrap)
{
    // An existing layout is returned whatever `wrap` says; a new wrap needs Clear() first.
    if (!s.own) {
        s.own = std::make_unique<QTextLayout>(s.text, wrap.font, wrap.device);
        s.own->setTextOption(wrap.option);
        s.own->beginLayout();
        QTextLine tl = s.own->createLine();
        if (tl.isValid())
            Log_Layout::Prepare(tl, wrap.width);
        s.own->endLayout();
        if (tl.isValid()) {
            if (own_places_.size() >= Places_Kept)
                own_places_.clear();
            own_places_.insert(s.text, { tl.x(), tl.width(), tl.horizontalAdvance(), tl.naturalTextWidth() });
        }
    }
    return *s.own;
}

} // namespace platform::toolkit::log_view
