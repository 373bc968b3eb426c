#include "tests/faults/Idle.h"
#include "tools/harness/Measure.h"

#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>

double Cpu_Seconds_In_Event_Loop(int ms)
{
    const double before = Cpu_Seconds(RUSAGE_SELF);
    // A real loop blocks while nothing is due, so any spinning shows.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return Cpu_Seconds(RUSAGE_SELF) - before;
}
