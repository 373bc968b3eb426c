#pragma once
// The trend strip: draws a Trend_Data when it has a new point, at most a few
// times a second, and tells a screen reader what it shows.

#include <QWidget>

class QPainter;

namespace readings {

class Trend_Data;

constexpr int Trend_Height_Px = 90;
// Once a second at most: across two minutes a pixel is a fifth of a second,
// a curve redrawn more often tells no one more (the boxes show each reading
// at once), and each redraw of two minutes of readings at 10 ms polling, with
// the byte orders and the row count beside it, costs about a millisecond.
constexpr int Trend_Spacing_Ms = 1000;

class Trend_View : public QWidget {
public:
    Trend_View(const Trend_Data& data, QWidget* parent = nullptr);

    // New data: drawn now, with the description that goes with it. The
    // caller keeps it to a few times a second.
    void Show();
    int Paints() const { return paints_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    QSize sizeHint() const override;

private:
    void Paint_Trend(QPainter& p);

    const Trend_Data& data_;
    int64_t now_ms_ = 0;   // the right edge, fixed at each new point
    int paints_ = 0;
};

} // namespace readings
