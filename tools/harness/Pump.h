#pragma once
#include <functional>

// Spins the Qt event loop until `done` holds or `timeout_ms` passes.
// Returns whether `done` held. Deadlines here are generous failure limits,
// never performance assertions.
bool Pump_Until(const std::function<bool()>& done, int timeout_ms = 5000);

// Spins the event loop for about `ms` milliseconds.
void Pump_For(int ms);
