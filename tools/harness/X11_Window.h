#pragma once
// What the X server holds for a window: its names, size hints, icon and the
// input focus. Read on the application's own X connection, so every request
// the toolkit made before has been handled when the answer comes.
// Needs a QGuiApplication on the xcb platform.

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>
#include <QtGui/qwindowdefs.h>
#include <optional>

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

} // namespace x11
