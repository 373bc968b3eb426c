// CPU cost of the readings (the record file, the byte orders, the trend)
// while the window polls every 10 ms: a real Form1 on the offscreen platform,
// an instrument thread on the pseudo-terminal answering each request at once.
// Phases without and with the readings alternate, so drift in the machine
// falls on both; the figures are the process's CPU time (the window's
// thread, the instrument, Qt's threads and the record's writer process) per
// second of polling.
// Under callgrind each phase is a dump of its own ("phase N with"), so the
// instructions per transaction of each kind can be read off the dumps.
// Usage: kelmora-bench-readings [SECONDS_PER_PHASE [PAIRS_OF_PHASES [with|without|both [WARM_UP_SECONDS]]]]
// with or without runs only phases of that kind, for a profiler's whole run.
// A warm-up with the readings on first (120 s: the trend's whole span) gives
// the figures of a long session, the trend full.
#include "tools/harness/Form_Harness.h"
#include "tools/harness/Measure.h"
#include "tools/harness/Pump.h"
#include "tools/harness/Reading_Instrument.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QTemporaryDir>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(s) ((void)(s))
#endif

#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int Default_Phases = 4;   // without, with, without, with
constexpr int Default_Seconds = 5;

} // namespace

int main(int argc, char** argv)
{
    Default_To_Offscreen();
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : Default_Seconds;
    // Always an even count: as many phases with as without.
    const int phases = argc > 2 ? std::max(1, std::atoi(argv[2])) * 2 : Default_Phases;
    const QByteArray only = argc > 3 && QByteArray(argv[3]) != "both" ? QByteArray(argv[3]) : QByteArray();
    const int warm_up_s = argc > 4 ? std::max(0, std::atoi(argv[4])) : 0;
    QApplication app(argc, argv);
    Form_Harness harness;
    harness.Tell_Boxes("readings");
    if (!harness.Open_Window_And_Port("readings"))
        return 1;
    Form1& form = *harness.form;
    Reading_Instrument inst;
    inst.master = harness.com1->Master_Fd();
    inst.who = "readings";
    std::thread instrument([&] {
        pthread_setname_np(pthread_self(), "instrument");
        inst.Run();
    });
    QTemporaryDir dir;
    const QString record = dir.filePath(QStringLiteral("bench.csv"));

    form.Text4.Set_Text(QStringLiteral("10"));
    form.Check4.Widget()->click();
    form.Timer3_Timer();
    Pump_For(1000);   // the library loaded, the timers settled
    if (warm_up_s > 0) {
        form.readings->Reattach();
        Wait_In_Loop(warm_up_s * 1000);
        std::printf("warmed up for %d s: %zu points in the trend\n", warm_up_s, form.readings->Trend().Points().size());
    }

    double cpu_per_s[2] = { 0, 0 };
    // Each phase with against the phase without just before it: the
    // machine's drift falls on both, and the median of the pairs shrugs
    // off a pair that something else disturbed.
    std::vector<double> pair_differences;
    double last_without = 0;
    int64_t rows = 0;
    for (int phase = 0; phase < phases; ++phase) {
        const bool with = only.isEmpty() ? phase % 2 == 1 : only == "with";
        if (with) {
            form.readings->Start_Record(QFile::encodeName(record));
            form.readings->Reattach();
        } else {
            form.readings->Detach();
        }
        const int64_t r0 = inst.replies;
        const auto threads0 = Thread_Cpu_Seconds(getpid());
        // The record's writer is a process of its own: its time counts too.
        const int writer = with ? form.readings->Recording().Writer_Process() : -1;
        const double w0 = writer > 0 ? Scheduled_Cpu_Seconds(writer) : 0;
        const double c0 = Cpu_Seconds(RUSAGE_SELF);
        const int64_t t0 = Monotonic_Ns();
        CALLGRIND_ZERO_STATS;
        // The event loop as the program runs it: asleep until something is due.
        Wait_In_Loop(seconds * 1000);
        const QByteArray dump = QStringLiteral("phase %1 %2").arg(phase + 1).arg(with ? "with" : "without").toLatin1();
        CALLGRIND_DUMP_STATS_AT(dump.constData());
        const double writer_cpu = writer > 0 ? Scheduled_Cpu_Seconds(writer) - w0 : 0;
        const double cpu = Cpu_Seconds(RUSAGE_SELF) - c0 + writer_cpu;
        const double wall = double(Monotonic_Ns() - t0) / 1e9;
        cpu_per_s[with] += cpu / wall / (phases / 2);
        if (!with)
            last_without = cpu / wall;
        else if (last_without > 0)
            pair_differences.push_back(cpu / wall / last_without - 1);
        std::printf("phase %d %-8s %6lld transactions  CPU %.1f ms per second:", phase + 1,
                    with ? "with" : "without", (long long)(inst.replies.load() - r0), cpu / wall * 1000);
        // Where it went: the window's thread, the record's writer, the instrument, Qt's own.
        auto threads0_left = threads0;
        for (const auto& [name, s] : Thread_Cpu_Seconds(getpid())) {
            const double before = threads0_left.count(name) ? threads0_left[name] : 0;
            std::printf(" %s %.1f", name.c_str(), (s - before) / wall * 1000);
        }
        if (writer > 0)
            std::printf(" writer-process %.1f", writer_cpu / wall * 1000);
        std::printf("\n");
        if (with) {
            rows += form.readings->Recording().Rows();
            form.readings->Recording().Stop();
        }
    }
    form.Check4.Widget()->click();
    inst.stop = true;
    instrument.join();
    std::printf("polling every 10 ms, %d s per phase, %lld rows recorded\n", seconds, (long long)rows);
    std::printf("CPU without the readings: %.1f ms per second\n", cpu_per_s[0] * 1000);
    std::printf("CPU with record and trend: %.1f ms per second\n", cpu_per_s[1] * 1000);
    std::printf("difference: %+.1f %%\n", (cpu_per_s[1] / cpu_per_s[0] - 1) * 100);
    if (!pair_differences.empty())
        std::printf("median of %zu pairs' differences: %+.1f %%\n", pair_differences.size(),
                    Median(pair_differences) * 100);
    return harness.boxes_told == 0 ? 0 : 1;
}
