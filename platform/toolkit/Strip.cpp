/*
 * Builds a column in a window's status bar, works out where it fits on a screen, and can move it
 * next to the client area. Create must come first, since adding buttons or widgets uses the
 * layouts it makes. Adding either ends in Refit, which makes the bar measure the column again.
 * Fit_Strip only calculates; the caller applies its result, the position through Place_Beside.
 */
#include "platform/toolkit/Strip.h"
#include "platform/toolkit/Controls.h"

#include <QHBoxLayout>
#include <QMainWindow>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include <algorithm>

namespace platform::toolkit {

QStatusBar* Window_Bar(QMainWindow* window, const char* name)
{
    auto* bar = new QStatusBar(window);
    bar->setObjectName(QString::fromUtf8(name) + QStringLiteral("_bar"));
    bar->setSizeGripEnabled(false);
    bar->setAutoFillBackground(true);
    return bar;
}

void Strip::Create(QMainWindow* window, const char* name, const QString& row_name)
{
    auto* bar = bar_ = Window_Bar(window, name);
    column_ = new QWidget(bar);
    column_->setObjectName(QString::fromUtf8(name));
    // As wide as the window, never wider.
    column_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    rows_ = new QVBoxLayout(column_);
    rows_->setContentsMargins(0, 2, 0, 2);
    rows_->setSpacing(2);
    row_ = new QWidget(column_);
    row_->setObjectName(QString::fromUtf8(name) + QStringLiteral("_buttons"));
    row_->setAccessibleName(row_name);
    buttons_ = new QHBoxLayout(row_);
    buttons_->setContentsMargins(0, 0, 0, 0);
    // The stretch stays the last item, which keeps the buttons at the left; Place_Button counts on
    // it being there.
    buttons_->addStretch(1);
    row_->hide();
    rows_->addWidget(row_);
    bar->addWidget(column_, 1);
    window->setStatusBar(bar);
}

QPushButton* Strip::Add_Button(const char* name, const QString& caption)
{
    return Insert_Button(buttons_->count() - 1, name, caption);
}

QPushButton* Strip::Insert_Button(int index, const char* name, const QString& caption)
{
    auto* b = new QPushButton(caption, row_);
    b->setObjectName(QString::fromUtf8(name));
    Place_Button(index, b, caption);
    return b;
}

void Strip::Insert_Button(int index, CommandButton& button, const char* name, const QString& caption,
                          const QString& description)
{
    button.Create(row_, name, caption);
    button.Widget()->setAccessibleDescription(description);
    Place_Button(index, button.Widget(), caption);
}

void Strip::Place_Button(int index, QPushButton* b, const QString& caption)
{
    b->setAccessibleName(caption);
    b->setAutoDefault(false);
    b->setFocusPolicy(Qt::StrongFocus);
    // The count includes the closing stretch: with two buttons it is 3, so an index of 9 becomes
    // 2, just before the stretch, and a negative one becomes 0.
    buttons_->insertWidget(std::clamp(index, 0, buttons_->count() - 1), b);
    row_->show();
    Refit();
}

void Strip::Add_Widget(QWidget* widget)
{
    widget->setParent(column_);
    rows_->addWidget(widget);
    Refit();
}

// Take a window 800 by 900, a trend of 200 and a minimum of 120. A room 850 high is exceeded by
// 50, so the trend shrinks to 150. A room 1920 by 800 is exceeded by 100, which would leave too
// short a trend, so the column goes beside, min(800, 1120) = 800 wide, if beside_min_width allows.
Strip_Fit Fit_Strip(const Fit_Sizes& s)
{
    Strip_Fit fit;
    fit.trend_height = s.trend_height;
    const int over = s.window.height() - s.room.height();
    if (over <= 0)
        return fit;
    if (s.trend_height - over >= s.trend_min) {
        fit.trend_height = s.trend_height - over;
        return fit;
    }
    // Beside, the column stands as tall as the designed area.
    const int width = std::min(s.window.width(), s.room.width() - s.window.width());
    if (width >= s.beside_min_width) {
        fit.beside = true;
        fit.beside_width = width;
        const int column_over = s.strip_height - s.client_height;
        // Only what the strip has beyond the client's height comes off: strip 400 and client 350
        // cost the trend 50. The clamp needs trend_min no greater than trend_height.
        fit.trend_height = std::clamp(s.trend_height - std::max(0, column_over), s.trend_min, s.trend_height);
        fit.fits = s.window.height() - s.strip_height <= s.room.height();
        return fit;
    }
    fit.trend_height = s.trend_min;
    fit.fits = false;
    return fit;
}

void Strip::Place_Beside(QWidget* client, int width)
{
    auto* window = qobject_cast<QMainWindow*>(bar_->window());
    if (!window || beside_ || window->centralWidget() != client)
        return;
    beside_ = true;
    auto* both = new QWidget(window);
    both->setObjectName(column_->objectName() + QStringLiteral("_beside"));
    auto* row = new QHBoxLayout(both);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Taken out first because setCentralWidget deletes the widget it replaces, which would be the
    // client.
    window->takeCentralWidget();
    bar_->removeWidget(column_);
    client->setParent(both);
    column_->setParent(both);
    column_->setFixedWidth(width);
    row->addWidget(client, 0, Qt::AlignTop);
    row->addWidget(column_, 0, Qt::AlignTop);
    window->setCentralWidget(both);
    // removeWidget hid the column, so it has to be shown again.
    column_->show();
    bar_->hide();
}

void Strip::Refit()
{
    if (beside_)
        return;
    // The bar takes its height from the column when the column is added, and
    // the window its fixed size from the bar: added again, it measures again.
    bar_->removeWidget(column_);
    bar_->addWidget(column_, 1);
    column_->show();
}

} // namespace platform::toolkit
