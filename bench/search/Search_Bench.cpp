// The search for the instrument on the demo instrument's pty: the time each
// silent address costs beside the line's own minimum at 9600 and 115200
// baud, the time to find a unit at 200/19200/even with the dialog's
// defaults, and the search's own CPU per probe. Prints figures; asserts
// nothing.
// Usage: kelmora-bench-search [--quick] (fewer silent addresses)

#include "find/Search_Run.h"
#include "platform/comm/DeviceMap.h"
#include "tools/harness/Measure.h"
#include "tools/harness/Pump.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <sys/resource.h>

namespace {

constexpr int Run_Limit_Ms = 15 * 60 * 1000;

struct Sim {
    explicit Sim(const QStringList& args)
    {
        proc.start(QStringLiteral(KELMORA_SIM_PATH), args);
        proc.waitForStarted(Limit_Ms);
        Pump_Until([&] { return proc.canReadLine() || proc.state() == QProcess::NotRunning; }, Limit_Ms);
        if (proc.canReadLine())
            device = QString::fromLocal8Bit(proc.readLine()).trimmed();
    }
    ~Sim()
    {
        proc.terminate();
        if (!proc.waitForFinished(Limit_Ms))
            proc.kill();
        proc.waitForFinished(Limit_Ms);
    }
    QProcess proc;
    QString device;
};

struct Outcome {
    double seconds = 0;
    double cpu_seconds = 0;
    int64_t probes = 0;
    std::vector<find::Find> finds;
    bool failed = false;
};

Outcome Run(const QString& device, const find::Plan& plan)
{
    platform::comm::Set_Command_Line_Device(1, device);
    find::Comm_Line line(1);
    find::Search_Run run(line, plan);
    Outcome o;
    bool finished = false;
    // A real event loop, so that the process sleeps between events as the
    // window's does and the CPU is the search's own.
    QEventLoop loop;
    run.Found = [&](const find::Find& f) { o.finds.push_back(f); };
    run.Finished = [&] {
        finished = true;
        loop.quit();
    };
    QTimer::singleShot(Run_Limit_Ms, &loop, &QEventLoop::quit);
    const double cpu0 = Cpu_Seconds(RUSAGE_SELF);
    const int64_t t0 = Monotonic_Ns();
    run.Start();
    if (!finished)
        loop.exec();
    o.seconds = double(Monotonic_Ns() - t0) / 1e9;
    o.cpu_seconds = Cpu_Seconds(RUSAGE_SELF) - cpu0;
    o.probes = run.State().Probes_Done();
    o.failed = run.Failure().has_value() || !finished;
    return o;
}

void Silent(const QString& device, int32_t baud, int first, int64_t latency_ns)
{
    find::Plan plan;
    plan.bauds = { baud };
    plan.first_address = first;
    plan.latency_ns = latency_ns;
    const Outcome o = Run(device, plan);
    if (o.failed || o.probes == 0) {
        std::printf("  %6d baud: the search did not run\n", baud);
        return;
    }
    const double per_ms = o.seconds * 1e3 / double(o.probes);
    const double line_ms = double(find::Line_Minimum_Ns(plan, { baud, 'n', 1 })) / 1e6;
    std::printf("  %6d baud, allowance %2lld ms: %.2f ms per silent address (line minimum %.2f ms, wait %.2f ms, "
                "%lld addresses), CPU %.1f us per probe\n",
                baud, static_cast<long long>(latency_ns / 1'000'000), per_ms, line_ms,
                double(find::Wait_Ns(plan, { baud, 'n', 1 })) / 1e6, static_cast<long long>(o.probes),
                o.cpu_seconds * 1e6 / double(o.probes));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const int first_silent = quick ? 200 : 8;   // unit 3 is not among them

    {
        Sim sim({ QStringLiteral("--unit"), QStringLiteral("3") });
        if (sim.device.isEmpty()) {
            std::fprintf(stderr, "kelmora-bench-search: kelmora-sim gave no device\n");
            return 1;
        }
        std::printf("Silent addresses on a pty (the unit is at 3, addresses %d..247 tried):\n", first_silent);
        for (int32_t baud : { 9600, 115200 }) {
            Silent(sim.device, baud, first_silent, find::Default_Latency_Ns);
            Silent(sim.device, baud, first_silent, 0);
        }
    }

    {
        Sim sim({ QStringLiteral("--unit"), QStringLiteral("200"), QStringLiteral("--baud"), QStringLiteral("19200"),
                  QStringLiteral("--parity"), QStringLiteral("even"), QStringLiteral("--value"), QStringLiteral("12.5") });
        if (sim.device.isEmpty())
            return 1;
        // The dialog's defaults on a window at 9600,n,8,1: every rate, no
        // parity then even, one stop bit, addresses 1..247, stop at the first.
        find::Plan plan;
        plan.parities = { 'n', 'e' };
        const Outcome o = Run(sim.device, plan);
        std::printf("Finding the unit at 200/19200/even with the defaults: %.2f s, %lld probes, CPU %.1f us per probe",
                    o.seconds, static_cast<long long>(o.probes), o.cpu_seconds * 1e6 / double(std::max<int64_t>(o.probes, 1)));
        for (const find::Find& f : o.finds)
            if (find::Is_Find(f.verdict))
                std::printf("; found at %d, %s", f.address, qPrintable(find::Settings_Text(f.line)));
        int hints = 0;
        for (const find::Find& f : o.finds)
            hints += find::Is_Find(f.verdict) ? 0 : 1;
        std::printf("; %d hints before\n", hints);
        std::printf("  (a pty shows even parity as none, so the unit answers the first of n and e at its rate)\n");
    }
    platform::comm::Set_Command_Line_Device(1, {});
    return 0;
}
