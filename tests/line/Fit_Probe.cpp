// The window as the program makes it on the display it is given: prints
// the screen's work area and where the window, its designed area and its
// strip came out (logical pixels), then saves what the screen shows.
#include "operator/Form1.h"
#include "readings/Trend_View.h"
#include "tools/harness/Pump.h"

#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QStatusBar>
#include <QWindow>
#include <cstdio>

// The xcb platform talks to the session bus; libdbus keeps a buffer for the
// life of the process. Read by LeakSanitizer only.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}

namespace {
// The controls Tab reaches, in order, from the designed first one.
QString Tab_Chain(Form1& form)
{
    QStringList names;
    QWidget* first = form.Text1.Widget();
    for (QWidget* w = first->nextInFocusChain(); w && w != first; w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(&form) && !w->objectName().isEmpty())
            names << w->objectName();
    return names.join(QLatin1Char(','));
}

void Print(const char* what, const QRect& r)
{
    std::printf("%s %d %d %d %d\n", what, r.x(), r.y(), r.width(), r.height());
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fit_probe SHOT.png\n");
        return 2;
    }
    QApplication app(argc, argv);
    Form1 form;
    form.Start();
    if (!Pump_Until([&] { return form.windowHandle() && form.windowHandle()->isExposed(); }, Limit_Ms)) {
        std::fprintf(stderr, "fit_probe: the window never showed\n");
        return 1;
    }
    const QSize shown = form.size();
    Pump_For(Settle_Ms);
    QScreen* screen = form.screen();
    Print("SCREEN", screen->geometry());
    Print("WORK", screen->availableGeometry());
    Print("WINDOW", form.geometry());
    QWidget* client = form.findChild<QWidget*>(QStringLiteral("client"));
    Print("CLIENT", QRect(client->mapTo(&form, QPoint(0, 0)), client->size()));
    QWidget* column = form.strip.Widget();
    Print("STRIP", QRect(column->mapTo(&form, QPoint(0, 0)), column->size()));
    std::printf("TREND %d\n", form.readings->Trend_Widget()->height());
    std::printf("BESIDE %d\n", form.strip.Beside() ? 1 : 0);
    std::printf("FIXED %d\n", form.minimumSize() == form.maximumSize() && form.size() == shown ? 1 : 0);
    std::printf("DPR %.2f\n", screen->devicePixelRatio());
    std::printf("FOCUS %s\n", qPrintable(Tab_Chain(form)));
    const QPixmap shot = screen->grabWindow(0);
    std::printf("SHOT %d %d\n", shot.width(), shot.height());
    if (!shot.save(QString::fromLocal8Bit(argv[1])))
        return 1;
    std::fflush(stdout);
    return 0;
}
