/*
 * Carries out the steps of a Search on a real line from the event loop. Pump asks for a step,
 * opens or writes the line, reports the outcome back and repeats until it has to wait; the timer
 * or arriving bytes then call it again. Stopping, failing and finishing all leave through the same
 * end of Pump, which closes the line before Finished is called.
 */
#include "find/Search_Run.h"

namespace find {

namespace comm = platform::comm;

Comm_Line::Comm_Line(int16_t port)
    : port_(port)
{
    comm_.OnComm = [this] {
        const QByteArray bytes = comm_.Input();
        if (!bytes.isEmpty() && Received)
            Received(bytes);
    };
}

comm::Comm_Result Comm_Line::Open(const Line_Choice& line)
{
    // Closed first: a pty refuses a change of parity alone on an open port.
    comm_.Close();
    // Each later step runs only if the one before succeeded, so the result returned is that of the
    // first failure.
    comm::Comm_Result r = comm_.Set_CommPort(port_);
    if (r)
        r = comm_.Set_Settings(Settings_Text(line));
    if (r)
        r = comm_.Set_PortOpen(true);
    if (r) {
        // As the window's send does; a line without RTS (a pty) still carries data.
        (void)comm_.Set_RTSEnable(true);
    }
    return r;
}

void Comm_Line::Close()
{
    comm_.Close();
}

comm::Comm_Result Comm_Line::Write(const QByteArray& frame)
{
    return comm_.Set_Output(frame);
}

Search_Run::Search_Run(Probe_Line& line, Plan plan)
    : line_(line)
    , search_(std::move(plan))
{
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { Pump(); });
}

Search_Run::~Search_Run()
{
    // The line outlives the run and its handler captures this object, so it must be cleared here.
    line_.Received = nullptr;
    if (running_)
        line_.Close();
}

void Search_Run::Start()
{
    if (running_ || search_.Finished())
        return;
    running_ = true;
    // Started before the first Pump, because Now() reads this clock for every deadline.
    clock_.start();
    line_.Received = [this](const QByteArray& bytes) {
        // Stored even when Pump is already running and returns at once; the running loop sees the
        // bytes at its next step.
        search_.Bytes(bytes, Now());
        Pump();
    };
    Pump();
}

void Search_Run::Stop()
{
    if (!running_)
        return;
    search_.Stop();
    Pump();
}

void Search_Run::Pump()
{
    // A handler that yields could bring bytes in while a step runs.
    if (pumping_ || !running_)
        return;
    pumping_ = true;
    timer_.stop();
    for (;;) {
        // Next may end one probe and return the next step in the same call, so a changed count
        // shows that a probe was finished.
        const int64_t done = search_.Probes_Done();
        const Search::Step step = search_.Next(Now());
        for (const Find& f : search_.Take_New())
            if (Found)
                Found(f);
        if (search_.Probes_Done() != done && Progressed)
            Progressed();
        if (step.kind == Search::Step::Kind::Set_Line) {
            comm::Comm_Result r = line_.Open(step.line);
            if (!r)
                failure_ = r;
            search_.Line_Set(bool(r));
            continue;
        }
        if (step.kind == Search::Step::Kind::Send) {
            comm::Comm_Result r = line_.Write(step.frame);
            if (!r) {
                failure_ = r;
                // Leads the next pass to the Done step and the common closing. Stopped() is then
                // true as well, and failure_ tells this from a stop by the user.
                search_.Stop();
                continue;
            }
            search_.Sent(Now());
            continue;
        }
        if (step.kind == Search::Step::Kind::Wait) {
            const int64_t left = step.until_ns - Now();
            if (left <= 0)
                continue;
            // Rounded up to whole milliseconds, 2.1 ms becoming 3, so the timer is not set short
            // of the deadline.
            timer_.start(int((left + 999'999) / 1'000'000));
            break;
        }
        // Done.
        running_ = false;
        line_.Received = nullptr;
        line_.Close();
        // Cleared before Finished is called, so its handler sees a run that is no longer active.
        pumping_ = false;
        if (Finished)
            Finished();
        return;
    }
    pumping_ = false;
}

} // namespace find
