#pragma once
// What may run while a handler waits. Everything runs on the window's event
// thread, one handler at a time; two things let other events in: a modal box
// (the handler waits until it is dismissed) and a handler's yield to pending
// events. These gates decide which events pass:
//
// - While a modal box of ours is open, nothing held by Hold_Until_Modal_Ends
//   runs (the timers' ticks, the serial control's events). Each is parked
//   and queued again, in the order it came, once the last box has closed; a
//   box opened before it comes due holds it once more.
// - A handler's DoEvents runs every pending event to its end before it
//   returns, nested serial events and their readings included.
// - Post_Outside_Yield defers an action past every DoEvents under way: it
//   runs after the outermost handler that yielded has returned.
//
// The toolkit's boxes and dialogs open a Modal_Scope; the timers and the
// serial control go through the holds.

#include <functional>

class QObject;

namespace platform::gates {

// Open for as long as a modal box or dialog of ours is: In_Modal() holds.
class Modal_Scope {
public:
    Modal_Scope();
    ~Modal_Scope();
    Modal_Scope(const Modal_Scope&) = delete;
    Modal_Scope& operator=(const Modal_Scope&) = delete;
};

// True while a modal box of ours is open.
bool In_Modal();

// Handles every pending window event, timers and serial traffic included.
void DoEvents();

// Runs `action` through the event queue of `context`, but never inside a
// handler's DoEvents: coming due there, it waits until the outermost
// DoEvents has returned, so that it runs after the handler that yielded.
// `context` going away cancels it.
void Post_Outside_Yield(QObject* context, std::function<void()> action);
// The same, but ahead of the events already queued (those posted at high
// priority aside); they keep their order behind it.
void Post_Outside_Yield_First(QObject* context, std::function<void()> action);

// Runs `action` once the event loop is done with what it is handling now:
// as it is about to wait for more (or, where it is spun without waiting, as
// it starts its next round), never inside a handler's DoEvents. Nothing is
// posted, so the loop is not woken for it; a handler can leave work here at
// every reply for nothing. `context` going away cancels it.
void Run_When_Idle(QObject* context, std::function<void()> action);

// Runs `action` through the event queue of `context` when no modal box is
// open: posted while one is, it waits until the last has closed, and a box
// opened before it comes due holds it again. `context` going away cancels it.
void Hold_Until_Modal_Ends(QObject* context, std::function<void()> action);

} // namespace platform::gates
