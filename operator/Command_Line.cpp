/*
 * Turns the arguments into one Command_Line value in a single pass from left to right. Own options
 * fill its fields, options Qt knows are collected for forwarding, and anything else ends the pass
 * at once with a Usage_Error. Help and version are only noted on the way and become the action
 * once the whole list has been read. The tables at the top drive the matching.
 */
#include "operator/Command_Line.h"

namespace {

// The pointer to member lets one table row say which QString of Command_Line the option fills. The
// value name is used only in the message about a missing value.
struct Own_Option {
    const char* name;
    QString Command_Line::*value;
    const char* value_name;
};

const Own_Option Own_Options[] = {
    { "--com1", &Command_Line::com1, "DEVICE" },
    { "--com2", &Command_Line::com2, "DEVICE" },
    { "--record", &Command_Line::record_path, "FILE" },
};

// Options QApplication itself reads; it takes them with one dash or two.
const char* const Qt_Options_With_Value[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "display", "geometry",
    "qwindowgeometry", "qwindowicon", "qwindowtitle", "style", "stylesheet", "session",
    "name", "title", "visual",
};
const char* const Qt_Flags[] = { "reverse", "nograb", "dograb", "sync", "widgetcount" };

// Starts from a fresh Command_Line, so nothing parsed before the mistake reaches the caller.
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
    // Leaves takes_value untouched; the caller has to test the returned name first.
    return {};
}

} // namespace

Command_Line Parse_Command_Line(const QStringList& arguments)
{
    Command_Line c;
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
        // Ends the options. There are no positional arguments, so anything behind it is an error,
        // while a trailing "--" is accepted and dropped.
        if (arg == QLatin1String("--")) {
            if (i + 1 < arguments.size())
                return Problem(QStringLiteral("unexpected argument '%1'").arg(arguments[i + 1]));
            break;
        }
        const Own_Option* own = nullptr;
        // The name must match whole or be followed by '=', so "--com10" is not taken for "--com1".
        for (const Own_Option& o : Own_Options)
            if (arg == QLatin1String(o.name) || arg.startsWith(QLatin1String(o.name) + QLatin1Char('=')))
                own = &o;
        if (own) {
            QString value;
            // A longer argument can only be the '=' form here: in "--com1=ttyS4" the name has 6
            // characters, so the value starts at 7. An exact match takes the next argument
            // whatever it looks like, so "--com1 --help" makes "--help" the device.
            if (arg.size() > qsizetype(qstrlen(own->name)))
                value = arg.mid(qstrlen(own->name) + 1);
            else if (i + 1 < arguments.size())
                value = arguments[++i];
            // Catches "--com1=", "--com1" at the end of the list and an empty argument after it
            // alike.
            if (value.isEmpty())
                return Problem(QStringLiteral("option '%1' needs a value (%2)")
                                   .arg(QLatin1String(own->name), QLatin1String(own->value_name)));
            c.*(own->value) = value;
            continue;
        }
        bool takes_value = false;
        // A lone "-" fails the size test and ends as an unexpected argument.
        if (arg.startsWith(QLatin1Char('-')) && arg.size() > 1) {
            const QString qt = Qt_Option(arg, &takes_value);
            if (qt.isEmpty())
                return Problem(QStringLiteral("unknown option '%1'").arg(arg));
            // Forwarded as written, dashes included, with a separate value following as its own
            // entry, so Qt meets the same sequence.
            c.qt_arguments << arg;
            c.qt_platform = c.qt_platform || qt == QLatin1String("platform");
            if (takes_value && !arg.contains(QLatin1Char('='))) {
                if (i + 1 >= arguments.size())
                    return Problem(QStringLiteral("option '%1' needs a value").arg(arg));
                c.qt_arguments << arguments[++i];
            }
            continue;
        }
        return Problem(QStringLiteral("unexpected argument '%1'").arg(arg));
    }
    // Asked for help, the operator gets it even beside another mistake's fix.
    if (help)
        c.action = Command_Line::Action::Help;
    else if (version)
        c.action = Command_Line::Action::Version;
    return c;
}

// Fixed text, not built from Own_Options: a new table row needs its line here too.
QString Usage_Text()
{
    return QStringLiteral(
        "Usage: Kelmora [OPTION]...\n"
        "Poll one instrument over a serial line with Modbus RTU.\n"
        "\n"
        "  --com1 DEVICE   the serial device COM1 opens\n"
        "  --com2 DEVICE   the serial device COM2 opens\n"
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
        "the folder Kelmora was started in.\n"
        "\n"
        "Qt's own options (-platform, -style, -display, ...) are passed on to Qt.\n");
}

// KELMORA_VERSION has to be a string literal, since it is joined to its neighbours at compile
// time.
QString Version_Text() { return QStringLiteral("Kelmora " KELMORA_VERSION "\n"); }
