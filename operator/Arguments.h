#pragma once
// The program's own command-line options (Qt takes its own first).

#include <QString>
#include <QStringList>

struct Arguments {
    QString record;   // --record FILE: record the readings from the start
    QString error;    // for the terminal, when an option is wrong
};

Arguments Parse_Arguments(const QStringList& args);
