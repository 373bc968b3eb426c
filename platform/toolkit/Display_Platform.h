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

// Whether the application runs natively on Wayland.
bool On_Wayland();

// On Wayland, where Qt draws the title bar itself: a window of fixed size
// asks for no maximize button (Qt's own decoration may still draw one) and
// undoes a maximize asked of it. Elsewhere the window manager reads the
// fixed size from the size hints and nothing changes.
void Keep_Fixed_Size_Buttons(QWidget* window);

} // namespace platform::toolkit
