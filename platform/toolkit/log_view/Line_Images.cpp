/*
 * Keeps the pixels that drawing a line of text gave and copies them back when the same line is
 * wanted again. The calls run Use, Begin_Paint, then Find for a line, with Make where Find gives
 * null, and Draw for a result whose fits is true. Find and Make stamp entries from one shared
 * counter, and Make replaces the entry with the lowest stamp once the store is full. It leaves
 * entries stamped since Begin_Paint where they are.
 */
#include "platform/toolkit/log_view/Line_Images.h"

#include <QPaintEngine>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace platform::toolkit::log_view {

bool Line_Images::Usable(const QPainter& p, const QBrush& base)
{
    if (base.style() != Qt::SolidPattern || base.color().alpha() != 255)
        return false;
    // Draw copies without blending and leaves the painter in SourceOver, so a painter with another
    // opacity or mode is turned away here.
    if (p.opacity() != 1.0 || p.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    const QPaintEngine* engine = p.paintEngine();
    const QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image)
        return false;
    const auto* image = static_cast<const QImage*>(device);
    const QImage::Format f = image->format();
    if (f != QImage::Format_RGB32 && f != QImage::Format_ARGB32 && f != QImage::Format_ARGB32_Premultiplied)
        return false;
    if (image->devicePixelRatio() != 1.0)
        return false;
    // Identity and pure translation pass; a shift of 0.5 fails, since its floor is 0.
    const QTransform t = p.deviceTransform();
    return t.type() <= QTransform::TxTranslate && t.dx() == std::floor(t.dx()) && t.dy() == std::floor(t.dy());
}

bool Line_Images::Plain_Script(QStringView text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x0590)
            return false;
    return true;
}

void Line_Images::Use(const Look& look)
{
    if (!(look == look_)) {
        images_.clear();
        look_ = look;
    }
}

void Line_Images::Begin_Paint(std::size_t capacity)
{
    // At least one, or Make would look for the oldest entry in an empty store.
    capacity_ = std::max<std::size_t>(capacity, 1);
    while (images_.size() > capacity_)
        images_.erase(std::min_element(images_.begin(), images_.end(),
                                       [](const Image& a, const Image& b) { return a.used < b.used; }));
    // The next stamp given out is clock_ + 1: with clock_ at 7 this becomes 8, so entries stamped
    // 7 or less may be replaced, and those from 8 on belong to this paint.
    paint_began_ = clock_ + 1;
}

const Line_Images::Image* Line_Images::Find(QStringView text, int height, const Place& place)
{
    const std::size_t hash = qHash(text);
    for (Image& i : images_)
        if (i.hash == hash && i.height == height && i.place == place && i.text == text) {
            i.used = ++clock_;
            return &i;
        }
    return nullptr;
}

const Line_Images::Image& Line_Images::Make(QStringView text, int height, const Place& place, const QBrush& base, const QPen& pen,
                                            const std::function<void(QPainter&, QPointF)>& draw, qreal x)
{
    Image made;
    made.hash = qHash(text);
    made.text = text.toString();
    made.height = height;
    made.place = place;
    made.used = ++clock_;

    // A box's height of room above and below shows glyphs that reach out
    // of it.
    const int w = look_.width, pad = std::max(height, 1);
    if (w > 0 && height > 0) {
        QImage drawn(w, height + 2 * pad, look_.format);
        {
            QPainter q(&drawn);
            q.setRenderHints(look_.hints, true);
            q.setRenderHints(~look_.hints, false);
            q.fillRect(drawn.rect(), base);
            q.setPen(pen);
            draw(q, QPointF(x, pad));
        }
        const auto row = [&](int y) { return reinterpret_cast<const QRgb*>(drawn.constScanLine(y)); };
        const QRgb plain = row(0)[0];
        const std::vector<QRgb> plain_row(std::size_t(w), plain);
        const std::size_t bytes = std::size_t(w) * sizeof(QRgb);
        bool fits = true;
        for (int y = 0; y < drawn.height() && fits; ++y)
            if (y < pad || y >= pad + height)
                fits = std::memcmp(row(y), plain_row.data(), bytes) == 0;
        // A line that does not fit is stored all the same, with fits false and no pixels, so a
        // later Find gives the verdict without drawing it again.
        if (fits) {
            // The columns holding ink; a row is compared whole where it is
            // plain, pixel by pixel only where it is not.
            int from = w, to = 0;
            for (int y = pad; y < pad + height; ++y) {
                const QRgb* r = row(y);
                // Ink at columns 30 to 49 in the first row gives from 30 and to 50; ink at 25 to
                // 40 in the next moves only from, to 25. The scans need no bound, as memcmp has
                // already found a differing pixel.
                if (from > 0 && std::memcmp(r, plain_row.data(), std::size_t(from) * sizeof(QRgb)) != 0) {
                    int a = 0;
                    while (r[a] == plain)
                        ++a;
                    from = a;
                }
                if (to < w && std::memcmp(r + to, plain_row.data(), std::size_t(w - to) * sizeof(QRgb)) != 0) {
                    int b = w;
                    while (r[b - 1] == plain)
                        --b;
                    to = b;
                }
            }
            made.fits = true;
            if (from < to) {
                made.x = from;
                made.pixels = drawn.copy(from, pad, to - from, height);
            }
        }
    } else {
        made.fits = true;   // nothing to draw
    }

    // An entry from an earlier paint is overwritten in place, which leaves references to the
    // others valid. If this paint uses them all, the deque grows past capacity_, and the next
    // Begin_Paint trims it.
    if (images_.size() >= capacity_) {
        auto oldest = std::min_element(images_.begin(), images_.end(),
                                       [](const Image& a, const Image& b) { return a.used < b.used; });
        if (oldest->used < paint_began_) {   // not one this paint draws
            *oldest = std::move(made);
            return *oldest;
        }
    }
    images_.push_back(std::move(made));
    return images_.back();
}

void Line_Images::Draw(QPainter& p, const Image& image, int y)
{
    // Null pixels mean a blank line or one that did not fit; fits tells them apart.
    if (image.pixels.isNull())
        return;
    // Every kept pixel is opaque (drawn on an opaque base): copied, not
    // blended, it is the same.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QPoint(image.x, y), image.pixels);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

} // namespace platform::toolkit::log_view
