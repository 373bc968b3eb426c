// How closely automatic sending keeps its interval, seen from the line.
// Opens the real window on a pseudo-terminal, ticks the auto-send box and
// timestamps each frame on the master side from a reader thread.
//
//   kelmora-bench-cadence [periods_at_10ms [periods_at_100ms]]
//
// Prints figures only; it asserts nothing.
#include "tools/harness/Form_Harness.h"
#include "tools/harness/Measure.h"
#include "tools/harness/Pump.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCheckBox>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A reader thread stamps the arrival of frames on the pseudo-terminal's master side and queues a
// call to the window's thread for each read that starts one. That call gathers the current phase's
// frames and, once there are enough, writes the next interval into the field or, after the last
// phase, ends the event loop. The reader must exist before the loop starts, since the queued calls
// use it, and is joined before the phases are reported. Stamps and phase starts come from the same
// clock, so they can be compared directly.
constexpr int Frame_Size = 8;
// Periods dropped at the start of each phase: the first one after a change
// of the field may still belong to the old interval.
constexpr int Warm_Up = 5;

double Now_Ms() { return double(Monotonic_Ns()) / 1e6; }

// Timestamps the first byte of every frame the program writes.
class Line_Reader {
public:
    Line_Reader(int fd, QObject* notify, std::function<void()> on_frame)
        : fd_(fd), notify_(notify), on_frame_(std::move(on_frame)), thread_([this] { Run(); }) { }
    // The join waits for Run to see the flag, which the 50 ms poll timeout bounds even when the
    // line is silent.
    ~Line_Reader()
    {
        stop_ = true;
        thread_.join();
    }
    std::vector<double> Frames()
    {
        std::lock_guard lock(mutex_);
        return frames_;
    }

private:
    void Run()
    {
        char buf[512];
        long long bytes = 0;
        while (!stop_) {
            pollfd p { fd_, POLLIN, 0 };
            if (poll(&p, 1, 50) <= 0)
                continue;
            const double at = Now_Ms();
            const ssize_t n = read(fd_, buf, sizeof buf);
            if (n <= 0)
                continue;
            int started = 0;
            // The byte count carries over between reads, so a frame split across two is counted
            // once, at its first byte. With 6 bytes already seen, a read of 12 covers offsets 6 to
            // 17 and starts two frames, at 8 and 16; both get the same timestamp.
            for (ssize_t i = 0; i < n; ++i, ++bytes)
                started += bytes % Frame_Size == 0;
            if (started == 0)
                continue;
            {
                std::lock_guard lock(mutex_);
                for (int i = 0; i < started; ++i)
                    frames_.push_back(at);
            }
            // Queued, so the callback runs in the thread of notify_ and not in this one; the lock
            // is already released when it is posted.
            QMetaObject::invokeMethod(notify_, on_frame_, Qt::QueuedConnection);
        }
    }

    int fd_;
    QObject* notify_;
    std::function<void()> on_frame_;
    std::atomic<bool> stop_ { false };
    std::mutex mutex_;
    std::vector<double> frames_;
    // Declared last because members are initialised in this order: Run starts at once and uses the
    // flag, the mutex and the vector.
    std::thread thread_;
};

struct Phase {
    int interval_ms;
    int periods;
    double from_ms = 0;    // frames stamped after this belong to the phase
    std::vector<double> frames;
};

// Takes a copy because it sorts. For five values and q = 0.5 the rank is ceil(2.5) = 3, so the
// third smallest is returned.
double Quantile(std::vector<double> v, double q)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    // Nearest rank.
    const std::size_t rank = std::max<std::size_t>(1, std::size_t(std::ceil(q * double(v.size()))));
    return v[std::min(rank, v.size()) - 1];
}

void Report(const Phase& ph)
{
    std::vector<double> dev;
    double sum = 0;
    // Each period needs the frame before it, so the first one measured runs from frame 5 to frame
    // 6. With 306 frames that gives 300 periods.
    for (std::size_t i = Warm_Up + 1; i < ph.frames.size(); ++i) {
        const double period = ph.frames[i] - ph.frames[i - 1];
        sum += period;
        dev.push_back(std::fabs(period - ph.interval_ms));
    }
    const double mean = dev.empty() ? NAN : sum / double(dev.size());
    std::printf("interval %4d ms: frames %4zu (warm-up %d dropped)  mean period %8.3f ms  |period-interval| median %6.3f ms  p99 %6.3f ms  max %7.3f ms\n",
                ph.interval_ms, dev.size() + 1, Warm_Up, mean, Quantile(dev, 0.5), Quantile(dev, 0.99),
                dev.empty() ? NAN : *std::max_element(dev.begin(), dev.end()));
}

int Count_Arg(int argc, char** argv, int i, int fallback)
{
    if (argc <= i)
        return fallback;
    const int v = std::atoi(argv[i]);
    // Zero, negative and non-numeric arguments all end up as the fallback.
    return v > 0 ? v : fallback;
}

} // namespace

int main(int argc, char** argv)
{
    Default_To_Offscreen();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Kelmora");

    std::vector<Phase> phases = { { 10, Count_Arg(argc, argv, 1, 300), 0, {} }, { 100, Count_Arg(argc, argv, 2, 60), 0, {} } };

    Form_Harness harness;
    harness.on_box = [](const platform::toolkit::Msg_Request& r) {
        std::fprintf(stderr, "box: %s\n", r.text.toUtf8().constData());
    };

    int rc = 0;
    {
        if (!harness.Open_Window_And_Port("cadence"))
            return 1;
        Form1& form = *harness.form;
        Pty& line = *harness.com1;
        std::printf("event dispatcher: %s\n", QAbstractEventDispatcher::instance()->metaObject()->className());

        std::size_t current = 0;
        phases[0].from_ms = Now_Ms();
        form.Text4.Set_Text(QString::number(phases[0].interval_ms));
        form.Check4.Widget()->click();

        std::unique_ptr<Line_Reader> reader;
        auto on_frame = [&] {
            if (current >= phases.size())
                return;
            Phase& ph = phases[current];
            // Rebuilt from the reader's whole history each time, so several frames behind one call
            // are not lost.
            ph.frames.clear();
            for (double t : reader->Frames())
                if (t > ph.from_ms)
                    ph.frames.push_back(t);
            if (int(ph.frames.size()) < Warm_Up + ph.periods + 1)
                return;
            if (++current < phases.size()) {
                phases[current].from_ms = Now_Ms();
                form.Text4.Set_Text(QString::number(phases[current].interval_ms));
            } else {
                form.Check4.Widget()->click();
                app.quit();
            }
        };
        reader = std::make_unique<Line_Reader>(line.Master_Fd(), &form, on_frame);

        // With the defaults this is 10000 + 9180 + 19800 = 38980 ms. On a timeout the report still
        // prints what was gathered, but the exit code is 1.
        double budget_ms = 10'000;
        for (const auto& ph : phases)
            budget_ms += 3.0 * ph.interval_ms * (ph.periods + Warm_Up + 1);
        QTimer::singleShot(int(budget_ms), &app, [&] {
            std::fprintf(stderr, "gave up waiting for frames\n");
            rc = 1;
            app.quit();
        });
        app.exec();
        reader.reset();
        for (const auto& ph : phases)
            Report(ph);
        harness.Close_Window();
    }
    return rc;
}
