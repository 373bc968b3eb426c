#pragma once
// A log view in an active window, with a second control that Tab could
// move the focus to, in the log boxes' font (no shaping, as the window
// gives them).

#include "platform/toolkit/Log_View.h"

#include <QFont>
#include <QLineEdit>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

namespace log_view_test {

inline QFont Log_Font()
{
    QFont f;
    f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}

struct Shown {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    platform::toolkit::Log_View* view = nullptr;
    QLineEdit* other = nullptr;

    explicit Shown(QSize size = { 600, 337 })
    {
        window->resize(size.width() + 20, size.height() + 60);
        view = new platform::toolkit::Log_View(window.get());
        view->setFont(Log_Font());
        view->setGeometry(QRect(QPoint(10, 10), size));
        other = new QLineEdit(window.get());
        other->setGeometry(10, size.height() + 20, 100, 30);
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        view->setFocus();
    }
    QWidget* Port() const { return view->viewport(); }
};

} // namespace log_view_test
