#include "platform/toolkit/Button_Row.h"
#include "platform/toolkit/Controls.h"

#include <QAction>
#include <QMainWindow>
#include <QPushButton>
#include <QToolBar>

namespace platform::toolkit {

void Button_Row::Create(QMainWindow* window, const char* name, const QString& accessible_name)
{
    // A tool bar is the one place a main window has between its central
    // widget and its status bar.
    bar_ = new QToolBar(window);
    bar_->setObjectName(QString::fromUtf8(name));
    bar_->setAccessibleName(accessible_name);
    bar_->setMovable(false);
    bar_->setFloatable(false);
    bar_->setAllowedAreas(Qt::BottomToolBarArea);
    // The row is always there: the window's menu offers no way to hide it.
    bar_->toggleViewAction()->setVisible(false);
    bar_->setContextMenuPolicy(Qt::PreventContextMenu);
    window->addToolBar(Qt::BottomToolBarArea, bar_);
}

void Button_Row::Add(CommandButton& button, const char* name, const QString& caption, const QString& description)
{
    button.Create(bar_, name, caption);
    button.Widget()->setAccessibleName(caption);
    button.Widget()->setAccessibleDescription(description);
    bar_->addWidget(button.Widget());
}

} // namespace platform::toolkit
