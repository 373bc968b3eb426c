#pragma once
// The log view's vertical scroll bar, drawn flat. The bar moves at nearly
// every frame of a stream, and the style's gradients cost more than the
// text beside it (their fills are handed to pooled threads). Parts sit
// where the style puts them, so the style's own hit tests still match what
// is drawn.
//
// A change of range, value or steps repaints the bar only when it moves
// what is drawn: in a long log the range grows at every line while the
// handle stays where it was, or moves by less than a pixel.

#include <QScrollBar>

#include <optional>

class QStyleOptionSlider;

namespace platform::toolkit::log_view {

class Log_Scroll_Bar : public QScrollBar {
public:
    explicit Log_Scroll_Bar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {}

protected:
    void paintEvent(QPaintEvent*) override;
    void sliderChange(SliderChange change) override;
    // A pressed handle is drawn darker; QScrollBar repaints nothing when it
    // is pressed, so it stayed light until the mouse moved.
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    // All that the paint takes from the range, value, steps and pressed
    // state; the rest (size, palette, style, hover) repaints by itself.
    struct Look {
        bool enabled = false;
        QRect handle;   // empty when no handle is drawn
        bool down = false;
        bool operator==(const Look&) const = default;
    };
    Look Look_Of(const QStyleOptionSlider& opt) const;
    Look Current_Look() const;
    void Update_If_Changed();

    // What the whole bar shows; unknown after a partial paint of a
    // different look.
    std::optional<Look> shown_;
    bool check_posted_ = false;
};

} // namespace platform::toolkit::log_view
