#include "platform/gates/Gates.h"

#include <QCoreApplication>
#include <QPointer>

#include <utility>
#include <vector>

namespace platform::gates {

namespace {

struct Held {
    QPointer<QObject> context;
    std::function<void()> action;
};

// Something actions wait to be past: open boxes, or a handler's yield. An
// action that comes due while it lasts is parked, and queued again once it
// ends, so that one that began meanwhile holds it once more.
struct Gate {
    int depth = 0;
    std::vector<Held> parked;
};
Gate modal;
Gate yielding;

void Queue_Past(Gate& gate, Held h)
{
    if (!h.context)
        return;
    QObject* context = h.context.data();
    QMetaObject::invokeMethod(context, [&gate, h = std::move(h)]() mutable {
        if (gate.depth > 0)
            gate.parked.push_back(std::move(h));
        else
            h.action();
    }, Qt::QueuedConnection);
}

void Leave(Gate& gate)
{
    if (--gate.depth > 0)
        return;
    auto due = std::move(gate.parked);
    gate.parked.clear();
    for (auto& h : due)
        Queue_Past(gate, std::move(h));
}

} // namespace

Modal_Scope::Modal_Scope() { ++modal.depth; }
Modal_Scope::~Modal_Scope() { Leave(modal); }

bool In_Modal() { return modal.depth > 0; }

void DoEvents()
{
    // The glib dispatcher skips events posted before the dispatch that runs
    // this handler began; sending them first lets every pending event run.
    ++yielding.depth;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    Leave(yielding);
}

void Post_Outside_Yield(QObject* context, std::function<void()> action)
{
    Queue_Past(yielding, { context, std::move(action) });
}

void Hold_Until_Modal_Ends(QObject* context, std::function<void()> action)
{
    if (modal.depth == 0)
        Queue_Past(modal, { context, std::move(action) });
    else
        modal.parked.push_back({ context, std::move(action) });
}

} // namespace platform::gates
