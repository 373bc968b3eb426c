/*
 * Runs the simulator as a child process for the lifetime of one object: the constructor pumps
 * events until the first output line, kept as the device name, and the destructor ends the
 * process.
 */
#pragma once
// kelmora-sim started for one test, ended with it.

#include "tools/harness/Pump.h"

#include <QProcess>
#include <QString>
#include <QStringList>

class Sim_Process {
public:
    explicit Sim_Process(const QStringList& args)
    {
        proc_.start(QStringLiteral(KELMORA_SIM_PATH), args);
        proc_.waitForStarted(Limit_Ms);
        Pump_Until([&] { return proc_.canReadLine() || proc_.state() == QProcess::NotRunning; }, Limit_Ms);
        // After an early exit or a timeout the name stays empty, which the tests check first.
        if (proc_.canReadLine())
            device_ = QString::fromLocal8Bit(proc_.readLine()).trimmed();
    }
    ~Sim_Process()
    {
        proc_.terminate();
        if (!proc_.waitForFinished(Limit_Ms))
            proc_.kill();
        proc_.waitForFinished(Limit_Ms);
    }
    Sim_Process(const Sim_Process&) = delete;
    Sim_Process& operator=(const Sim_Process&) = delete;

    const QString& Device() const { return device_; }
    QByteArray Errors() { return proc_.readAllStandardError(); }

private:
    QProcess proc_;
    QString device_;
};
