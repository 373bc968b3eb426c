#include "operator/Application.h"
#include "platform/toolkit/Toolkit.h"

#include <QApplication>

void Setup_Application()
{
    // The name, not a display name: Qt appends a display name to every
    // window title on X11 and Wayland, and the titles must stay exact.
    QApplication::setApplicationName(QStringLiteral("Kelmora"));
    QGuiApplication::setDesktopFileName(QStringLiteral("kelmora"));
    platform::toolkit::Use_Utf8_Character_Type();
    platform::toolkit::Install_Qt_Translations();
}
