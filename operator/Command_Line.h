#pragma once
// The program's command line, read before the application exists so that
// --help and --version need no display.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// --comN-parity, --comN-stop-bits, --comN-reconnect, --comN-echo: the
// words as given (already checked), empty where the option was not given.
struct Port_Line_Arguments {
    QString parity;      // none, even, odd
    QString stop_bits;   // 1, 2
    bool reconnect = false;
    bool echo = false;
};

struct Command_Line {
    enum class Action { Run, Help, Version, Usage_Error };
    Action action = Action::Run;
    // Names are the bytes they came as: a name need not be UTF-8.
    QByteArray com1, com2;      // --com1, --com2: the devices COM1 and COM2 open
    Port_Line_Arguments com1_line, com2_line;
    QByteArray record_path;     // --record: the CSV file the readings go to
    QString problem;            // for Usage_Error: what was wrong, one line
    QStringList qt_arguments;   // Qt's own options, passed on to the application
    bool qt_platform = false;   // among them -platform, which chooses the display
    QByteArray qt_platform_theme;   // -platformtheme's value, empty without it
};

// `arguments` without the program's name, as the system's bytes. The last
// of a repeated option counts.
Command_Line Parse_Command_Line(const QList<QByteArray>& arguments);

// Hands COMn's line options to the port's sources, as their command line.
void Set_Port_Line_Options(int port, const Port_Line_Arguments& line);

QString Usage_Text();
QString Version_Text();
