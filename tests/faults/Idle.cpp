#include "Idle.h"

#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>

namespace {
double Cpu_Seconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
} // namespace

double Cpu_Seconds_In_Event_Loop(int ms)
{
    const double before = Cpu_Seconds();
    // A real loop blocks while nothing is due, so any spinning shows.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return Cpu_Seconds() - before;
}
