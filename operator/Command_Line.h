#pragma once
// The program's command line, read before the application exists so that
// --help and --version need no display.

#include <QString>
#include <QStringList>

struct Command_Line {
    enum class Action { Run, Help, Version, Usage_Error };
    Action action = Action::Run;
    QString com1, com2;         // --com1, --com2: the devices COM1 and COM2 open
    QString record_path;        // --record: the CSV file the readings go to
    QString problem;            // for Usage_Error: what was wrong, one line
    QStringList qt_arguments;   // Qt's own options, passed on to the application
    bool qt_platform = false;   // among them -platform, which chooses the display
};

// `arguments` without the program's name. The last of a repeated option counts.
Command_Line Parse_Command_Line(const QStringList& arguments);

QString Usage_Text();
QString Version_Text();
