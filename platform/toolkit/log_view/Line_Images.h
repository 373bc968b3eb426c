#pragma once
// Lines of a log kept as the pixels drawing them gave, by their text: a log
// repeats its lines (the same bytes, the same numbers), and a line moved up
// by new text is the same line. Only a line whose glyphs stay inside its
// own box is kept, and only for one look (pixel format, width, colours), so
// copying it is what drawing it there would give. Others are drawn anew.

#include <QBrush>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>

namespace platform::toolkit::log_view {

class Line_Images {
public:
    // Everything a kept line's pixels depend on besides its text.
    struct Look {
        QImage::Format format = QImage::Format_Invalid;
        int width = 0;   // of the view, in device pixels
        QRgb base = 0, text = 0;
        QPainter::RenderHints hints;
        bool operator==(const Look&) const = default;
    };
    // What places a line's glyphs across its box besides its text: the
    // same text starts elsewhere centred in a line that counts its trailing
    // spaces than in one that does not.
    struct Place {
        qreal x = 0, width = 0, advance = 0, natural = 0;
        bool operator==(const Place&) const = default;
    };
    struct Image {
        std::size_t hash = 0;
        QString text;
        int height = 0;
        Place place;
        bool fits = false;   // its glyphs stay inside its box: `pixels` is all it changes
        int x = 0;           // where `pixels` starts; the rest of the box is the base
        QImage pixels;
        std::uint64_t used = 0;
    };

    // The device a paint goes to takes kept lines when it is an image of 32
    // bits a pixel at one device pixel a pixel, reached by a whole-pixel
    // translation, over a plain opaque base: then copying is drawing.
    static bool Usable(const QPainter& p, const QBrush& base);

    // Text of scripts before Hebrew only: written left to right and drawn
    // the same in any paragraph.
    static bool Plain_Script(QStringView text);

    // Forgets what was kept in another look.
    void Use(const Look& look);
    void Clear() { images_.clear(); }
    // At most this many are kept from one paint to the next; what a paint
    // finds or makes stays where it is until the next paint begins.
    void Begin_Paint(std::size_t capacity);

    // The kept line with this text, height and place, or null.
    const Image* Find(QStringView text, int height, const Place& place);
    // Draws a line with `draw` (at the point it is given, on the base) to
    // learn whether it fits its box, and keeps what it gave.
    const Image& Make(QStringView text, int height, const Place& place, const QBrush& base, const QPen& pen,
                      const std::function<void(QPainter&, QPointF)>& draw, qreal x);
    // Draws a kept line whose box starts at y.
    static void Draw(QPainter& p, const Image& image, int y);

    std::size_t Count() const { return images_.size(); }

private:
    Look look_;
    std::size_t capacity_ = 64;
    std::uint64_t clock_ = 0;
    std::uint64_t paint_began_ = 0;
    std::deque<Image> images_;   // stays put as it grows
};

} // namespace platform::toolkit::log_view
