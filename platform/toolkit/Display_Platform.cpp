/*
 * Picks the Qt display platform from the environment and adapts fixed-size windows to Wayland.
 * Choose_Display_Platform gathers the variables into a Platform_Environment, lets Choose_Platform
 * decide on those values alone, then exports the choice or prints the warning. It has to run
 * before the QGuiApplication is constructed, since Qt reads QT_QPA_PLATFORM there. On_Wayland and
 * Keep_Fixed_Size_Buttons instead need the application to exist, because they ask which platform
 * it really got.
 */
#include "platform/toolkit/Display_Platform.h"

#include <QDir>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QLibraryInfo>
#include <QStringList>

#include <cstdio>

namespace platform::toolkit {

Platform_Choice Choose_Platform(const Platform_Environment& env)
{
    // An explicit choice by the operator, or a session without Wayland, yields an empty choice, so
    // the environment stays untouched.
    if (!env.qt_qpa_platform.isEmpty() || env.platform_option || env.wayland_display.isEmpty())
        return {};
    // With WAYLAND_DISPLAY "wayland-0" and DISPLAY ":0" the result is "xcb"; the plugin is not
    // consulted.
    if (!env.display.isEmpty())
        return { "xcb", {} };
    if (env.wayland_plugin)
        return { "wayland", {} };
    return { {}, QStringLiteral("Kelmora: this Wayland session has no X server (XWayland) and Qt's Wayland "
                                "platform is not installed (Debian package qt6-wayland).") };
}

bool Wayland_Plugin_Present()
{
    QStringList folders;
    if (const QString own = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH"); !own.isEmpty())
        folders << own;
    for (const QString& p : qEnvironmentVariable("QT_PLUGIN_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        folders << p + QStringLiteral("/platforms");
    folders << QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
    for (const QString& f : folders)
        if (!QDir(f).entryList({ QStringLiteral("libqwayland-*.so") }, QDir::Files).isEmpty())
            return true;
    return false;
}

void Choose_Display_Platform(bool platform_option)
{
    Platform_Environment env;
    env.qt_qpa_platform = qgetenv("QT_QPA_PLATFORM");
    env.wayland_display = qgetenv("WAYLAND_DISPLAY");
    env.display = qgetenv("DISPLAY");
    env.platform_option = platform_option;
    // Looked for only where it decides.
    env.wayland_plugin = env.qt_qpa_platform.isEmpty() && !platform_option && !env.wayland_display.isEmpty()
        && env.display.isEmpty() && Wayland_Plugin_Present();
    const Platform_Choice choice = Choose_Platform(env);
    if (!choice.qt_qpa_platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", choice.qt_qpa_platform);
    if (!choice.warning.isEmpty())
        std::fprintf(stderr, "%s\n", qPrintable(choice.warning));
}

bool On_Wayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

namespace {

class Unmaximise : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* w = static_cast<QWidget*>(watched);
        // The state is reset from the event loop, after the change now being delivered has
        // finished. Passing w as context drops the call if the window is destroyed first.
        if (event->type() == QEvent::WindowStateChange && (w->windowState() & Qt::WindowMaximized))
            QTimer::singleShot(0, w, [w] { w->setWindowState(w->windowState() & ~Qt::WindowMaximized); });
        return false;
    }
};

} // namespace

void Keep_Fixed_Size_Buttons(QWidget* window)
{
    if (!On_Wayland())
        return;
    // CustomizeWindowHint turns off the default decorations, so each wanted button is named and
    // maximize is left out.
    Qt::WindowFlags flags = window->windowType() | Qt::CustomizeWindowHint | Qt::WindowTitleHint
        | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (window->windowType() == Qt::Window)
        flags |= Qt::WindowMinimizeButtonHint;
    // Changing the flags hides a visible window, so call this before showing it.
    window->setWindowFlags(flags);
    window->installEventFilter(new Unmaximise(window));
}

} // namespace platform::toolkit
