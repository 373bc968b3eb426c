#include "platform/gates/Gates.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

#include <utility>
#include <vector>

namespace platform::gates {

namespace {

struct Held {
    QPointer<QObject> context;
    std::function<void()> action;
    bool first = false;   // ahead of the events already queued
};

// Runs an action posted at high priority: the events queued so far keep
// their order behind it.
class Action_Event : public QEvent {
public:
    static QEvent::Type Kind()
    {
        static const auto kind = QEvent::Type(QEvent::registerEventType());
        return kind;
    }
    explicit Action_Event(std::function<void()> f) : QEvent(Kind()), action(std::move(f)) {}
    std::function<void()> action;
};

class Action_Runner : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (e->type() != Action_Event::Kind())
            return QObject::event(e);
        static_cast<Action_Event*>(e)->action();
        return true;
    }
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
    if (h.first) {
        // One runner for the thread's lifetime; the context is checked when
        // the action comes due.
        static Action_Runner* runner = new Action_Runner;
        QCoreApplication::postEvent(runner, new Action_Event([&gate, h = std::move(h)]() mutable {
            if (!h.context)
                return;
            if (gate.depth > 0)
                gate.parked.push_back(std::move(h));
            else
                h.action();
        }), Qt::HighEventPriority);
        return;
    }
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

// Actions waiting for the loop's next pause, and the dispatcher told about
// them (a new application has a new one).
std::vector<Held> idle;
QPointer<QAbstractEventDispatcher> idle_dispatcher;

void Run_Idle()
{
    if (yielding.depth > 0 || idle.empty())
        return;
    auto due = std::move(idle);
    idle.clear();
    for (auto& h : due) {
        if (h.context)
            h.action();
    }
}

} // namespace

void Run_When_Idle(QObject* context, std::function<void()> action)
{
    if (!context)
        return;
    auto* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher) {
        // No event loop to wait for: through the queue, as it will have one.
        Post_Outside_Yield(context, std::move(action));
        return;
    }
    if (idle_dispatcher != dispatcher) {
        idle_dispatcher = dispatcher;
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, &Run_Idle);
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher, &Run_Idle);
    }
    idle.push_back({ context, std::move(action) });
}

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

void Post_Outside_Yield_First(QObject* context, std::function<void()> action)
{
    Queue_Past(yielding, { context, std::move(action), true });
}

void Hold_Until_Modal_Ends(QObject* context, std::function<void()> action)
{
    if (modal.depth == 0)
        Queue_Past(modal, { context, std::move(action) });
    else
        modal.parked.push_back({ context, std::move(action) });
}

} // namespace platform::gates
