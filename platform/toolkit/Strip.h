#pragma once
// A column under a window's client area for what the design does not have:
// a row of buttons at the top, then lines and views, top to bottom. The
// window grows by its height and the client area does not move.

#include <QSize>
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

// Where the strip goes on a screen's work area, the designed area above it
// never changing: below it, with the trend shorter where the room is short
// (down to a readable height), else beside it where the room is wide enough.
struct Fit_Sizes {
    QSize room;             // the work area less the title bar
    QSize window;           // the window with the strip below and the trend at full height
    int strip_height = 0;   // of that, the strip's
    int client_height = 0;  // the designed area's own height, below the menu bar
    int trend_height = 0;
    int trend_min = 0;
    int beside_min_width = 0;
};
struct Strip_Fit {
    bool beside = false;
    int beside_width = 0;
    int trend_height = 0;
    bool fits = true;   // false: even so the window is larger than the room
    bool operator==(const Strip_Fit&) const = default;
};
Strip_Fit Fit_Strip(const Fit_Sizes& s);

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
    // Moves the column out of the bar to the right of `client`, `width` wide,
    // the window's central area becoming the two side by side.
    void Place_Beside(QWidget* client, int width);
    bool Beside() const { return beside_; }
    // After a part of the column changed its height: the bar measures again.
    void Refit();
    QWidget* Button_Row() const { return row_; }

private:
    void Place_Button(int index, QPushButton* button, const QString& caption);
    QStatusBar* bar_ = nullptr;
    QWidget* column_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QWidget* row_ = nullptr;
    QHBoxLayout* buttons_ = nullptr;
    bool beside_ = false;
};

} // namespace platform::toolkit
