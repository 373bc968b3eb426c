/*
 * Settles, before Qt starts, which display platform and which event dispatcher it will use, and
 * passes both decisions on through environment variables. Each decision has two halves: a function
 * that decides from a filled-in struct alone, and a wrapper that fills the struct from the
 * environment and the plugin folders and sets the variable. Both wrappers have to run before the
 * application object is constructed, because Qt reads the variables then. On_Wayland and
 * Keep_Fixed_Size_Buttons belong to the time after that, as they ask the running application for
 * its platform.
 */
#include "platform/toolkit/Display_Platform.h"

#include <QDir>
#include <QFile>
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
    // An empty choice leaves the environment alone. Without WAYLAND_DISPLAY this is no Wayland
    // session, so Qt's own default stands.
    if (!env.qt_qpa_platform.isEmpty() || env.platform_option || env.wayland_display.isEmpty())
        return {};
    // DISPLAY next to WAYLAND_DISPLAY means an X server is reachable: with "wayland-0" and ":0"
    // the answer is "xcb", whether or not the Wayland plugin is installed.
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
    // QT_PLUGIN_PATH lists plugin roots, so "/platforms" is appended to each;
    // QT_QPA_PLATFORM_PLUGIN_PATH above names the platforms folder itself and is taken as it is.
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

namespace {

bool Names_Gtk(const QByteArray& name)
{
    const QByteArray n = name.toLower();
    return n.contains("gtk") || n.contains("gnome");
}

} // namespace

bool Choose_Own_Dispatcher(const Dispatcher_Environment& env)
{
    // A variable already set needs no second setting, so false here means "leave it", not "use
    // glib".
    if (env.no_glib_set)
        return false;
    if (!env.platform_theme.isEmpty()) {
        // Qt's own themes that talk D-Bus only; any other may be a plugin
        // built on glib.
        static const char* const Without_Glib[] = { "generic", "kde", "xdgdesktopportal", "flatpak", "snap" };
        const QByteArray theme = env.platform_theme.toLower();
        for (const char* t : Without_Glib)
            if (theme == t)
                return true;
        return false;
    }
    // Qt picks its GTK theme on these desktops when the plugin is there.
    static const char* const Gtk_Desktops[] = { "GNOME", "X-CINNAMON", "UNITY", "MATE", "XFCE", "LXDE", "BUDGIE", "PANTHEON" };
    bool gtk_desktop = false;
    // The variable is a colon-separated list: "ubuntu:GNOME" becomes "UBUNTU" and "GNOME", and the
    // second matches. Whole entries are compared, not parts of them.
    for (const QByteArray& d : env.desktop.toUpper().split(':'))
        for (const char* g : Gtk_Desktops)
            gtk_desktop = gtk_desktop || d == g;
    return !(gtk_desktop && env.gtk_theme_plugin);
}

bool Gtk_Theme_Plugin_Present()
{
    QStringList folders;
    for (const QString& p : qEnvironmentVariable("QT_PLUGIN_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        folders << p + QStringLiteral("/platformthemes");
    folders << QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platformthemes");
    for (const QString& f : folders)
        for (const QString& name : QDir(f).entryList(QDir::Files))
            if (Names_Gtk(QFile::encodeName(name)))
                return true;
    return false;
}

void Choose_Event_Dispatcher(const QByteArray& platform_theme)
{
    Dispatcher_Environment env;
    env.no_glib_set = qEnvironmentVariableIsSet("QT_NO_GLIB");
    // The command line's theme wins over the variable, as it does in Qt.
    env.platform_theme = platform_theme.isEmpty() ? qgetenv("QT_QPA_PLATFORMTHEME") : platform_theme;
    env.desktop = qgetenv("XDG_CURRENT_DESKTOP");
    // Looked for only where it decides.
    env.gtk_theme_plugin = !env.no_glib_set && env.platform_theme.isEmpty() && Gtk_Theme_Plugin_Present();
    if (Choose_Own_Dispatcher(env))
        qputenv("QT_NO_GLIB", "1");
}

bool On_Wayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

namespace {

class Unmaximise : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* w = static_cast<QWidget*>(watched);
        // The state is changed back from the event loop, after this event has been delivered, not
        // in the middle of it. With w as the timer's context the call is dropped if the window is
        // destroyed first. Only the maximized bit is cleared; the other states stay.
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
    // CustomizeWindowHint switches off the default buttons, so only the hints listed here are
    // asked for.
    Qt::WindowFlags flags = window->windowType() | Qt::CustomizeWindowHint | Qt::WindowTitleHint
        | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (window->windowType() == Qt::Window)
        flags |= Qt::WindowMinimizeButtonHint;
    // Changing the flags hides a window that is already visible, so this belongs before show().
    window->setWindowFlags(flags);
    window->installEventFilter(new Unmaximise(window));
}

} // namespace platform::toolkit
