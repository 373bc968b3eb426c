// The window as the program starts it, chosen platform and all, on a
// Wayland compositor: once shown it raises the about box, closes it and
// ends. What it asked of the compositor is read from WAYLAND_DEBUG.
#include "operator/Application.h"
#include "operator/Form1.h"
#include "platform/toolkit/Display_Platform.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>

#include <cstdio>

int main(int argc, char** argv)
{
    platform::toolkit::Choose_Display_Platform(false);
    QApplication app(argc, argv);
    Setup_Application();
    std::printf("platform=%s\n", qPrintable(QGuiApplication::platformName()));
    std::fflush(stdout);
    Form1 form;
    form.Start();
    // A timer is not re-entered while its own slot runs the box's loop:
    // the box is watched by a second one.
    QTimer show_box, close_box;
    QObject::connect(&close_box, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->windowHandle() || !box->windowHandle()->isExposed())
            return;
        close_box.stop();
        std::printf("box_flags=%d\n", int(box->windowFlags() & Qt::WindowMaximizeButtonHint));
        std::printf("form_flags=%d\n", int(form.windowFlags() & Qt::WindowMaximizeButtonHint));
        std::printf("form_size=%d, %d\n", form.width(), form.height());
        std::fflush(stdout);
        box->accept();
    });
    QObject::connect(&show_box, &QTimer::timeout, [&] {
        // Shown, and the status tick has given it its title.
        if (!form.windowHandle() || !form.windowHandle()->isExposed() || form.windowTitle() == QLatin1String("v"))
            return;
        show_box.stop();
        close_box.start(20);
        form.guanyu_Click();   // returns once the box is closed
        form.close();
    });
    show_box.start(20);
    return app.exec();
}
