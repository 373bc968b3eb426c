// kelmora-sim: prints the device path Kelmora should open, then answers
// Modbus RTU reads on it until SIGINT, SIGTERM or SIGHUP.

#include "tools/sim/Simulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Returned for bad arguments; Exit_Failure is for what goes wrong once they have been accepted, or
// in setting up the signals.
constexpr int Exit_Usage = 2;
constexpr int Exit_Failure = 1;

// Writes `out` only on success, so a default already there survives bad input.
bool Parse_Float(const QCommandLineParser& parser, const QString& name, float* out)
{
    bool ok = false;
    const float v = parser.value(name).toFloat(&ok);
    // toFloat also accepts "inf" and "nan", so a successful parse alone doesn't make the number
    // finite.
    if (!ok || !std::isfinite(v)) {
        std::fprintf(stderr, "kelmora-sim: --%s needs a finite number\n", qPrintable(name));
        return false;
    }
    *out = v;
    return true;
}

// A stale link from an earlier run is replaced; anything else at the path is
// someone's file and is left alone.
bool Make_Link(const QString& link, const QString& target)
{
    const QByteArray l = QFile::encodeName(link);
    struct stat st {};
    // lstat looks at the link itself. A stale link often points to a terminal that is gone; stat
    // would follow it and report nothing there, and symlink would then fail because the name is
    // taken.
    if (::lstat(l.constData(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            std::fprintf(stderr, "kelmora-sim: %s exists and is not a symlink\n", l.constData());
            return false;
        }
        ::unlink(l.constData());
    }
    if (::symlink(QFile::encodeName(target).constData(), l.constData()) != 0) {
        std::perror(("kelmora-sim: symlink " + l).constData());
        return false;
    }
    return true;
}

void Remove_Link(const QString& link, const QString& target)
{
    // The link is removed only while it still points to this run's device; if another run has
    // replaced it meanwhile, it stays.
    if (QFile::symLinkTarget(link) == target)
        QFile::remove(link);
}

// "N" at the line's settings, or "N@BAUD,PARITY,STOP" at its own; no two
// units on one line share an address.
bool Parse_Unit(const QString& given, const Line_Framing& line, std::vector<Sim_Unit>* units)
{
    const qsizetype at = given.indexOf(QLatin1Char('@'));
    Sim_Unit unit;
    bool ok = false;
    // Without an @, `at` is -1 and left(-1) gives the whole string. For "17@9600,n,1" it is 2: the
    // address is "17" and the settings start at index 3.
    unit.address = given.left(at).toInt(&ok);
    if (!ok || unit.address < 1 || unit.address > 247) {
        std::fprintf(stderr, "kelmora-sim: --unit needs a number from 1 to 247\n");
        return false;
    }
    // The shared settings apply unless the part after @ replaces them as a whole.
    unit.line = line;
    if (at >= 0) {
        const auto own = Parse_Line_Framing(given.mid(at + 1));
        if (!own) {
            std::fprintf(stderr, "kelmora-sim: --unit %s: the settings after @ are BAUD,PARITY,STOP, e.g. 9600,e,1\n",
                         qPrintable(given));
            return false;
        }
        unit.line = *own;
    }
    // Two units at one address would both answer the same request. The check needs `units` to hold
    // just those accepted so far.
    for (const Sim_Unit& u : *units) {
        if (u.address == unit.address) {
            std::fprintf(stderr, "kelmora-sim: unit %d is given twice\n", unit.address);
            return false;
        }
    }
    units->push_back(unit);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Blocked before any thread exists, so every thread inherits the mask and
    // the signals arrive only through the signalfd. SIGHUP too: a closed
    // terminal must not leave the link and the port's lock file behind.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    // Non-blocking, because the handler below reads until nothing is left and would otherwise hang
    // on its last read.
    const int signal_fd = signalfd(-1, &stop_signals, SFD_NONBLOCK | SFD_CLOEXEC);
    if (signal_fd < 0) {
        std::perror("kelmora-sim: signalfd");
        return Exit_Failure;
    }

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("kelmora-sim");

    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Demo instrument: Modbus RTU slaves on a pseudo-terminal, answering only when the terminal is set to their "
        "baud rate, parity and stop bits (at another baud rate a unit's reply arrives as noise). "
        "The first line on stdout is the device to open.");
    parser.addHelpOption();
    parser.addOptions({
        { "unit", "Slave address (1..247, default 3). Give it again for more units on the line; "
                  "N@BAUD,PARITY,STOP gives a unit line settings of its own (e.g. 17@9600,n,1).", "N", "3" },
        { "baud", "Baud rate the units answer at (300..115200, default 9600).", "BAUD", "9600" },
        { "parity", "Parity: none, even or odd (n, e, o; default none).", "P", "none" },
        { "stop-bits", "Stop bits: 1 or 2 (default 1).", "S", "1" },
        { "value", "Fixed instantaneous value at 0x0010 (default: slowly changing).", "F" },
        { "flow-high", "First flow value at 0x0150 (default 36.75).", "F" },
        { "flow-low", "Second flow value at 0x0152 (default 4.125).", "F" },
        { "reject", "Serve +infinity at 0x0010." },
        { "link", "Also create a symlink at PATH to the device, removed on exit.", "PATH" },
        { "verbose", "Log requests and replies to stderr." },
    });
    // Prints the message and exits by itself on --help or an unknown option.
    parser.process(app);

    Sim_Options options;
    // Sim_Options starts with a unit at address 3; if it stayed, the default --unit 3 would be
    // turned down as given twice.
    options.units.clear();
    // Joined into the form the parser takes, "9600,none,1" with the defaults, so the three options
    // and the part after @ obey the same rules.
    const auto framing = Parse_Line_Framing(parser.value("baud") + ',' + parser.value("parity") + ',' + parser.value("stop-bits"));
    if (!framing) {
        std::fprintf(stderr, "kelmora-sim: --baud needs one of 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, "
                             "57600, 115200; --parity none, even or odd; --stop-bits 1 or 2\n");
        return Exit_Usage;
    }
    const Line_Framing line = *framing;
    // values() falls back to the default "3" when --unit is absent, so there is at least one unit.
    for (const QString& given : parser.values("unit")) {
        if (!Parse_Unit(given, line, &options.units))
            return Exit_Usage;
    }
    // Left unset, options.value stays empty and the simulator drifts; a stored 0 would be a fixed
    // value.
    if (parser.isSet("value")) {
        float v = 0;
        if (!Parse_Float(parser, "value", &v))
            return Exit_Usage;
        options.value = v;
    }
    if (parser.isSet("flow-high") && !Parse_Float(parser, "flow-high", &options.flow_high))
        return Exit_Usage;
    if (parser.isSet("flow-low") && !Parse_Float(parser, "flow-low", &options.flow_low))
        return Exit_Usage;
    options.reject = parser.isSet("reject");
    options.verbose = parser.isSet("verbose");
    // Empty when --link is absent, which below means no link is made or removed.
    const QString link = parser.value("link");

    Simulator sim(options);
    QString error;
    if (!sim.Start(&error)) {
        std::fprintf(stderr, "kelmora-sim: %s\n", qPrintable(error));
        return Exit_Failure;
    }
    // Known only after Start, since the system picks the terminal's name when the bridge opens.
    const QString device = sim.Device_Path();
    if (!link.isEmpty() && !Make_Link(link, device))
        return Exit_Failure;

    int rc = 0;
    // A broken link ends the event loop rather than the process, so the cleanup after exec still
    // runs and rc carries the failure out.
    QObject::connect(&sim, &Simulator::failed, &app, [&](const QString& message) {
        std::fprintf(stderr, "kelmora-sim: %s\n", qPrintable(message));
        rc = Exit_Failure;
        app.quit();
    });
    // A signal that came during startup stays pending in the descriptor, so it is handled as soon
    // as the event loop runs.
    QSocketNotifier on_signal(signal_fd, QSocketNotifier::Read);
    QObject::connect(&on_signal, &QSocketNotifier::activated, &app, [&] {
        signalfd_siginfo info {};
        // Draining the descriptor handles several different pending signals in one go.
        while (::read(signal_fd, &info, sizeof info) == sizeof info) {
            if (options.verbose)
                std::fprintf(stderr, "kelmora-sim: signal %u, stopping\n", info.ssi_signo);
        }
        app.quit();
    });

    // Printed after the servers are connected and the link exists, so a script that waits for this
    // line can use either at once.
    std::printf("%s\n", qPrintable(device));
    // Into a pipe stdout is fully buffered; without the flush the path would stay unseen until
    // exit.
    std::fflush(stdout);

    app.exec();

    // The destructor would stop it too, but this way the device is gone before its link is
    // removed.
    sim.Stop();
    if (!link.isEmpty())
        Remove_Link(link, device);
    ::close(signal_fd);
    return rc;
}
