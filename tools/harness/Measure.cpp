/*
 * Reads time and CPU use from the kernel for measurements. Two functions ask clock_gettime and
 * getrusage; the others parse text under /proc afresh on each call. No state is kept, so a caller
 * takes a reading before and after the work and subtracts.
 */
#include "tools/harness/Measure.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <ctime>
#include <sys/resource.h>

int64_t Monotonic_Ns()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

double Cpu_Seconds(int who)
{
    rusage ru {};
    getrusage(who, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

long Status_Kb(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // The colon makes the whole field name match, not just its beginning. From "VmRSS:   5120 kB"
    // the code below trims the rest to "5120 kB" and returns 5120.
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

double Scheduled_Cpu_Seconds(int pid)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    double ns = 0;
    for (const QString& t : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(t) + QStringLiteral("/schedstat"));
        // The first number in schedstat is the time on a CPU in nanoseconds. A thread that ended
        // after the listing fails to open and adds nothing.
        if (f.open(QIODevice::ReadOnly))
            ns += f.readAll().split(' ').value(0).toDouble();
    }
    return ns / 1e9;
}

std::map<std::string, double> Thread_Cpu_Seconds(int pid)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    std::map<std::string, double> out;
    for (const QString& t : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(t) + QStringLiteral("/schedstat"));
        QFile comm(tasks.filePath(t) + QStringLiteral("/comm"));
        if (!stat.open(QIODevice::ReadOnly) || !comm.open(QIODevice::ReadOnly))
            continue;
        out[comm.readAll().trimmed().toStdString()] += stat.readAll().split(' ').value(0).toDouble() / 1e9;
    }
    return out;
}
