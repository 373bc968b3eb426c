// kelmora-soak: runs the window against the demo instrument for a long while
// with automatic sending every 10 ms and the status tick running, and
// reports whether anything was lost or grew: requests sent and seen, bytes
// sent and received, message boxes, resident memory.

#include "tools/harness/Form_Harness.h"
#include "tools/harness/Measure.h"
#include "tools/harness/Pump.h"

#include <QApplication>
#include <QCheckBox>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <cstdio>
#include <map>

#ifndef KELMORA_SIM_PATH
#define KELMORA_SIM_PATH ""
#endif

namespace {

// A Modbus RTU read request: unit, function, two bytes of address, two of count and two of CRC.
constexpr int Request_Size = 8;
constexpr int Sim_Start_Limit_Ms = 10000;
// Time for the last replies to arrive after sending is switched off.
constexpr int Drain_Ms = 500;
constexpr int Progress_Ms = 60000;
const QString Send_Interval = QStringLiteral("10");

// A path given by the user is taken unchecked; if it cannot be started, main notices that no
// device line came.
QString Find_Sim(const QString& given)
{
    if (!given.isEmpty())
        return given;
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/kelmora-sim");
    if (QFileInfo(beside).isExecutable())
        return beside;
    return QString::fromUtf8(KELMORA_SIM_PATH);
}

// What the instrument logs with --verbose: one line per read on each side,
// "request: 03 03 ..." for what Kelmora sent, "reply: ..." for its answers.
struct Sim_Log {
    long long request_bytes = 0;
    long long reply_bytes = 0;
    long long reply_lines = 0;
    // These bytes are also in request_bytes or reply_bytes, because the bridge logs a chunk before
    // it tries to write it on.
    long long dropped = 0;
    long long modbus_errors = 0;
    QByteArray partial;

    // A chunk may end in the middle of a line. After "request: 03 0" nothing is counted; the tail
    // waits in partial until "3\n" completes it.
    void Feed(const QByteArray& chunk)
    {
        partial += chunk;
        int nl;
        while ((nl = partial.indexOf('\n')) >= 0) {
            Line(partial.left(nl).trimmed());
            partial.remove(0, nl + 1);
        }
    }

    void Line(const QByteArray& line)
    {
        const int colon = line.indexOf(':');
        if (colon < 0)
            return;
        const QByteArray what = line.left(colon);
        const QByteArray rest = line.mid(colon + 1).trimmed();
        // Tested before the prefix, because these lines start with "request" or "reply" too:
        // "reply: 9 bytes dropped" would otherwise count as three reply bytes.
        if (rest.endsWith("bytes dropped")) {
            dropped += rest.split(' ').value(0).toLongLong();
            return;
        }
        if (what == "modbus") {
            ++modbus_errors;
            return;
        }
        // One byte per space-separated group, so "03 03 00 10" gives 4. Splitting an empty array
        // still yields one element, hence the separate zero.
        const long long n = rest.isEmpty() ? 0 : rest.split(' ').size();
        if (what == "request")
            request_bytes += n;
        else if (what == "reply") {
            reply_bytes += n;
            ++reply_lines;
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    // Has to precede QApplication, whose constructor picks the platform plugin.
    Default_To_Offscreen();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kelmora-soak"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Runs Kelmora offscreen against kelmora-sim with automatic sending every 10 ms and reports losses and memory.");
    parser.addHelpOption();
    parser.addOptions({
        { "minutes", "How long to run (default 10).", "M", "10" },
        { "sim", "The kelmora-sim to start (default: the one beside this program, else the one it was built with).",
          "PATH" },
    });
    parser.process(app);
    bool ok = false;
    const double minutes = parser.value("minutes").toDouble(&ok);
    if (!ok || minutes <= 0) {
        std::fprintf(stderr, "kelmora-soak: --minutes needs a positive number\n");
        return 2;
    }
    const QString sim_path = Find_Sim(parser.value("sim"));

    QProcess sim;
    Sim_Log log;
    sim.setProgram(sim_path);
    // Without --verbose the instrument logs no requests or replies, and its side of the report
    // would stay at zero.
    sim.setArguments({ QStringLiteral("--verbose") });
    QObject::connect(&sim, &QProcess::readyReadStandardError, &app, [&] { log.Feed(sim.readAllStandardError()); });
    sim.start();
    QElapsedTimer started;
    started.start();
    // Ends on a complete line, on the instrument's exit or after 10 s. The last two leave device
    // empty unless a line came just then.
    while (!sim.canReadLine() && sim.state() != QProcess::NotRunning && started.elapsed() < Sim_Start_Limit_Ms)
        sim.waitForReadyRead(100);
    const QString device = QString::fromLocal8Bit(sim.readLine()).trimmed();
    if (device.isEmpty()) {
        std::fprintf(stderr, "kelmora-soak: %s gave no device (%s)\n", qPrintable(sim_path), qPrintable(sim.errorString()));
        return 1;
    }
    // One count per distinct text, so a box that keeps coming back does not add to the memory
    // being measured.
    std::map<QString, long long> boxes;
    Form_Harness harness;
    harness.record_boxes = false;
    harness.on_box = [&](const platform::toolkit::Msg_Request& r) { ++boxes[r.text]; };
    harness.Open_Window_On(device.toStdString());
    Form1& form = *harness.form;
    if (!harness.Open_Port()) {
        std::fprintf(stderr, "kelmora-soak: could not open %s\n", qPrintable(device));
        return 1;
    }

    // fasong_num stops at 32767, so the sends are counted here.
    long long sends = 0;
    QElapsedTimer since_first_send;
    qint64 last_send_ms = 0;
    // The form's own handler is kept and called from the wrapper, so the form behaves as usual
    // while its ticks are counted.
    const auto tick = form.Timer3.Tick;
    form.Timer3.Tick = [&] {
        // The clock starts at the first tick, so time spent before sending began does not lower
        // the rate.
        if (sends++ == 0)
            since_first_send.start();
        last_send_ms = since_first_send.elapsed();
        tick();
    };
    long long received = 0;
    // The count is taken before the form's handler runs, since reading the input would lower it.
    const auto on_comm = form.MSComm1.OnComm;
    form.MSComm1.OnComm = [&] {
        // Input() returns exactly what is buffered now.
        if (form.MSComm1.CommEvent() == platform::comm::comEvReceive)
            received += form.MSComm1.InBufferCount();
        on_comm();
    };

    // The interval is in place before the click that switches sending on.
    form.Text4.Set_Text(Send_Interval);
    static_cast<QCheckBox*>(form.Check4.Widget())->click();
    if (!form.Timer3.Enabled()) {
        std::fprintf(stderr, "kelmora-soak: automatic sending did not start\n");
        return 1;
    }

    // Taken with the window, the port and the sending already up, so start-up allocations do not
    // count as growth.
    const long rss_start = Status_Kb("VmRSS");
    const long long run_ms = static_cast<long long>(minutes * 60000.0);
    std::printf("kelmora-soak: %s, sending every %s ms for %.1f min, sim %s\n", qPrintable(device),
                qPrintable(Send_Interval), minutes, qPrintable(sim_path));
    std::printf("  at start: resident %ld KiB\n", rss_start);
    std::fflush(stdout);

    QElapsedTimer clock;
    clock.start();
    QTimer progress;
    QObject::connect(&progress, &QTimer::timeout, &app, [&] {
        std::printf("  %5.1f min: sends %lld, requests seen %lld, reply bytes %lld, received %lld, resident %ld KiB\n",
                    double(clock.elapsed()) / 60000.0, sends, log.request_bytes / Request_Size, log.reply_bytes,
                    received, Status_Kb("VmRSS"));
        std::fflush(stdout);
    });
    progress.start(Progress_Ms);
    // Runs the event loop, which the form's timers, the port and the instrument's log all depend
    // on.
    Wait_In_Loop(int(run_ms));
    progress.stop();

    // The second click switches sending off again. ran_s below includes the drain, so a 10 minute
    // run reports a little over 600 s.
    static_cast<QCheckBox*>(form.Check4.Widget())->click();
    Wait_In_Loop(Drain_Ms);
    const double ran_s = double(clock.elapsed()) / 1000.0;
    const long rss_end = Status_Kb("VmRSS");
    const long rss_peak = Status_Kb("VmHWM");
    // Read while the window is still as the run left it, before the shutdown below.
    const QString last_reading = form.Text13.Text();
    const int16_t counter = form.fasong_num;
    form.Command19_Click();
    // Sends SIGTERM, which kelmora-sim turns into an orderly exit with code 0. Its "signal 15,
    // stopping" line has a prefix that Line does not count.
    sim.terminate();
    sim.waitForFinished(5000);
    // Picks up log output still in the pipe, or the last lines would be missing from the totals.
    log.Feed(sim.readAllStandardError());
    // The wrappers refer to locals declared after harness, which are destroyed before it, so the
    // form gets its own handlers back.
    form.Timer3.Tick = tick;
    form.MSComm1.OnComm = on_comm;

    long long box_total = 0;
    for (const auto& [text, n] : boxes)
        box_total += n;
    std::printf("kelmora-soak: ran %.0f s\n", ran_s);
    // Counts intervals, not sends: 1001 sends with the last at 10000 ms make 100.0 per second. A
    // single send has no interval and shows 0.0.
    const double send_rate = last_send_ms > 0 ? double(sends - 1) * 1000.0 / double(last_send_ms) : 0.0;
    std::printf("  requests sent (counted)     %lld (%.1f per second after the first; fasong_num shows %d)\n", sends,
                send_rate, int(counter));
    // A remainder means a frame was cut or altered in length: 1604 bytes are 200 requests and 4
    // bytes over.
    std::printf("  requests the instrument saw %lld (%lld bytes%s)\n", log.request_bytes / Request_Size,
                log.request_bytes, log.request_bytes % Request_Size ? ", not a whole number of frames" : "");
    std::printf("  reply bytes it sent         %lld in %lld writes\n", log.reply_bytes, log.reply_lines);
    // A positive difference is bytes the instrument wrote that were never counted on arrival.
    std::printf("  bytes Kelmora received      %lld (difference %lld)\n", received, log.reply_bytes - received);
    std::printf("  bytes the bridge dropped    %lld\n", log.dropped);
    std::printf("  modbus errors logged        %lld\n", log.modbus_errors);
    std::printf("  message boxes answered      %lld\n", box_total);
    for (const auto& [text, n] : boxes)
        std::printf("    %lld x %s\n", n, qPrintable(text));
    std::printf("  last reading                %s\n", qPrintable(last_reading));
    // The peak covers the whole life of the process, start-up included, so it can lie above both
    // other figures.
    std::printf("  resident memory             start %ld KiB, end %ld KiB, peak %ld KiB\n", rss_start, rss_end, rss_peak);
    std::printf("  instrument exit             %s, code %d\n",
                sim.exitStatus() == QProcess::NormalExit ? "normal" : "crashed", sim.exitCode());
    // Losses and growth are reported, not judged: 0 only means the run reached its end.
    return 0;
}
