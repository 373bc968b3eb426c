/*
 * Settles the parity, stop bits, reconnect and echo of a numbered port by letting several sources
 * fill one set of optional values in turn. Two process-wide maps hold what was set while running:
 * framings chosen during the run and command-line values. Environment and settings file are read
 * afresh at each call. Options_For_Port starts from the run framing, then adds from each lower
 * source only what is still missing, and keeps the first fault met. Source_Of_Option walks the
 * same order for one option but asks only whether a value is there, not whether it parses, so a
 * change to the order must be made in both.
 */
#include "platform/comm/Port_Options.h"
#include "platform/comm/Port_Settings.h"

#include <QMap>

#include <functional>

namespace platform::comm {

namespace {

// The map lives inside the function, so it is built at first use and callers elsewhere may set
// options during static initialisation.
QMap<int16_t, Port_Option_Values>& Command_Line_Options()
{
    static QMap<int16_t, Port_Option_Values> options;
    return options;
}

QMap<int16_t, Framing>& Run_Framings()
{
    static QMap<int16_t, Framing> framings;
    return framings;
}

std::optional<QString> Environment_Value(int16_t port, const char* suffix)
{
    const QByteArray name = Option_Variable(port, suffix);
    if (!qEnvironmentVariableIsSet(name.constData()))
        return std::nullopt;
    // These values are ASCII words; anything else is refused by its parser.
    const QByteArray value = qgetenv(name.constData());
    // A variable set to nothing counts as not set, so the settings file can still supply the
    // option.
    if (value.isEmpty())
        return std::nullopt;
    return QString::fromLatin1(value);
}

// Fills what `into` still lacks from `from`.
void Take_Missing(Port_Option_Values& into, const Port_Option_Values& from)
{
    if (!into.parity) into.parity = from.parity;
    if (!into.stop_bits) into.stop_bits = from.stop_bits;
    if (!into.reconnect) into.reconnect = from.reconnect;
    if (!into.echo) into.echo = from.echo;
}

void Name_Fault(QString* fault, const QString& where, const QString& value)
{
    // The first fault stays: with both parity and stop bits wrong, only parity is named. Callers
    // who want no text may pass null.
    if (!fault || !fault->isEmpty())
        return;
    *fault = QStringLiteral("%1 的值“%2”无效").arg(where, value);
}

} // namespace

QByteArray Option_Variable(int16_t port, const char* suffix)
{
    return "KELMORA_COM" + QByteArray::number(port) + '_' + suffix;
}

QString Option_Key(int16_t port, const char* suffix)
{
    return QStringLiteral("COM%1_%2").arg(port).arg(QLatin1String(suffix));
}

std::optional<bool> Parse_Switch(QStringView text)
{
    const QStringView t = text.trimmed();
    for (const char* yes : { "true", "1", "yes", "on" })
        if (t.compare(QLatin1String(yes), Qt::CaseInsensitive) == 0)
            return true;
    for (const char* no : { "false", "0", "no", "off" })
        if (t.compare(QLatin1String(no), Qt::CaseInsensitive) == 0)
            return false;
    // An empty or blank word lands here too, so callers must drop empty values first if they mean
    // "not given".
    return std::nullopt;
}

QString Switch_Text(bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); }

Port_Option_Values Parse_Option_Values(int16_t port, const std::optional<QString>& parity,
                                       const std::optional<QString>& stop_bits,
                                       const std::optional<QString>& reconnect,
                                       const std::optional<QString>& echo, QString* fault)
{
    Port_Option_Values v;
    if (parity) {
        // A word that does not parse leaves the field empty, the same as one not given; only the
        // fault text tells the two apart.
        v.parity = Parse_Parity_Name(*parity);
        if (!v.parity)
            Name_Fault(fault, Option_Key(port, Parity_Suffix), *parity);
    }
    if (stop_bits) {
        v.stop_bits = Parse_Stop_Bits_Name(*stop_bits);
        if (!v.stop_bits)
            Name_Fault(fault, Option_Key(port, Stop_Bits_Suffix), *stop_bits);
    }
    if (reconnect) {
        v.reconnect = Parse_Switch(*reconnect);
        if (!v.reconnect)
            Name_Fault(fault, Option_Key(port, Reconnect_Suffix), *reconnect);
    }
    if (echo) {
        v.echo = Parse_Switch(*echo);
        if (!v.echo)
            Name_Fault(fault, Option_Key(port, Echo_Suffix), *echo);
    }
    return v;
}

void Set_Command_Line_Options(int16_t port, const Port_Option_Values& values)
{
    if (values == Port_Option_Values {})
        Command_Line_Options().remove(port);
    else
        Command_Line_Options().insert(port, values);
}

void Set_Run_Framing(int16_t port, const Framing& framing) { Run_Framings().insert(port, framing); }
void Forget_Run_Framing(int16_t port) { Run_Framings().remove(port); }

Option_Source Source_Of_Option(int16_t port, const char* suffix)
{
    const QByteArray s(suffix);
    const bool framing = s == Parity_Suffix || s == Stop_Bits_Suffix;
    // A run framing holds both parity and stop bits, so it decides the two together; reconnect and
    // echo cannot come from it.
    if (framing && Run_Framings().contains(port))
        return Option_Source::Run;
    const Port_Option_Values command = Command_Line_Options().value(port);
    const bool given = s == Parity_Suffix ? bool(command.parity)
        : s == Stop_Bits_Suffix           ? bool(command.stop_bits)
        : s == Reconnect_Suffix           ? bool(command.reconnect)
                                          : bool(command.echo);
    if (given)
        return Option_Source::Command_Line;
    if (Environment_Value(port, suffix))
        return Option_Source::Environment;
    // A file that could not be read yields no values, so the answer is then Default.
    if (!Read_Settings().values.value(Option_Key(port, suffix).toLatin1()).isEmpty())
        return Option_Source::Settings_File;
    return Option_Source::Default;
}

Port_Options Options_For_Port(int16_t port)
{
    Port_Options out;
    // Port numbers start at 1; below that the defaults go back with no source read and no fault.
    if (port < 1)
        return out;
    Port_Option_Values chosen;
    if (const auto run = Run_Framings().constFind(port); run != Run_Framings().constEnd()) {
        chosen.parity = run->parity;
        chosen.stop_bits = run->stop_bits;
    }
    Take_Missing(chosen, Command_Line_Options().value(port));
    // Each lower source fills what is still missing; a word that means
    // nothing counts only where it would have been used.
    auto take = [&](const QString& where, std::function<std::optional<QString>(const char*)> value) {
        // An option already chosen is withheld from the parser, so a bad parity word in the
        // environment raises no fault when the command line gave parity.
        auto unless = [&](bool given, const char* suffix) { return given ? std::nullopt : value(suffix); };
        QString fault;
        const Port_Option_Values v = Parse_Option_Values(
            port, unless(bool(chosen.parity), Parity_Suffix), unless(bool(chosen.stop_bits), Stop_Bits_Suffix),
            unless(bool(chosen.reconnect), Reconnect_Suffix), unless(bool(chosen.echo), Echo_Suffix), &fault);
        // The prefix joins the key: "KELMORA_" and "COM3_PARITY" name the variable
        // KELMORA_COM3_PARITY. A lower source may still fill the option, but this fault remains.
        if (out.fault.isEmpty() && !fault.isEmpty())
            out.fault = where + fault;
        Take_Missing(chosen, v);
    };
    take(QStringLiteral("环境变量 KELMORA_"), [port](const char* suffix) { return Environment_Value(port, suffix); });
    // A file that cannot be read is told by the device's choice, which refuses the open.
    const Settings_Read file = Read_Settings();
    take(QStringLiteral("设置文件中 "), [&](const char* suffix) -> std::optional<QString> {
        const QByteArray v = file.values.value(Option_Key(port, suffix).toLatin1());
        if (v.isEmpty())
            return std::nullopt;
        return QString::fromUtf8(v);
    });
    if (chosen.parity) out.framing.parity = *chosen.parity;
    if (chosen.stop_bits) out.framing.stop_bits = *chosen.stop_bits;
    if (chosen.reconnect) out.reconnect = *chosen.reconnect;
    if (chosen.echo) out.echo = *chosen.echo;
    return out;
}

} // namespace platform::comm
