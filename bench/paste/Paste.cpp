// kelmora-bench-paste: how long the window is blocked by a large paste into
// a log box, and when it shows the pasted text. A log view at each log's
// size and in its font on the offscreen platform; Ctrl+V of SIZE characters
// (1 MB by default) of texts with few or no break points, at the end and at
// the start of a short log. For each: the paste's own handler, the time
// until the event loop answers and the screen shows the pasted text's
// visible part, a key typed right after, and one typed before the pasted
// text, each until it is on screen.
// Usage: kelmora-bench-paste [SIZE]
// Prints figures; asserts nothing.
#include "platform/toolkit/Log_View.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEvent>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

// Counts the viewport's paints.
struct Paints : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

// Runs the event loop until a paint after `since` has happened and a
// zero-time timer posted after it fires: the window answers and shows.
double Until_Answered(Paints& paints, int since, QElapsedTimer& clock)
{
    for (;;) {
        bool fired = false;
        QTimer::singleShot(0, [&] { fired = true; });
        while (!fired)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        if (paints.count > since)
            return double(clock.nsecsElapsed()) / 1e6;
    }
}

long Resident_Kb()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int size = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1'000'000;

    // Memory, first, while the heap is fresh: a paste of one letter
    // repeated, then Ctrl+A and Backspace.
    {
        QWidget window;
        window.resize(200, 360);
        auto* view = new platform::toolkit::Log_View(&window);
        view->setGeometry(10, 10, 169, 337);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        view->setFocus();
        const long before = Resident_Kb();
        QGuiApplication::clipboard()->setText(QString(size, QLatin1Char('A')));
        QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
        view->Refresh_Now();
        QCoreApplication::processEvents();
        const long pasted = Resident_Kb();
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(view, Qt::Key_Backspace);
        view->Refresh_Now();
        QCoreApplication::processEvents();
        std::printf("resident memory: %ld kB before, %ld kB with the paste, %ld kB after Ctrl+A, Backspace\n",
                    before, pasted, Resident_Kb());
    }
    struct Pattern {
        const char* what;
        QString unit;
    };
    const Pattern patterns[] = {
        { "one letter repeated", QStringLiteral("A") },
        { "digits", QStringLiteral("0123456789") },
        { "hex without spaces", QStringLiteral("0103044120") },
        { "ideographs", QStringLiteral("流量") },
        { "ordinary text", QStringLiteral("01 03 04 41 20 00 00 FA 2B ") },
    };
    struct Box {
        const char* what;
        QSize size;
        bool centred;
    };
    const Box boxes[] = { { "hex log", { 169, 337 }, false }, { "decimal log", { 97, 337 }, true } };
    std::printf("paste of %d characters; ms from the key press\n", size);
    std::printf("%-12s %-20s %-6s %10s %10s %10s %10s\n", "box", "text", "where", "handler", "shown", "next key",
                "key before");
    double worst = 0;
    for (const Box& b : boxes) {
        for (const Pattern& p : patterns) {
            for (const bool at_end : { true, false }) {
                QWidget window;
                window.resize(b.size + QSize(20, 20));
                auto* view = new platform::toolkit::Log_View(&window);
                QFont f;
                f.setStyleStrategy(QFont::PreferNoShaping);
                view->setFont(f);
                view->setGeometry(QRect(QPoint(10, 10), b.size));
                if (b.centred)
                    view->Set_Alignment(Qt::AlignHCenter);
                window.show();
                (void)QTest::qWaitForWindowExposed(&window);
                view->setFocus();
                QString log;
                for (int i = 0; i < 40; ++i)
                    log += QStringLiteral("%1\n").arg(i * 7919 % 65536);
                view->Set_Text(log);
                view->Set_Caret(at_end ? view->Length() : 0);
                QString paste;
                paste.reserve(size);
                while (paste.size() < size)
                    paste += p.unit;
                paste.truncate(size);
                QGuiApplication::clipboard()->setText(paste);
                Paints paints;
                view->viewport()->installEventFilter(&paints);
                QCoreApplication::processEvents();

                QElapsedTimer clock;
                const int painted = paints.count;
                clock.start();
                QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
                const double handler = double(clock.nsecsElapsed()) / 1e6;
                const double shown = Until_Answered(paints, painted, clock);
                const int after = paints.count;
                QElapsedTimer key;
                key.start();
                QTest::keyClick(view, Qt::Key_X);
                const double next = Until_Answered(paints, after, key);
                // A key typed at the start of the pasted text, the view there.
                view->Set_Caret(at_end ? log.size() : 0);
                view->Refresh_Now();
                QCoreApplication::processEvents();
                const int before_start = paints.count;
                QElapsedTimer start_key;
                start_key.start();
                QTest::keyClick(view, Qt::Key_Y);
                const double at_start = Until_Answered(paints, before_start, start_key);
                worst = std::max({ worst, shown, next, at_start });
                std::printf("%-12s %-20s %-6s %10.1f %10.1f %10.1f %10.1f\n", b.what, p.what, at_end ? "end" : "start",
                            handler, shown, next, at_start);
                std::fflush(stdout);
                view->viewport()->removeEventFilter(&paints);
            }
        }
    }
    std::printf("worst: %.1f ms until the window answers and shows the text\n", worst);

    return 0;
}
