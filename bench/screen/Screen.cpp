// The reading as the operator sees it: from the moment the instrument's write
// of a reply returned to the moment the X server has Text13's new pixels.
// A real Form1 on xcb, on a private Xvfb; a second X connection, on a thread
// of its own, watches the window through the DAMAGE extension (raw
// rectangles) and notes when a change lands on Text13. The window polls
// every 10 ms with 自动发送, as an operator runs it; the instrument is a thread
// on the master side of the pseudo-terminal answering each request with
// 03 03 04 <float> <crc>, a different float each time.
// Also prints the CPU of the window (the helper threads taken off) and of
// the X server per transaction over the same span.
// Usage: kelmora-bench-screen [TRANSACTIONS] [--paints], default 300; with
// --paints it also counts the paint events of each widget. Asserts nothing.

#include "tools/harness/Form_Harness.h"
#include "tools/harness/Measure.h"
#include "tools/harness/Reading_Instrument.h"
#include "operator/Module1.h"
#include "tools/harness/Pump.h"
#include "tools/harness/Xvfb.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTimer>
#include <QWindow>

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int Default_Transactions = 300;
constexpr int Warm_Up = 30;   // the first conversion loads Tindral
constexpr int Run_Limit_Ms = 120000;


double Thread_Cpu_Ms(pthread_t thread)
{
    clockid_t id;
    timespec ts {};
    if (pthread_getcpuclockid(thread, &id) != 0 || clock_gettime(id, &ts) != 0)
        return 0;
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

struct Cpu_Mark {
    double self_ms = 0, helpers_ms = 0, server_ms = 0;
};


// A client of its own that notes each damaged rectangle of `window` lying on
// `watched` (window coordinates).
class Damage_Watch {
public:
    bool Start(const char* display, uint32_t window, QRect watched)
    {
        c_ = xcb_connect(display, nullptr);
        if (xcb_connection_has_error(c_))
            return false;
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xcb_damage_id);
        if (!ext || !ext->present)
            return false;
        first_event_ = ext->first_event;
        free(xcb_damage_query_version_reply(c_, xcb_damage_query_version(c_, 1, 1), nullptr));
        const xcb_damage_damage_t damage = xcb_generate_id(c_);
        xcb_damage_create(c_, damage, window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        xcb_flush(c_);
        watched_ = watched;
        thread_ = std::thread([this] { Run(); });
        return true;
    }
    ~Damage_Watch()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (c_)
            xcb_disconnect(c_);
    }
    std::vector<int64_t> Hits()
    {
        std::lock_guard lock(mutex_);
        return hits_;
    }
    pthread_t Native() { return thread_.native_handle(); }

private:
    void Run()
    {
        const int fd = xcb_get_file_descriptor(c_);
        while (!stop_) {
            pollfd p { fd, POLLIN, 0 };
            ::poll(&p, 1, 100);
            const int64_t now = Monotonic_Ns();
            while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
                if ((e->response_type & 0x7f) == first_event_ + XCB_DAMAGE_NOTIFY) {
                    const auto* d = reinterpret_cast<const xcb_damage_notify_event_t*>(e);
                    if (QRect(d->area.x, d->area.y, d->area.width, d->area.height).intersects(watched_)) {
                        std::lock_guard lock(mutex_);
                        hits_.push_back(now);
                    }
                }
                free(e);
            }
            if (xcb_connection_has_error(c_))
                return;
        }
    }

    xcb_connection_t* c_ = nullptr;
    uint8_t first_event_ = 0;
    QRect watched_;
    std::atomic<bool> stop_ { false };
    std::thread thread_;
    std::mutex mutex_;
    std::vector<int64_t> hits_;
};

// Notes when a widget is painted: with the damage, where the time went.
class Paint_Times : public QObject {
public:
    std::vector<int64_t> times;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            times.push_back(Monotonic_Ns());
        return QObject::eventFilter(o, e);
    }
};

// Paint events per widget, for --paints.
class Paint_Count : public QObject {
public:
    std::map<QString, int> count;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && o->isWidgetType()) {
            const QString name = o->objectName().isEmpty() ? QString::fromUtf8(o->metaObject()->className()) + QStringLiteral(" in ")
                    + o->parent()->objectName() : o->objectName();
            ++count[name];
        }
        return QObject::eventFilter(o, e);
    }
};

// The first of `times` at or after `from` and before `to`, or -1.
int64_t First_In(const std::vector<int64_t>& times, int64_t from, int64_t to)
{
    const auto t = std::lower_bound(times.begin(), times.end(), from);
    return t != times.end() && *t < to ? *t : -1;
}

} // namespace

int main(int argc, char** argv)
{
    int measured = Default_Transactions;
    bool count_paints = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--paints") == 0)
            count_paints = true;
        else
            measured = std::max(10, std::atoi(argv[i]));
    }
    const int total = Warm_Up + measured;

    Xvfb_Server xvfb;
    QString error;
    if (!xvfb.Start(&error)) {
        std::fprintf(stderr, "screen: Xvfb did not start: %s\n", qPrintable(error));
        return 1;
    }
    const QByteArray display = xvfb.Display().toLocal8Bit();
    qputenv("DISPLAY", display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);

    Form_Harness harness;
    harness.Tell_Boxes("screen");
    harness.Open_Window();
    Form1& form = *harness.form;
    if (!Pump_Until([&] { return form.isVisible() && form.windowHandle() && form.windowHandle()->isExposed(); }, Limit_Ms)) {
        std::fprintf(stderr, "screen: the window was not shown\n");
        return 1;
    }
    Pump_For(200);
    if (!harness.Open_Port()) {
        std::fprintf(stderr, "screen: could not open %s\n", harness.com1->Slave_Path().c_str());
        return 1;
    }
    QWidget* text13 = form.Text13.Widget();
    const QRect watched(text13->mapTo(&form, QPoint(0, 0)), text13->size());
    if (QApplication::focusWidget() == text13)
        std::fprintf(stderr, "screen: Text13 has the focus: its caret would count\n");

    Reading_Instrument inst;
    inst.master = harness.com1->Master_Fd();
    inst.who = "screen";
    inst.write_ns.assign(size_t(total + 1000), 0);
    Cpu_Mark first, second;

    Damage_Watch watch;
    if (!watch.Start(display.constData(), uint32_t(form.winId()), watched)) {
        std::fprintf(stderr, "screen: no DAMAGE extension on %s\n", display.constData());
        return 1;
    }
    pthread_t instrument_thread {};
    auto mark = [&] {
        Cpu_Mark m;
        timespec ts {};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        m.self_ms = double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
        m.helpers_ms = Thread_Cpu_Ms(instrument_thread) + Thread_Cpu_Ms(watch.Native());
        m.server_ms = Scheduled_Cpu_Seconds(xvfb.Pid()) * 1e3;
        return m;
    };
    // CPU from the end of the warm-up to the last reply, which ends the run.
    inst.before_reply = [&](int i) {
        if (i == Warm_Up)
            first = mark();
        if (i == total)
            second = mark();
    };
    inst.after_reply = [&](int i) {
        if (i == total)
            QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(0); },
                                      Qt::QueuedConnection);
    };
    Paint_Times painted;
    text13->installEventFilter(&painted);
    std::vector<int64_t> changed;
    QObject::connect(qobject_cast<QLineEdit*>(text13), &QLineEdit::textChanged, &app,
                     [&] { changed.push_back(Monotonic_Ns()); });
    Paint_Count paints;
    if (count_paints)
        app.installEventFilter(&paints);
    std::thread instrument([&] { inst.Run(); });
    instrument_thread = instrument.native_handle();

    form.Text4.Set_Text(QStringLiteral("10"));
    qobject_cast<QCheckBox*>(form.Check4.Widget())->click();
    // The real event loop, which sleeps in poll as the program's does.
    QTimer::singleShot(Run_Limit_Ms, &app, [] { QCoreApplication::exit(1); });
    const bool done = app.exec() == 0;
    qobject_cast<QCheckBox*>(form.Check4.Widget())->click();
    Pump_For(100);
    inst.stop = true;
    instrument.join();
    if (!done) {
        std::fprintf(stderr, "screen: only %d replies\n", inst.replies.load());
        return 1;
    }

    const std::vector<int64_t> hits = watch.Hits();
    std::vector<int64_t> shown, to_text, to_paint;
    int missed = 0;
    for (int i = Warm_Up; i < total; ++i) {
        const int64_t w = inst.write_ns[size_t(i)];
        const int64_t next = inst.write_ns[size_t(i + 1)];
        const int64_t hit = First_In(hits, w, next);
        if (hit < 0) {
            ++missed;
            continue;
        }
        shown.push_back(hit - w);
        const int64_t text = First_In(changed, w, next);
        const int64_t paint = First_In(painted.times, w, next);
        if (text >= 0 && paint >= 0) {
            to_text.push_back(text - w);
            to_paint.push_back(paint - w);
        }
    }
    if (shown.empty()) {
        std::fprintf(stderr, "screen: no change of Text13 reached the server\n");
        return 1;
    }
    const double n = measured;
    std::printf("the reading on the screen, polling every 10 ms: reply written -> Text13 damaged on the X server\n");
    std::printf("  transactions            %d (after %d warm-up), %d not seen before the next reply\n", measured,
                Warm_Up, missed);
    std::printf("  median                  %.3f ms\n", Percentile_Ms(shown, 0.5));
    std::printf("  p99                     %.3f ms\n", Percentile_Ms(shown, 0.99));
    std::printf("  max                     %.3f ms\n", Percentile_Ms(shown, 1.0));
    if (!to_text.empty())
        std::printf("  of which                Text13's text set: median %.3f ms, p99 %.3f ms; painted: median %.3f ms, p99 %.3f ms\n",
                    Percentile_Ms(to_text, 0.5), Percentile_Ms(to_text, 0.99), Percentile_Ms(to_paint, 0.5),
                    Percentile_Ms(to_paint, 0.99));
    std::printf("  CPU per transaction     window %.3f ms, X server %.3f ms\n",
                ((second.self_ms - first.self_ms) - (second.helpers_ms - first.helpers_ms)) / n,
                (second.server_ms - first.server_ms) / n);
    std::printf("  message boxes           %d\n", harness.boxes_told);
    for (const auto& [name, n] : paints.count)
        std::printf("  paints of %-24s %.2f a transaction\n", qPrintable(name), double(n) / (measured + Warm_Up));
    return 0;
}
