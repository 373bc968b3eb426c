#pragma once
// A line of text in a status bar under a window's client area. The window
// grows by its height and the client area does not move. The text can be
// selected with the mouse and copied, but the line never joins the tab chain.

#include <QString>

class QLabel;
class QMainWindow;

namespace platform::toolkit {

class StatusLine {
public:
    // Room for `lines` lines of the window's font, whatever the text; call
    // before the window takes its fixed size.
    void Create(QMainWindow* window, const char* name, int lines);
    QString Text() const;
    void Set_Text(const QString& text);
    QLabel* Widget() const { return label_; }

private:
    QLabel* label_ = nullptr;
};

} // namespace platform::toolkit
