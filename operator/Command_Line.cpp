/*
 * Reads the words given to the program into a Command_Line value and holds the help and version
 * texts. Parse_Command_Line walks the words from left to right and offers a word first to the help
 * and version tests, then to the per-port line options, then to the table of own options, and last
 * to the lists of Qt's names; a word that none of them takes ends the walk with a usage error.
 * Nothing is applied while parsing: the result is plain data, and Set_Port_Line_Options turns a
 * port's checked words into values for the comm layer.
 */
#include "operator/Command_Line.h"
#include "platform/comm/Port_Options.h"
#include "platform/text/Errno_Reason.h"

#include <QFile>

namespace {

// The member pointer lets a single loop store the value of whichever option matched; value_name
// serves for the message when the value is missing.
struct Own_Option {
    const char* name;
    QByteArray Command_Line::*value;
    const char* value_name;
};

const Own_Option Own_Options[] = {
    { "--com1", &Command_Line::com1, "DEVICE" },
    { "--com2", &Command_Line::com2, "DEVICE" },
    { "--record", &Command_Line::record_path, "FILE" },
};

// A port's line options: a word of a few for parity and stop bits, flags
// for the rest. Returns false when `arg` is none of them; a problem found
// is put in `problem`.
bool Port_Line_Option(const QStringList& arguments, qsizetype& i, Command_Line& c, QString* problem)
{
    const QString& arg = arguments[i];
    for (int port = 1; port <= 2; ++port) {
        // The closing dash keeps "--com1" and "--com1=ttyS0" out of here; they belong to
        // Own_Options.
        const QString prefix = QStringLiteral("--com%1-").arg(port);
        if (!arg.startsWith(prefix))
            continue;
        Port_Line_Arguments& line = port == 1 ? c.com1_line : c.com2_line;
        const QString rest = arg.mid(prefix.size());
        // Flags match as whole words. "--com1-reconnect=true" falls through to the final false,
        // and the caller then reports it as an unknown option.
        if (rest == QLatin1String("reconnect")) {
            line.reconnect = true;
            return true;
        }
        if (rest == QLatin1String("echo")) {
            line.echo = true;
            return true;
        }
        struct Worded { const char* name; QString Port_Line_Arguments::*value; const char* words; };
        const Worded worded[] = {
            { "parity", &Port_Line_Arguments::parity, "none, even or odd" },
            { "stop-bits", &Port_Line_Arguments::stop_bits, "1 or 2" },
        };
        for (const Worded& w : worded) {
            const QString name = QLatin1String(w.name);
            // The name must end the word or be followed by '=': "parity" and "parity=even" match,
            // "parityx" does not.
            if (rest != name && !rest.startsWith(name + QLatin1Char('=')))
                continue;
            // With '=' the value is what follows it: in "parity=even" the name has 6 characters,
            // so mid(7) gives "even". Otherwise the next word is the value, and since `i` is the
            // caller's index, advancing it keeps the caller from reading that word again as an
            // option. Without a next word the value stays empty.
            QString value;
            if (rest.size() > name.size())
                value = rest.mid(name.size() + 1);
            else if (i + 1 < arguments.size())
                value = arguments[++i];
            // The member pointer tells which parser applies. A third entry in `worded` would need
            // a branch of its own, or it would be checked as stop bits.
            const bool known = w.value == &Port_Line_Arguments::parity
                ? bool(platform::comm::Parse_Parity_Name(value))
                : bool(platform::comm::Parse_Stop_Bits_Name(value));
            if (!known) {
                *problem = QStringLiteral("option '%1%2' takes %3").arg(prefix, name, QLatin1String(w.words));
                // True although the value is bad: the option was recognised, and the caller looks
                // at `problem` before it goes on.
                return true;
            }
            line.*(w.value) = value.trimmed().toLower();
            return true;
        }
    }
    return false;
}

// Options QApplication itself reads; it takes them with one dash or two.
const char* const Qt_Options_With_Value[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "display", "geometry",
    "qwindowgeometry", "qwindowicon", "qwindowtitle", "style", "stylesheet", "session",
    "name", "title", "visual",
};
const char* const Qt_Flags[] = { "reverse", "nograb", "dograb", "sync", "widgetcount" };

// Starts from a fresh result, so options read before the mistake are not carried along with the
// usage error.
Command_Line Problem(const QString& text)
{
    Command_Line c;
    c.action = Command_Line::Action::Usage_Error;
    c.problem = text;
    return c;
}

// The bare name of a Qt option ("-style" or "--style=x" gives "style"),
// and whether it takes a value; empty if it is none of Qt's.
QString Qt_Option(const QString& arg, bool* takes_value)
{
    QString name = arg.mid(arg.startsWith(QLatin1String("--")) ? 2 : 1);
    // Field 0 is the whole text when there is no '=', so both spellings reach the comparisons as
    // the bare name.
    name = name.section(QLatin1Char('='), 0, 0);
    for (const char* o : Qt_Options_With_Value)
        if (name == QLatin1String(o)) {
            *takes_value = true;
            return name;
        }
    for (const char* o : Qt_Flags)
        if (name == QLatin1String(o)) {
            *takes_value = false;
            return name;
        }
    return {};
}

} // namespace

Command_Line Parse_Command_Line(const QList<QByteArray>& given)
{
    // The words as text to know the options by; names are taken from the
    // bytes themselves, and shown with what is not UTF-8 escaped.
    QStringList arguments;
    // One entry per word in the same order, so index i means the same word in `arguments` and
    // `given`; the code below relies on that when it advances `i` to a value.
    for (const QByteArray& a : given)
        arguments << QFile::decodeName(a);
    auto shown = [&](qsizetype i) { return platform::text::Readable_Path(given[i]); };
    Command_Line c;
    // Noted here and turned into an action after the loop, so the words that follow are still
    // read, and help wins over version when both are given.
    bool help = false, version = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            help = true;
            continue;
        }
        if (arg == QLatin1String("--version")) {
            version = true;
            continue;
        }
        // Accepted as the last word alone: the program takes no positional arguments, so a word
        // after it is an error.
        if (arg == QLatin1String("--")) {
            if (i + 1 < arguments.size())
                return Problem(QStringLiteral("unexpected argument '%1'").arg(shown(i + 1)));
            break;
        }
        if (QString problem; Port_Line_Option(arguments, i, c, &problem)) {
            if (!problem.isEmpty())
                return Problem(problem);
            continue;
        }
        const Own_Option* own = nullptr;
        // "--record" and "--record=x.csv" match, "--recorder" does not: beginning with the name is
        // not enough.
        for (const Own_Option& o : Own_Options)
            if (arg == QLatin1String(o.name) || arg.startsWith(QLatin1String(o.name) + QLatin1Char('=')))
                own = &o;
        if (own) {
            QByteArray value;
            // A word longer than the name has matched with '=', so the value starts one byte
            // behind the name: in "--com1=ttyS0" the name has 6 bytes and mid(7) gives "ttyS0".
            // The names are ASCII, so their length is also the offset in the raw bytes.
            if (arg.size() > qsizetype(qstrlen(own->name)))
                value = given[i].mid(qsizetype(qstrlen(own->name)) + 1);
            else if (i + 1 < arguments.size())
                value = given[++i];
            // Catches "--com1=", "--com1" as the last word and an empty next word alike.
            if (value.isEmpty())
                return Problem(QStringLiteral("option '%1' needs a value (%2)")
                                   .arg(QLatin1String(own->name), QLatin1String(own->value_name)));
            c.*(own->value) = value;
            continue;
        }
        bool takes_value = false;
        // A lone "-" is no option and falls to the unexpected-argument error at the end of the
        // loop.
        if (arg.startsWith(QLatin1Char('-')) && arg.size() > 1) {
            const QString qt = Qt_Option(arg, &takes_value);
            if (qt.isEmpty())
                return Problem(QStringLiteral("unknown option '%1'").arg(shown(i)));
            c.qt_arguments << arg;
            // Once set it stays set, whichever Qt options follow.
            c.qt_platform = c.qt_platform || qt == QLatin1String("platform");
            // Without '=' indexOf gives -1 and this is the whole word; an option that takes a
            // value gets it replaced below by the next word.
            QByteArray value = given[i].mid(given[i].indexOf('=') + 1);
            if (takes_value && !arg.contains(QLatin1Char('='))) {
                if (i + 1 >= arguments.size())
                    return Problem(QStringLiteral("option '%1' needs a value").arg(arg));
                // Qt gets the option and its value as two words, as they came; stepping `i` here
                // makes given[i] below the same value in bytes.
                c.qt_arguments << arguments[++i];
                value = given[i];
            }
            if (qt == QLatin1String("platformtheme"))
                c.qt_platform_theme = value;
            continue;
        }
        return Problem(QStringLiteral("unexpected argument '%1'").arg(shown(i)));
    }
    // Asked for help, the operator gets it even beside another mistake's fix.
    if (help)
        c.action = Command_Line::Action::Help;
    else if (version)
        c.action = Command_Line::Action::Version;
    return c;
}

// Fills in what was given and leaves the rest of `v` as constructed. An absent flag is thus not
// written as false, which matters because the environment or the settings file may turn it on. The
// words must have passed Port_Line_Option, since the result of parsing them again is not checked
// here.
void Set_Port_Line_Options(int port, const Port_Line_Arguments& line)
{
    namespace comm = platform::comm;
    comm::Port_Option_Values v;
    if (!line.parity.isEmpty())
        v.parity = comm::Parse_Parity_Name(line.parity);
    if (!line.stop_bits.isEmpty())
        v.stop_bits = comm::Parse_Stop_Bits_Name(line.stop_bits);
    if (line.reconnect)
        v.reconnect = true;
    if (line.echo)
        v.echo = true;
    comm::Set_Command_Line_Options(int16_t(port), v);
}

// Written out by hand, not built from Own_Options or the port options, so a new option, a changed
// default or another order of sources has to be entered here too.
QString Usage_Text()
{
    return QStringLiteral(
        "Usage: Kelmora [OPTION]...\n"
        "Poll one instrument over a serial line with Modbus RTU.\n"
        "\n"
        "  --com1 DEVICE   the serial device COM1 opens\n"
        "  --com2 DEVICE   the serial device COM2 opens\n"
        "  --com1-parity none|even|odd, --com2-parity none|even|odd\n"
        "                  the parity of COM1's or COM2's line (default none)\n"
        "  --com1-stop-bits 1|2, --com2-stop-bits 1|2\n"
        "                  its stop bits (default 1); eight data bits always\n"
        "  --com1-reconnect, --com2-reconnect\n"
        "                  when the line is lost, wait for the device and open it\n"
        "                  again with the same settings\n"
        "  --com1-echo, --com2-echo\n"
        "                  take out the adapter's echo of each request (RS-485)\n"
        "  --record FILE   record the readings to FILE (CSV)\n"
        "  -h, --help      show this help and exit\n"
        "      --version   show the version and exit\n"
        "\n"
        "COM1 and COM2 open, first to last: --com1 and --com2, the environment\n"
        "variables KELMORA_COM1 and KELMORA_COM2, the settings file\n"
        "$XDG_CONFIG_HOME/kelmora/kelmora.conf (by default\n"
        "~/.config/kelmora/kelmora.conf; group [ports], keys COM1 and COM2, as the\n"
        "window's \"串口设备…\" button saves them), then /dev/ttyS0 and /dev/ttyS1.\n"
        "A bare name such as ttyUSB0 is under /dev; a relative path is taken from\n"
        "the folder Kelmora was started in. A port's parity, stop bits, reconnect\n"
        "and echo come the same way: --com1-parity, KELMORA_COM1_PARITY,\n"
        "COM1_PARITY in the settings file (none, even, odd); _STOP_BITS (1, 2);\n"
        "_RECONNECT and _ECHO (true, false). COM2 alike.\n"
        "\n"
        "Qt's own options (-platform, -style, -display, ...) are passed on to Qt.\n");
}

// KELMORA_VERSION has to be a macro that expands to a string literal, since the compiler joins it
// with its neighbours.
QString Version_Text() { return QStringLiteral("Kelmora " KELMORA_VERSION "\n"); }
