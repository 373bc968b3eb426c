#pragma once
// Which of Qt's display platforms the program starts on, chosen before the
// application exists. On a Wayland session the program runs through
// XWayland where there is one, the path its window is tested on; natively
// where there is none and Qt's Wayland platform is installed. The
// operator's own QT_QPA_PLATFORM (or -platform) always wins.

#include <QByteArray>
#include <QString>

class QWidget;

namespace platform::toolkit {

struct Platform_Environment {
    QByteArray qt_qpa_platform;
    QByteArray wayland_display;
    QByteArray display;
    bool platform_option = false;   // -platform on the command line
    bool wayland_plugin = false;    // Qt's Wayland platform is installed
};

struct Platform_Choice {
    QByteArray qt_qpa_platform;   // to set; empty leaves Qt's own choice
    QString warning;              // for the terminal: why the start will fail
};

Platform_Choice Choose_Platform(const Platform_Environment& env);

// Whether a Wayland platform plugin is where Qt looks for platforms.
bool Wayland_Plugin_Present();

// Reads the environment, sets QT_QPA_PLATFORM as chosen and prints the
// warning, if any, on stderr.
void Choose_Display_Platform(bool platform_option);

// Which event dispatcher the application gets. Qt's own wakes the program
// less often per serial transaction than glib's; glib's stays wherever
// something may need it: the operator's QT_NO_GLIB (any value) is left as
// it is, and a platform theme that may run GTK (its native file dialog
// needs glib's loop) keeps glib's.
struct Dispatcher_Environment {
    bool no_glib_set = false;       // QT_NO_GLIB is in the environment
    QByteArray platform_theme;      // QT_QPA_PLATFORMTHEME, or -platformtheme's value
    QByteArray desktop;             // XDG_CURRENT_DESKTOP
    bool gtk_theme_plugin = false;  // a GTK or GNOME platform theme plugin is installed
};

// True: set QT_NO_GLIB for Qt's own dispatcher.
bool Choose_Own_Dispatcher(const Dispatcher_Environment& env);

// Whether a platform theme plugin that may run GTK is where Qt looks.
bool Gtk_Theme_Plugin_Present();

// Reads the environment and sets QT_NO_GLIB as chosen; `platform_theme`
// is -platformtheme's value, empty without it.
void Choose_Event_Dispatcher(const QByteArray& platform_theme);

// Whether the application runs natively on Wayland.
bool On_Wayland();

// On Wayland, where Qt draws the title bar itself: a window of fixed size
// asks for no maximize button (Qt's own decoration may still draw one) and
// undoes a maximize asked of it. Elsewhere the window manager reads the
// fixed size from the size hints and nothing changes.
void Keep_Fixed_Size_Buttons(QWidget* window);

} // namespace platform::toolkit
