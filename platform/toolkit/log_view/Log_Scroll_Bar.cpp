#include "platform/toolkit/log_view/Log_Scroll_Bar.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

#include <utility>

namespace platform::toolkit::log_view {

void Log_Scroll_Bar::paintEvent(QPaintEvent*)
{
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    QPainter p(this);
    const QPalette& pal = palette();
    const bool enabled = isEnabled() && minimum() != maximum();
    p.fillRect(rect(), pal.color(QPalette::Window));
    p.setPen(pal.color(QPalette::Mid));
    p.drawLine(0, 0, 0, height() - 1);

    const QRect slider = style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, this);
    if (enabled && slider.isValid()) {
        const QRect r = slider.adjusted(2, 1, -2, -1);
        const bool down = isSliderDown() || (opt.activeSubControls & QStyle::SC_ScrollBarSlider);
        p.fillRect(r, down ? pal.color(QPalette::Dark) : pal.color(QPalette::Mid));
    }
    const std::pair<QStyle::SubControl, QStyle::PrimitiveElement> arrows[] = {
        { QStyle::SC_ScrollBarSubLine, QStyle::PE_IndicatorArrowUp },
        { QStyle::SC_ScrollBarAddLine, QStyle::PE_IndicatorArrowDown },
    };
    for (const auto& [part, arrow] : arrows) {
        QStyleOption a;
        a.initFrom(this);
        a.rect = style()->subControlRect(QStyle::CC_ScrollBar, &opt, part, this);
        if (!a.rect.isValid())
            continue;
        if (!enabled)
            a.state &= ~QStyle::State_Enabled;
        style()->drawPrimitive(arrow, &a, &p, this);
    }
}

void Log_Scroll_Bar::mousePressEvent(QMouseEvent* e)
{
    QScrollBar::mousePressEvent(e);
    update();
}

void Log_Scroll_Bar::mouseReleaseEvent(QMouseEvent* e)
{
    QScrollBar::mouseReleaseEvent(e);
    update();
}

} // namespace platform::toolkit::log_view
