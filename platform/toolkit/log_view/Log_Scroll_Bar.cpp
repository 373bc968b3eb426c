#include "platform/toolkit/log_view/Log_Scroll_Bar.h"

#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

#include <utility>

namespace platform::toolkit::log_view {

Log_Scroll_Bar::Look Log_Scroll_Bar::Look_Of(const QStyleOptionSlider& opt) const
{
    Look look;
    look.enabled = isEnabled() && minimum() != maximum();
    if (!look.enabled)
        return look;
    const QRect slider = style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, this);
    if (slider.isValid())
        look.handle = slider;
    look.down = isSliderDown() || (opt.activeSubControls & QStyle::SC_ScrollBarSlider);
    return look;
}

Log_Scroll_Bar::Look Log_Scroll_Bar::Current_Look() const
{
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    return Look_Of(opt);
}

void Log_Scroll_Bar::sliderChange(SliderChange change)
{
    // QScrollBar repaints all of itself here. Whatever else it does there
    // still runs; only the repaint waits for the look to differ. Updates
    // switched off from outside stay off.
    const bool off = testAttribute(Qt::WA_UpdatesDisabled);
    setAttribute(Qt::WA_UpdatesDisabled, true);
    QScrollBar::sliderChange(change);
    setAttribute(Qt::WA_UpdatesDisabled, off);
    // Looked at again once the caller is done: a log sets the new range
    // before the value that keeps the handle at the bottom, and the step in
    // between looks different. The check runs ahead of the repaint that
    // Qt posts at a lower priority, so a change is drawn in the same pass.
    if (!check_posted_ && shown_ != Current_Look()) {
        check_posted_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                check_posted_ = false;
                Update_If_Changed();
            },
            Qt::QueuedConnection);
    }
}

void Log_Scroll_Bar::mousePressEvent(QMouseEvent* e)
{
    QScrollBar::mousePressEvent(e);
    Update_If_Changed();
}

void Log_Scroll_Bar::mouseReleaseEvent(QMouseEvent* e)
{
    QScrollBar::mouseReleaseEvent(e);
    Update_If_Changed();
}

void Log_Scroll_Bar::Update_If_Changed()
{
    if (shown_ != Current_Look())
        update();
}

void Log_Scroll_Bar::paintEvent(QPaintEvent* e)
{
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const Look look = Look_Of(opt);
    // A partial paint of another look leaves the bar showing two.
    if (QRegion(rect()).subtracted(e->region()).isEmpty())
        shown_ = look;
    else if (shown_ != look)
        shown_.reset();

    QPainter p(this);
    const QPalette& pal = palette();
    p.fillRect(rect(), pal.color(QPalette::Window));
    p.setPen(pal.color(QPalette::Mid));
    p.drawLine(0, 0, 0, height() - 1);

    if (!look.handle.isNull())
        p.fillRect(look.handle.adjusted(2, 1, -2, -1), look.down ? pal.color(QPalette::Dark) : pal.color(QPalette::Mid));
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
        if (!look.enabled)
            a.state &= ~QStyle::State_Enabled;
        style()->drawPrimitive(arrow, &a, &p, this);
    }
}

} // namespace platform::toolkit::log_view
