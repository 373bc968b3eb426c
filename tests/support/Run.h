#pragma once
// Runs a helper program to its end and collects what it printed.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct Run_Result {
    bool finished = false;   // false when it could not start or crashed
    int exit_code = -1;
    QString output;          // stdout and stderr together
};

Run_Result Run_Program(const QString& program, const QStringList& args,
               const QString& working_dir = {},
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());
