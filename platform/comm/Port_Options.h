#pragma once
// What a port number's line is besides its device: parity and stop bits,
// whether a lost line is waited for and opened again, whether the adapter's
// echo of each request is taken out. Each comes, like the device, from the
// first source that gives it: the run's own choice, the command line
// (--comN-parity, --comN-stop-bits, --comN-reconnect, --comN-echo), the
// environment (KELMORA_COMn_PARITY, _STOP_BITS, _RECONNECT, _ECHO), the
// settings file ([ports] COMn_PARITY, COMn_STOP_BITS, COMn_RECONNECT,
// COMn_ECHO), else n,8,1 with neither option.

#include "platform/comm/Line_Settings.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace platform::comm {

struct Port_Options {
    Framing framing;
    bool reconnect = false;
    bool echo = false;
    // A source gave a value that means nothing: why, in Chinese. Opening at
    // a guessed parity could reach the instrument wrongly, so the open refuses.
    QString fault;
};

// The values one source gives; those it leaves out come from the next.
struct Port_Option_Values {
    std::optional<QSerialPort::Parity> parity;
    std::optional<QSerialPort::StopBits> stop_bits;
    std::optional<bool> reconnect;
    std::optional<bool> echo;
    bool operator==(const Port_Option_Values&) const = default;
};

// Read again at every call, as the device is: a change counts at the next open.
Port_Options Options_For_Port(int16_t port);

// Where one option of COMn comes from now (`suffix` as below).
enum class Option_Source { Run, Command_Line, Environment, Settings_File, Default };
Option_Source Source_Of_Option(int16_t port, const char* suffix);

// What the command line gave for COMn; empty values forget it.
void Set_Command_Line_Options(int16_t port, const Port_Option_Values& values);
// A framing chosen while the program runs (the search's find, say): above
// every other source until the program ends or it is forgotten.
void Set_Run_Framing(int16_t port, const Framing& framing);
void Forget_Run_Framing(int16_t port);

// The environment variable of one option: KELMORA_COMn_<suffix>.
QByteArray Option_Variable(int16_t port, const char* suffix);
// The settings file's key of one option: COMn_<suffix>.
QString Option_Key(int16_t port, const char* suffix);
inline constexpr const char* Parity_Suffix = "PARITY";
inline constexpr const char* Stop_Bits_Suffix = "STOP_BITS";
inline constexpr const char* Reconnect_Suffix = "RECONNECT";
inline constexpr const char* Echo_Suffix = "ECHO";

// "true", "false" (also 1, 0, yes, no, on, off); anything else is refused.
std::optional<bool> Parse_Switch(QStringView text);
QString Switch_Text(bool on);

// One source's words for COMn: each key given but not understood is named in
// `fault`.
Port_Option_Values Parse_Option_Values(int16_t port, const std::optional<QString>& parity,
                                       const std::optional<QString>& stop_bits,
                                       const std::optional<QString>& reconnect,
                                       const std::optional<QString>& echo, QString* fault);

} // namespace platform::comm
