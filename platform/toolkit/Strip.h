#pragma once
// A column under a window's client area for what the design does not have:
// a row of buttons at the top, then lines and views, top to bottom. The
// window grows by its height and the client area does not move.

#include <QString>

class QHBoxLayout;
class QMainWindow;
class QPushButton;
class QStatusBar;
class QVBoxLayout;
class QWidget;

namespace platform::toolkit {

class CommandButton;

// A status bar for the bottom of `window`, named "<name>_bar": no size grip
// (the window is fixed in size) and its own background, so that a change in
// it does not repaint the window behind it. Not yet set on the window.
QStatusBar* Window_Bar(QMainWindow* window, const char* name);

class Strip {
public:
    // `row_name` is what a screen reader calls the row of buttons.
    void Create(QMainWindow* window, const char* name, const QString& row_name);
    // Buttons of the row, left to right; `index` puts one before others.
    QPushButton* Add_Button(const char* name, const QString& caption);
    QPushButton* Insert_Button(int index, const char* name, const QString& caption);
    // The same for a control the window keeps; `description` is what a
    // screen reader says beyond the caption.
    void Insert_Button(int index, CommandButton& button, const char* name, const QString& caption,
                       const QString& description);
    // Below everything added so far.
    void Add_Widget(QWidget* widget);
    QWidget* Widget() const { return column_; }
    QWidget* Button_Row() const { return row_; }

private:
    void Place_Button(int index, QPushButton* button, const QString& caption);
    void Refit();
    QStatusBar* bar_ = nullptr;
    QWidget* column_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QWidget* row_ = nullptr;
    QHBoxLayout* buttons_ = nullptr;
};

} // namespace platform::toolkit
