#pragma once
// The log view's vertical scroll bar, drawn flat. The bar moves at nearly
// every frame of a stream, and the style's gradients cost more than the
// text beside it (their fills are handed to pooled threads). Parts sit
// where the style puts them, so the style's own hit tests still match what
// is drawn.

#include <QScrollBar>

namespace platform::toolkit::log_view {

class Log_Scroll_Bar : public QScrollBar {
public:
    explicit Log_Scroll_Bar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {}

protected:
    void paintEvent(QPaintEvent*) override;
    // A pressed handle is drawn darker; QScrollBar repaints nothing when it
    // is pressed, so it stayed light until the mouse moved.
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
};

} // namespace platform::toolkit::log_view
