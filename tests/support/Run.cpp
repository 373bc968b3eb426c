/*
 * Runs a program to its end or a time limit and returns its exit state and text together.
 */
#include "tests/support/Run.h"

#include <QProcess>

QProcessEnvironment Tool_Environment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LC_ALL outranks LANG and the other LC_ variables, so the user's language does not alter tool
    // messages.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    return env;
}

Run_Result Run_Program(const QString& program, const QStringList& args,
               const QString& working_dir, const QProcessEnvironment& env)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setProcessEnvironment(env);
    if (!working_dir.isEmpty())
        process.setWorkingDirectory(working_dir);
    process.start(program, args);
    Run_Result result;
    // Also false when the program could not start; whatever it printed is dropped for the error
    // text.
    if (!process.waitForFinished(Run_Limit_Ms)) {
        process.kill();
        process.waitForFinished();
        result.output = process.errorString();
        return result;
    }
    // A crash ends the wait too, and then exit_code means nothing.
    result.finished = process.exitStatus() == QProcess::NormalExit;
    result.exit_code = process.exitCode();
    result.output = QString::fromLocal8Bit(process.readAll());
    return result;
}
