#pragma once
// A line of text in a status bar under a window's client area. The window
// grows by its height and the client area does not move. The text can be
// selected with the mouse and copied, but the line never joins the tab chain.

#include <QString>

class QLabel;
class QMainWindow;
class QWidget;

namespace platform::toolkit {

class Strip;

class StatusLine {
public:
    // Room for `lines` lines of the window's font, whatever the text; call
    // before the window takes its fixed size.
    void Create(QMainWindow* window, const char* name, int lines);
    // The same as a line of the window's strip, below what it holds.
    void Create(Strip& strip, const char* name, int lines);
    QString Text() const;
    void Set_Text(const QString& text);
    // What a screen reader calls the line; the text is its description.
    void Set_Accessible_Name(const QString& name);
    QLabel* Widget() const { return label_; }

private:
    // The label in a holder without a layout; returns the holder.
    QWidget* Make_Label(QWidget* parent, const char* name, int lines);
    QLabel* label_ = nullptr;
};

// Shows `text` on a line that a screen reader knows by a fixed name, and
// gives it `spoken` as the description: the name replaces the line's text
// for the reader, which is told when the description changes.
void Set_Line_Text(QLabel* line, const QString& text, const QString& spoken);
inline void Set_Line_Text(QLabel* line, const QString& text) { Set_Line_Text(line, text, text); }

} // namespace platform::toolkit
