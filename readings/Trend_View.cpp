#include "readings/Trend_View.h"
#include "readings/Texts.h"
#include "readings/Trend_Data.h"

#include "platform/text/Text.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <chrono>

namespace readings {

namespace {

const QColor Series_Colors[Series_Count] = { QColor(0, 90, 200), QColor(200, 60, 0), QColor(0, 140, 60) };
const QString* const Series_Names[Series_Count] = { &texts::Legend_Value, &texts::Legend_High, &texts::Legend_Low };
constexpr int Axis_Marks = 4;   // labels at 120, 90, 60, 30 seconds ago and now

int64_t Steady_Ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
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
    const QFontMetrics fm = fontMetrics();
    const int label_w = fm.horizontalAdvance(QStringLiteral("-00000.000")) + 6;
    const QRect plot = rect().adjusted(label_w, fm.height() / 2 + 2, -6, -fm.height() - 4);
    if (plot.width() <= 0 || plot.height() <= 0)
        return;
    p.setPen(palette().mid().color());
    p.drawRect(plot.adjusted(0, 0, -1, -1));

    // The time axis: a few labels, "now" on the right.
    p.setPen(palette().text().color());
    for (int i = 0; i <= Axis_Marks; ++i) {
        const int x = plot.left() + plot.width() * i / Axis_Marks;
        const int seconds = int(Trend_Span_Ms / 1000) * (Axis_Marks - i) / Axis_Marks;
        const QString label = seconds == 0 ? texts::Axis_Now : texts::Axis_Seconds_Ago.arg(seconds);
        const int w = fm.horizontalAdvance(label);
        const int left = std::clamp(x - w / 2, plot.left(), plot.right() - w);
        p.drawText(left, plot.bottom() + fm.ascent() + 3, label);
        p.drawLine(x, plot.bottom(), x, plot.bottom() + 2);
    }

    const Range range = data_.Range_Of_Shown();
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
    for (int s = 0; s < Series_Count; ++s) {
        if (!data_.Has(Series(s)))
            continue;
        QPainterPath path;
        bool drawing = false;
        for (const auto& point : data_.Points()) {
            const auto& v = point.value[s];
            if (!v) {
                drawing = false;
                continue;
            }
            const QPointF at(x_of(point.ms), y_of(*v));
            if (drawing) {
                path.lineTo(at);
            } else {
                path.moveTo(at);
                // A lone point between gaps still shows.
                path.addRect(QRectF(at.x() - 0.5, at.y() - 0.5, 1, 1));
                path.moveTo(at);
            }
            drawing = true;
        }
        p.setPen(QPen(Series_Colors[s], 1.5));
        p.drawPath(path);
        // The legend, only where two series share the strip.
        if (data_.Has(Series::High) || data_.Has(Series::Low)) {
            const QString& name = *Series_Names[s];
            p.fillRect(legend_x, plot.top() + 4, 10, fm.height() - 4, Series_Colors[s]);
            p.setPen(palette().text().color());
            p.drawText(legend_x + 14, plot.top() + 2 + fm.ascent(), name);
            legend_x += 14 + fm.horizontalAdvance(name) + 12;
        }
    }
    if (hasFocus()) {
        p.setClipping(false);
        p.setPen(QPen(palette().highlight().color(), 1, Qt::DotLine));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

} // namespace readings
