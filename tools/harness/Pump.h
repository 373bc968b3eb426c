#pragma once
#include <functional>

// The generous failure limit for a wait that ends when something happens (a
// sanitizer build is slow); only a broken run ever reaches it.
constexpr int Limit_Ms = 20000;
// How long a check that nothing more comes waits: long enough for a late
// frame or one status tick to show.
constexpr int Settle_Ms = 300;

// Spins the Qt event loop until `done` holds or `timeout_ms` passes.
// Returns whether `done` held. Deadlines here are generous failure limits,
// never performance assertions.
bool Pump_Until(const std::function<bool()>& done, int timeout_ms = 5000);

// Spins the event loop for about `ms` milliseconds.
void Pump_For(int ms);

// Qt's offscreen platform unless the environment names one; call it before
// the application object is made.
void Default_To_Offscreen();

// Runs a nested event loop for `ms` milliseconds, as a modal wait does.
void Wait_In_Loop(int ms);
