#pragma once
// Ending the program from outside (a logout, Ctrl+C, kill) the way the
// operator ends it: the window closes as by its close box, so Unload runs
// and the port is closed, and the program exits with status 0.

class QWidget;

namespace platform::toolkit {

// From now on SIGTERM, SIGINT and SIGHUP close `window` and end every event
// loop, boxes included, with status 0. A second such signal while that runs
// ends the program at once, by that signal. Call once, on the event thread.
void Close_On_Termination_Signals(QWidget* window);

} // namespace platform::toolkit
