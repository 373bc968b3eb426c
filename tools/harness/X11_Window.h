#pragma once
// What the X server holds for a window: its names, size hints, icon and the
// input focus. Read on the application's own X connection, so every request
// the toolkit made before has been handled when the answer comes.
// Needs a QGuiApplication on the xcb platform. Selection_Reader is the
// exception: a client of its own.

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>
#include <QtGui/qwindowdefs.h>
#include <cstdint>
#include <optional>

struct xcb_connection_t;

namespace x11 {

struct Text_Property {
    QString text;      // decoded from its encoding
    QByteArray type;   // STRING, UTF8_STRING, COMPOUND_TEXT...; empty if absent
};

Text_Property Net_Wm_Name(WId window);
Text_Property Wm_Name(WId window);

struct Size_Hints {
    bool has_min = false;
    bool has_max = false;
    QSize min, max;
};
std::optional<Size_Hints> Wm_Normal_Hints(WId window);

// The window's size as the server has it.
QSize Geometry(WId window);

// The sizes of the images in _NET_WM_ICON; empty if the property is absent.
QList<QSize> Net_Wm_Icon_Sizes(WId window);

// The window that has the X input focus.
WId Input_Focus();

// The window WM_TRANSIENT_FOR names (the window that owns this one), or 0.
WId Wm_Transient_For(WId window);

// Another program's window holding the input focus: a client of its own
// that maps a window and takes the focus, as a window manager gives it to a
// window clicked in another program. Gone with this object.
class Focus_Holder {
public:
    Focus_Holder();
    ~Focus_Holder();
    Focus_Holder(const Focus_Holder&) = delete;
    Focus_Holder& operator=(const Focus_Holder&) = delete;

    bool Connected() const;
    WId Window() const { return window_; }
    // Maps the window and sets the focus on it; the caller runs its event
    // loop until the server says so (Input_Focus()).
    void Take_Focus();

private:
    xcb_connection_t* c_ = nullptr;
    uint32_t window_ = 0;
};

// Another X client on the same display, with a connection of its own: what
// it pastes passes through the server, as in any other program. The owner
// may be this process, so the caller runs the event loop while it waits.
class Selection_Reader {
public:
    // Connects to $DISPLAY; it needs no application.
    Selection_Reader();
    ~Selection_Reader();
    Selection_Reader(const Selection_Reader&) = delete;
    Selection_Reader& operator=(const Selection_Reader&) = delete;

    bool Connected() const;
    // Asks the owner of `selection` (PRIMARY, CLIPBOARD) for its text as
    // UTF8_STRING, forgetting any earlier answer.
    void Request(const char* selection);
    // Reads what the server has sent, without blocking; whether the answer
    // has come.
    bool Answered();
    // The text; nothing if no one owns the selection or the owner refused.
    const std::optional<QString>& Text() const { return text_; }

private:
    xcb_connection_t* c_ = nullptr;
    uint32_t window_ = 0;
    uint32_t selection_ = 0;
    uint32_t property_ = 0;
    uint32_t utf8_ = 0;
    bool waiting_ = false;
    std::optional<QString> text_;
};

} // namespace x11
