// The window natively on Wayland, on a headless weston of its own: what the
// compositor is told, read from the protocol (WAYLAND_DEBUG) as it went.
#include "tools/harness/Pump.h"
#include "platform/toolkit/Display_Platform.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

const QString Socket = QStringLiteral("kelmora-test");

// The requests the client sent, "object@id.request(arguments)".
QStringList Requests(const QString& log)
{
    QStringList out;
    static const QRegularExpression sent(QStringLiteral(R"(\] +-> (\S+@\d+\.\S+\(.*\))$)"));
    for (const QString& line : log.split(QLatin1Char('\n'))) {
        const auto m = sent.match(line);
        if (m.hasMatch())
            out << m.captured(1);
    }
    return out;
}

// The object a request made ("new id xdg_toplevel@14" gives "xdg_toplevel@14").
QString New_Id(const QString& request, const QString& type)
{
    static const QRegularExpression id(QStringLiteral(R"(new id (\w+@\d+))"));
    const auto m = id.match(request);
    return m.hasMatch() && m.captured(1).startsWith(type + QLatin1Char('@')) ? m.captured(1) : QString();
}

// The last arguments `object` sent with `request`.
QString Last(const QStringList& requests, const QString& object, const char* request)
{
    const QString head = object + QLatin1Char('.') + QLatin1String(request) + QLatin1Char('(');
    for (qsizetype i = requests.size() - 1; i >= 0; --i)
        if (requests[i].startsWith(head))
            return requests[i].mid(head.size()).chopped(1);
    return {};
}

TEST(Wayland, NativeWindowGivesTitleAppIdFixedSizeAndTheBoxItsParent)
{
    const QString weston = QStandardPaths::findExecutable(QStringLiteral("weston"));
    if (weston.isEmpty())
        GTEST_SKIP() << "weston is not installed (Debian package weston): no native Wayland test";
    if (!platform::toolkit::Wayland_Plugin_Present())
        GTEST_SKIP() << "Qt's Wayland platform is not installed (Debian package qt6-wayland): no native Wayland test";

    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    // Wayland clients refuse a runtime folder others can enter.
    ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), 0700), 0);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));

    QProcess compositor;
    compositor.setProcessEnvironment(env);
    compositor.setProcessChannelMode(QProcess::MergedChannels);
    compositor.start(weston, { QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--use-pixman"),
                               QStringLiteral("--no-config"), QStringLiteral("--idle-time=0"),
                               QStringLiteral("--socket=") + Socket });
    ASSERT_TRUE(compositor.waitForStarted(Limit_Ms));
    const bool listening = Pump_Until([&] {
        return QFile::exists(runtime.filePath(Socket)) || compositor.state() == QProcess::NotRunning;
    }, Limit_Ms) && compositor.state() == QProcess::Running;
    ASSERT_TRUE(listening) << compositor.readAll().toStdString();

    // As a desktop session without XWayland starts it: no QT_QPA_PLATFORM.
    QProcess probe;
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), Socket);
    env.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("1"));
    // Qt's Wayland platform keeps allocations of libwayland-client (and of
    // plugins it unloads) to the end; the probe reads the protocol, our own
    // code's leaks are checked by every other test.
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + QStringLiteral("detect_leaks=0"));
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(WAYLAND_PROBE), {});
    ASSERT_TRUE(probe.waitForFinished(Limit_Ms * 3)) << "the probe did not end";
    const QString out = QString::fromUtf8(probe.readAllStandardOutput());
    const QString log = QString::fromUtf8(probe.readAllStandardError());
    compositor.terminate();
    compositor.waitForFinished(Limit_Ms);
    EXPECT_EQ(probe.exitCode(), 0) << log.right(3000).toStdString();
    ASSERT_TRUE(out.contains(QStringLiteral("platform=wayland"))) << out.toStdString() << log.right(3000).toStdString();

    const QStringList requests = Requests(log);
    QStringList toplevels, surfaces;
    for (const QString& r : requests) {
        if (const QString t = New_Id(r, QStringLiteral("xdg_toplevel")); !t.isEmpty()) {
            toplevels << t;
            surfaces << r.section(QLatin1Char('.'), 0, 0);
        }
    }
    ASSERT_GE(toplevels.size(), 2) << "the window and its box";
    const QString window = toplevels[0], box = toplevels[1];
    EXPECT_EQ(Last(requests, window, "set_title"), QStringLiteral("\"当前使用端口：COM1,9600,n,8,1,closed\""));
    EXPECT_EQ(Last(requests, window, "set_app_id"), QStringLiteral("\"kelmora\""));
    const QString min = Last(requests, window, "set_min_size");
    EXPECT_FALSE(min.isEmpty());
    EXPECT_EQ(Last(requests, window, "set_max_size"), min) << "a fixed size";
    EXPECT_TRUE(out.contains(QStringLiteral("form_size=") + min)) << out.toStdString() << min.toStdString();
    // Qt 6.4 leaves its own title bar out of these hints but not out of
    // the window geometry; there is no public way past it.
    RecordProperty("window_geometry", Last(requests, surfaces[0], "set_window_geometry").toStdString());
    EXPECT_EQ(Last(requests, box, "set_parent"), window);
    EXPECT_EQ(Last(requests, box, "set_title"), QStringLiteral("\"通讯软件\""));
    // Qt is asked for no maximize button on either (Qt 6.4's own title bar
    // still draws one).
    EXPECT_TRUE(out.contains(QStringLiteral("box_flags=0"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("form_flags=0"))) << out.toStdString();
}

} // namespace
