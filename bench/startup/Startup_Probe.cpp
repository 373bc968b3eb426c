// Starts the window exactly as the program does and reports, on one line,
// when main() began, when the window's first paint had been handled, and
// the resident memory at that point. Run by kelmora-bench-startup.

#include "operator/Form1.h"
#include "tools/harness/Measure.h"

#include <QApplication>
#include <QEvent>

#include <cstdio>

namespace {

class First_Paint : public QObject {
public:
    explicit First_Paint(long long main_ns) : main_ns_(main_ns) {}

    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            // Queued: runs once this paint and its flush to the screen are done.
            QMetaObject::invokeMethod(this, [this] { Report(); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void Report()
    {
        const long long painted = (long long)Monotonic_Ns();
        std::printf("main_ns %lld painted_ns %lld rss_kb %ld platform %s\n", main_ns_, painted,
                    Status_Kb("VmRSS"), qPrintable(QGuiApplication::platformName()));
        std::fflush(stdout);
        QCoreApplication::exit(0);
    }

    long long main_ns_;
    bool seen_ = false;
};

} // namespace

int main(int argc, char** argv)
{
    const long long main_ns = (long long)Monotonic_Ns();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelmora"));
    QApplication::setApplicationDisplayName(QStringLiteral("Kelmora"));
    First_Paint watch(main_ns);
    Form1 form;
    form.installEventFilter(&watch);
    form.Start();
    return app.exec();
}
