// What polling every 10 ms costs the window per transaction, counted rather
// than timed: the logs' refreshes, paints, timers, posted events and the
// event loop's wake-ups, over a fixed number of transactions. A real Form1
// (offscreen unless QT_QPA_PLATFORM says otherwise) with 自动发送 at 10 ms; the
// instrument is a thread on the master side of its pty answering each
// request at once.
//
// Under valgrind the measured transactions, and only they, are collected:
//   valgrind --tool=callgrind --collect-atstart=no bin/kelmora-bench-refresh [TRANSACTIONS]
// gives instructions over exactly those transactions (callgrind's "Collected"
// total), whatever else the machine runs. Under valgrind the program runs
// slower than the 10 ms timer, so the refreshes per transaction it prints
// there are not those of a native run: take both.
//
// Prints figures only; it asserts nothing.
#include "tools/harness/Form_Harness.h"
#include "tools/harness/Measure.h"
#include "tools/harness/Pump.h"
#include "tools/harness/Reading_Instrument.h"
#include "platform/toolkit/Log_View.h"
#include "platform/toolkit/log_view/View_Metrics.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCheckBox>
#include <QTimer>

// Without valgrind's headers the bench still counts, it only cannot tell
// callgrind where to collect.
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#define RUNNING_ON_VALGRIND 0
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int Default_Transactions = 300;
constexpr int Warm_Up = 30;   // the first conversion loads Tindral
constexpr int Stall_Limit_Ms = 600'000;

// Counts what the event loop delivers, by kind.
class Event_Counter : public QObject {
public:
    long timers = 0, posted_calls = 0, update_requests = 0, paints = 0, other = 0;
    bool by_widget = false;
    std::map<std::string, long> painted;   // "class name" -> paints, while by_widget
    std::map<int, long> others;            // event type -> count, while by_widget
    std::map<std::string, long> activated; // socket activations by receiver, while by_widget

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::Timer: ++timers; break;
        case QEvent::MetaCall: ++posted_calls; break;
        case QEvent::UpdateRequest: ++update_requests; break;
        case QEvent::Paint:
            ++paints;
            if (by_widget)
                ++painted[std::string(o->metaObject()->className()) + " " + o->objectName().toStdString()];
            break;
        default:
            ++other;
            if (by_widget)
                ++others[int(e->type())];
            if (by_widget && e->type() == QEvent::SockAct)
                ++activated[std::string(o->metaObject()->className()) + " " + (o->parent() ? o->parent()->metaObject()->className() : "-")];
            break;
        }
        return QObject::eventFilter(o, e);
    }
};

struct Counts {
    long timers, posted_calls, update_requests, paints, other, wakes;
    int text1_refreshes, text3_refreshes;
};

} // namespace

int main(int argc, char** argv)
{
    Default_To_Offscreen();
    const int measured = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : Default_Transactions;
    const int total = Warm_Up + measured;
    QApplication app(argc, argv);
    QApplication::setApplicationName("Kelmora");

    Form_Harness harness;
    harness.Tell_Boxes("refresh");
    harness.Open_Window();
    Form1& form = *harness.form;
    Reading_Instrument inst;
    inst.master = harness.com1->Master_Fd();
    inst.who = "refresh";
    if (!harness.Open_Port()) {
        std::fprintf(stderr, "refresh: could not open %s\n", harness.com1->Slave_Path().c_str());
        return 1;
    }
    auto* text1 = qobject_cast<platform::toolkit::Log_View*>(form.Text1.Widget());
    auto* text3 = qobject_cast<platform::toolkit::Log_View*>(form.Text3.Widget());
    if (!text1 || !text3) {
        std::fprintf(stderr, "refresh: the logs are not log views\n");
        return 1;
    }

    Event_Counter counter;
    app.installEventFilter(&counter);
    long wakes = 0;
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, &app, [&] { ++wakes; });
    auto snapshot = [&] {
        return Counts { counter.timers, counter.posted_calls, counter.update_requests, counter.paints, counter.other,
                        wakes, text1->Refresh_Count(), text3->Refresh_Count() };
    };

    Counts from {}, to {};
    int64_t from_ns = 0, to_ns = 0;
    int seen = 0, measured_from = 0, measured_to = 0;
    // Checked after each handler: no timer of the bench's own among the counts.
    auto handler = form.MSComm1.OnComm;
    form.MSComm1.OnComm = [&] {
        handler();
        const int replies = inst.replies.load(std::memory_order_acquire);
        if (replies == seen)
            return;
        seen = replies;
        // Replies may be counted two at a time when the loop is late.
        if (from_ns == 0 && seen >= Warm_Up) {
            measured_from = seen;
            from = snapshot();
            from_ns = Monotonic_Ns();
            counter.by_widget = true;
            CALLGRIND_TOGGLE_COLLECT;
        } else if (from_ns != 0 && to_ns == 0 && seen >= total) {
            measured_to = seen;
            CALLGRIND_TOGGLE_COLLECT;
            counter.by_widget = false;
            to_ns = Monotonic_Ns();
            to = snapshot();
            form.Check4.Widget()->click();
            app.exit(0);
        }
    };

    std::thread instrument([&] { inst.Run(); });
    QTimer::singleShot(Stall_Limit_Ms, &app, [&] {
        std::fprintf(stderr, "refresh: %d of %d replies after %d s\n", seen, total, Stall_Limit_Ms / 1000);
        app.exit(1);
    });
    form.Text4.Set_Text(QStringLiteral("10"));
    form.Check4.Widget()->click();
    const int rc = app.exec();
    inst.stop = true;
    instrument.join();
    form.MSComm1.OnComm = handler;
    if (rc != 0)
        return rc;

    const double n = double(to_ns > 0 ? measured_to - measured_from : 1);
    const double secs = double(to_ns - from_ns) / 1e9;
    std::printf("polling at 10 ms, %d transactions after %d warm-up, %s, logs' cap while busy %d ms\n",
                measured_to - measured_from, measured_from, RUNNING_ON_VALGRIND ? "under valgrind" : "native", platform::toolkit::log_view::Busy_Frame_Ms);
    std::printf("  transactions a second     %.1f\n", secs > 0 ? n / secs : 0.0);
    std::printf("  per transaction: hex log refreshes %.3f, decimal log refreshes %.3f\n",
                (to.text1_refreshes - from.text1_refreshes) / n, (to.text3_refreshes - from.text3_refreshes) / n);
    std::printf("  per transaction: paints %.2f, update requests %.2f, timers %.2f, posted calls %.2f, "
                "other events %.2f, wake-ups %.2f\n",
                (to.paints - from.paints) / n, (to.update_requests - from.update_requests) / n,
                (to.timers - from.timers) / n, (to.posted_calls - from.posted_calls) / n, (to.other - from.other) / n,
                (to.wakes - from.wakes) / n);
    std::vector<std::pair<long, std::string>> painted;
    for (const auto& [who, count] : counter.painted)
        painted.push_back({ count, who });
    std::sort(painted.rbegin(), painted.rend());
    std::printf("  paints per transaction by widget (class, name):");
    for (size_t i = 0; i < painted.size() && i < 12; ++i)
        std::printf("%s %s %.2f", i ? "," : "", painted[i].second.c_str(), double(painted[i].first) / n);
    std::vector<std::pair<long, int>> others;
    for (const auto& [type, count] : counter.others)
        others.push_back({ count, type });
    std::sort(others.rbegin(), others.rend());
    std::printf("\n  other events per transaction by QEvent type:");
    for (size_t i = 0; i < others.size() && i < 10; ++i)
        std::printf("%s %d %.2f", i ? "," : "", others[i].second, double(others[i].first) / n);
    std::printf("\n  socket activations per transaction by notifier (class, owner):");
    bool first = true;
    for (const auto& [who, count] : counter.activated) {
        std::printf("%s %s %.2f", first ? "" : ",", who.c_str(), double(count) / n);
        first = false;
    }
    std::printf("\n  message boxes %d\n", harness.boxes_told);
    return 0;
}
