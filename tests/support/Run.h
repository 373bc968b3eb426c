#pragma once
// Runs a helper program to its end and collects what it printed.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// A generous failure limit for a whole helper run, never a timing check.
constexpr int Run_Limit_Ms = 60000;

struct Run_Result {
    bool finished = false;   // false when it could not start or crashed
    int exit_code = -1;
    QString output;          // stdout and stderr together
};

// The environment for a tool whose output a test reads: untranslated.
QProcessEnvironment Tool_Environment();

Run_Result Run_Program(const QString& program, const QStringList& args,
               const QString& working_dir = {},
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());
