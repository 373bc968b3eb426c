#pragma once
// A row of buttons under a window's client area and above its status line,
// for commands beyond the designed window. The client area does not move;
// the window grows by the row's height. The buttons follow the window's
// controls in the tab chain in the order they are added.

#include <QString>

class QMainWindow;
class QToolBar;

namespace platform::toolkit {

class CommandButton;

class Button_Row {
public:
    // Call before the window takes its fixed size.
    void Create(QMainWindow* window, const char* name, const QString& accessible_name);
    // `description` is what a screen reader says beyond the caption.
    void Add(CommandButton& button, const char* name, const QString& caption, const QString& description);
    QToolBar* Widget() const { return bar_; }

private:
    QToolBar* bar_ = nullptr;
};

} // namespace platform::toolkit
