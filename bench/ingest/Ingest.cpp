// Ingest: a continuous byte stream into COM1 with both logs and the 100 ms
// status tick running. A writer thread on the pty master paces the stream at
// a rate R (a slice every millisecond, as a USB adapter with a 1 ms latency
// timer would deliver it). R is kept up when, over the measuring window,
// the writer got all its bytes in and the backlog (written but not yet handed
// to OnComm) did not grow. Prints the highest rate kept up and the CPU share
// at 11,520 bytes/s, the byte rate of a 115200 baud line.

#include "tools/harness/Form_Harness.h"
#include "tools/harness/Measure.h"
#include "tools/harness/Pump.h"
#include "tools/harness/Paced_Writer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sys/ioctl.h>
#include <sys/resource.h>

namespace {

constexpr int64_t Line_115200_Rate = 11520;   // 10 bits a character
constexpr int Warm_Up_Ms = 500;
constexpr int Default_Window_Ms = 3000;
constexpr int Cpu_Window_Ms = 5000;
constexpr int Bisect_Steps = 5;
constexpr int64_t Start_Rate = 11520;
constexpr int64_t Rate_Ceiling = 64 * 1024 * 1024;

struct Trial {
    int64_t rate = 0;
    bool kept_up = false;
    double achieved = 0;        // bytes/s the writer got in during the window
    double consumed = 0;        // bytes/s handed to OnComm during the window
    int64_t backlog_start = 0;
    int64_t backlog_end = 0;
    int64_t stalls = 0;
    double cpu_share = 0;       // of one core, the writer excluded
};

class Bench {
public:
    Bench(Form1& form, int master, int slave) : form_(form), slave_(slave), writer_(master, Paced_Writer::Refused::Keep)
    {
        handler_ = form.MSComm1.OnComm;
        form.MSComm1.OnComm = [this] {
            // Input() returns exactly what is buffered now.
            if (form_.MSComm1.CommEvent() == platform::comm::comEvReceive)
                consumed_ += form_.MSComm1.InBufferCount();
            handler_();
        };
    }
    ~Bench() { form_.MSComm1.OnComm = handler_; }

    Trial Run(int64_t rate, int window_ms)
    {
        Drain();
        Trial t;
        t.rate = rate;
        consumed_ = 0;
        writer_.Start(rate);
        Wait(Warm_Up_Ms);
        const int64_t w0 = writer_.Written(), c0 = consumed_, s0 = writer_.Stalls();
        const int64_t t0 = Monotonic_Ns();
        const double cpu0 = Cpu_Seconds(RUSAGE_SELF);
        Wait(window_ms);
        const int64_t w1 = writer_.Written(), c1 = consumed_, s1 = writer_.Stalls();
        const int64_t t1 = Monotonic_Ns();
        const double cpu1 = Cpu_Seconds(RUSAGE_SELF);
        const double writer_cpu = writer_.Stop();
        const double secs = double(t1 - t0) / 1e9;
        t.achieved = double(w1 - w0) / secs;
        t.consumed = double(c1 - c0) / secs;
        t.backlog_start = w0 - c0;
        t.backlog_end = w1 - c1;
        t.stalls = s1 - s0;
        // The writer thread's share over the whole trial is subtracted in
        // proportion; it is small next to the program's.
        const double trial_secs = double(Warm_Up_Ms + window_ms) / 1000.0;
        t.cpu_share = ((cpu1 - cpu0) - writer_cpu * secs / trial_secs) / secs;
        // Slack: what arrives while one repaint or one cut of the logs holds
        // the event thread (some 30 ms), and never less than a pty's buffer.
        const int64_t slack = std::max<int64_t>(4096, rate * 3 / 100);
        t.kept_up = t.achieved >= 0.98 * double(rate) && t.stalls == 0
            && t.backlog_end <= std::max<int64_t>(t.backlog_start, 0) + slack;
        return t;
    }

private:
    void Wait(int ms)
    {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }

    // Lets the program take everything still queued from the last trial.
    void Drain()
    {
        for (int i = 0; i < 100; ++i) {
            int waiting = 0;
            ::ioctl(slave_, FIONREAD, &waiting);
            Wait(50);
            if (waiting == 0 && form_.MSComm1.InBufferCount() == 0)
                break;
        }
        Wait(200);
    }

    Form1& form_;
    int slave_;
    Paced_Writer writer_;
    std::function<void()> handler_;
    int64_t consumed_ = 0;
};

void Print(const Trial& t)
{
    std::printf("  %9lld B/s  %-8s achieved %10.0f  consumed %10.0f  backlog %8lld -> %-8lld stalls %lld  cpu %5.1f %%\n",
                (long long)t.rate, t.kept_up ? "kept up" : "behind", t.achieved, t.consumed,
                (long long)t.backlog_start, (long long)t.backlog_end, (long long)t.stalls, 100.0 * t.cpu_share);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    Default_To_Offscreen();
    const int window_ms = argc > 1 ? std::max(500, std::atoi(argv[1])) : Default_Window_Ms;

    QApplication app(argc, argv);
    Form_Harness harness;
    harness.Tell_Boxes("ingest", 5);
    if (!harness.Open_Window_And_Port("ingest"))
        return 1;
    Form1& form = *harness.form;
    Pty& line = *harness.com1;

    int rc = 0;
    QTimer::singleShot(0, &app, [&] {
        Bench bench(form, line.Master_Fd(), line.Slave_Fd());
        std::printf("ingest: stream into COM1, logs and status tick running, window %d ms per rate\n", window_ms);
        const Trial at_line = bench.Run(Line_115200_Rate, Cpu_Window_Ms);
        Print(at_line);

        // Double until a rate is not kept up, then bisect between the two.
        int64_t good = 0, bad = 0;
        for (int64_t r = Start_Rate; r <= Rate_Ceiling; r *= 2) {
            const Trial t = bench.Run(r, window_ms);
            Print(t);
            if (!t.kept_up) {
                bad = r;
                break;
            }
            good = r;
        }
        for (int i = 0; bad != 0 && i < Bisect_Steps; ++i) {
            const int64_t mid = (good + bad) / 2;
            const Trial t = bench.Run(mid, window_ms);
            Print(t);
            (t.kept_up ? good : bad) = mid;
        }
        std::printf("highest rate kept up        %lld bytes/s%s\n", (long long)good,
                    bad == 0 ? " (the ceiling of the search)" : "");
        std::printf("cpu at %lld bytes/s         %.1f %% of one core (writer thread excluded)\n",
                    (long long)Line_115200_Rate, 100.0 * at_line.cpu_share);
        std::printf("message boxes               %d\n", harness.boxes_told);
        app.exit(rc);
    });
    rc = app.exec();
    return rc;
}
