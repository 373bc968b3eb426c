#include "readings/Trend_View.h"
#include "readings/Texts.h"
#include "readings/Trend_Data.h"

#include "platform/text/Text.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace readings {

namespace {

// The hues of the series; each is taken darker or lighter where the
// desktop's colours would leave it too faint to read.
const QColor Series_Colors[Series_Count] = { QColor(0, 90, 200), QColor(200, 60, 0), QColor(0, 128, 56) };
// The least contrast for text and thin lines against their background.
constexpr double Min_Contrast = 4.5;
const QString* const Series_Names[Series_Count] = { &texts::Legend_Value, &texts::Legend_High, &texts::Legend_Low };
constexpr int Axis_Marks = 4;   // labels at 120, 90, 60, 30 seconds ago and now

int64_t Steady_Ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The luminance of an sRGB colour, as contrast ratios are defined on.
double Luminance(const QColor& c)
{
    auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

double Contrast(const QColor& a, const QColor& b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// `wanted`, or the first of its mixes toward black or white, whichever
// stands out more, that is readable on `background`.
QColor Readable(const QColor& wanted, const QColor& background)
{
    if (Contrast(wanted, background) >= Min_Contrast)
        return wanted;
    const QColor end = Contrast(Qt::black, background) > Contrast(Qt::white, background) ? QColor(Qt::black)
                                                                                           : QColor(Qt::white);
    constexpr int Steps = 32;
    for (int i = 1; i < Steps; ++i) {
        auto mix = [&](int a, int b) { return (a * (Steps - i) + b * i + Steps / 2) / Steps; };
        const QColor c(mix(wanted.red(), end.red()), mix(wanted.green(), end.green()), mix(wanted.blue(), end.blue()));
        if (Contrast(c, background) >= Min_Contrast)
            return c;
    }
    return end;
}

} // namespace

Trend_View::Trend_View(const Trend_Data& data, QWidget* parent) : QWidget(parent), data_(data)
{
    setObjectName(QStringLiteral("trend"));
    setAccessibleName(texts::Trend_Name);
    setAccessibleDescription(data_.Description());
    setToolTip(data_.Description());
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setFixedHeight(Trend_Height_Px);
    // Reachable by the keyboard, so a screen reader can be taken to it.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    now_ms_ = Steady_Ms();
}

QSize Trend_View::sizeHint() const { return { 100, Trend_Height_Px }; }

void Trend_View::Show()
{
    now_ms_ = data_.Points().empty() ? Steady_Ms() : std::max(Steady_Ms(), data_.Points().back().ms);
    const QString description = data_.Description();
    if (accessibleDescription() != description) {
        setAccessibleDescription(description);
        setToolTip(description);
    }
    update();
}

void Trend_View::paintEvent(QPaintEvent*)
{
    ++paints_;
    QPainter p(this);
    p.fillRect(rect(), palette().base());
    // The style's mark, as Qt's own widgets show the focus, under the trend
    // so it never hides a reading; an empty trend shows it too.
    if (hasFocus()) {
        QStyleOptionFocusRect mark;
        mark.initFrom(this);
        mark.backgroundColor = palette().base().color();
        // Only the keyboard or a screen reader brings the focus here, so the
        // mark shows however it came.
        mark.state |= QStyle::State_KeyboardFocusChange;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &mark, &p, this);
    }
    Paint_Trend(p);
}

void Trend_View::Paint_Trend(QPainter& p)
{
    const QFontMetrics fm = fontMetrics();
    const int label_w = fm.horizontalAdvance(QStringLiteral("-00000.000")) + 6;
    const QRect plot = rect().adjusted(label_w, fm.height() / 2 + 2, -6, -fm.height() - 4);
    if (plot.width() <= 0 || plot.height() <= 0)
        return;
    // Every colour from the palette, or made readable on its background.
    const QColor background = palette().base().color();
    const QColor ink = Readable(palette().text().color(), background);
    p.setPen(ink);
    p.drawRect(plot.adjusted(0, 0, -1, -1));

    // The time axis: a few labels, "now" on the right.
    for (int i = 0; i <= Axis_Marks; ++i) {
        const int x = plot.left() + plot.width() * i / Axis_Marks;
        const int seconds = int(Trend_Span_Ms / 1000) * (Axis_Marks - i) / Axis_Marks;
        const QString label = seconds == 0 ? texts::Axis_Now : texts::Axis_Seconds_Ago.arg(seconds);
        const int w = fm.horizontalAdvance(label);
        const int left = std::clamp(x - w / 2, plot.left(), plot.right() - w);
        p.drawText(left, plot.bottom() + fm.ascent() + 3, label);
        p.drawLine(x, plot.bottom(), x, plot.bottom() + 2);
    }

    // Each series' range once: a pass over two minutes of points at 10 ms
    // polling is not free, and the legend and the axis ask again.
    Range ranges[Series_Count];
    Range range;
    for (int s = 0; s < Series_Count; ++s) {
        ranges[s] = data_.Range_Of(Series(s));
        if (!ranges[s].any)
            continue;
        range.min = range.any ? std::min(range.min, ranges[s].min) : ranges[s].min;
        range.max = range.any ? std::max(range.max, ranges[s].max) : ranges[s].max;
        range.any = true;
    }
    if (!range.any) {
        p.drawText(plot, Qt::AlignCenter, texts::Trend_Empty);
        return;
    }
    // The value axis: what is shown, its minimum and maximum at the edges.
    double low = range.min, high = range.max;
    if (high - low < 1e-9) {
        low -= 0.5;
        high += 0.5;
    }
    using platform::text::Float_To_Text;
    p.drawText(QRect(0, plot.top() - fm.height() / 2, label_w - 4, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
               Float_To_Text(float(range.max)));
    p.drawText(QRect(0, plot.bottom() - fm.height() / 2, label_w - 4, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
               Float_To_Text(float(range.min)));

    const int64_t start = now_ms_ - Trend_Span_Ms;
    auto x_of = [&](int64_t ms) { return plot.left() + double(ms - start) * (plot.width() - 1) / Trend_Span_Ms; };
    auto y_of = [&](double v) { return plot.bottom() - (v - low) * (plot.height() - 1) / (high - low); };

    p.setRenderHint(QPainter::Antialiasing);
    p.setClipRect(plot);
    int legend_x = plot.left() + 6;
    const bool legend = ranges[int(Series::High)].any || ranges[int(Series::Low)].any;
    for (int s = 0; s < Series_Count; ++s) {
        if (!ranges[s].any)
            continue;
        // At most a few points a pixel column: where several readings fall
        // on one column, the line runs through their lowest and highest and
        // leaves at the last, which is what the pixels show anyway, and the
        // path stays as short as the strip is wide.
        QPainterPath path;
        bool drawing = false;
        int column = 0;
        double column_x = 0, low_y = 0, high_y = 0, last_y = 0;
        auto end_column = [&] {
            if (drawing && low_y < high_y) {
                path.lineTo(column_x, low_y);
                path.lineTo(column_x, high_y);
                path.lineTo(column_x, last_y);
            }
        };
        for (const auto& point : data_.Points()) {
            const auto& v = point.value[s];
            if (!v || !std::isfinite(*v)) {
                end_column();
                drawing = false;
                continue;
            }
            const QPointF at(x_of(point.ms), y_of(*v));
            const int c = int(std::floor(at.x()));
            if (drawing && c == column) {
                low_y = std::min(low_y, at.y());
                high_y = std::max(high_y, at.y());
                last_y = at.y();
                column_x = at.x();
                continue;
            }
            end_column();
            if (drawing) {
                path.lineTo(at);
            } else {
                path.moveTo(at);
                // A lone point between gaps still shows.
                path.addRect(QRectF(at.x() - 0.5, at.y() - 0.5, 1, 1));
                path.moveTo(at);
            }
            drawing = true;
            column = c;
            column_x = at.x();
            low_y = high_y = last_y = at.y();
        }
        end_column();
        // One pixel wide: Qt draws that with its fast line stroker; a wider
        // antialiased pen goes through the general one, eight times slower
        // over two minutes of readings at 10 ms polling.
        const QColor color = Readable(Series_Colors[s], background);
        p.setPen(QPen(color, 1));
        p.drawPath(path);
        // The legend, only where two series share the strip.
        if (legend) {
            const QString& name = *Series_Names[s];
            p.fillRect(legend_x, plot.top() + 4, 10, fm.height() - 4, color);
            p.setPen(ink);
            p.drawText(legend_x + 14, plot.top() + 2 + fm.ascent(), name);
            legend_x += 14 + fm.horizontalAdvance(name) + 12;
        }
    }
}

} // namespace readings
