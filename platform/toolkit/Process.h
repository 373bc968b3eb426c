#pragma once
// What the process needs of the system before the window exists: all the
// file descriptors it is allowed, and no death by a reader gone away.

namespace platform::toolkit {

// Raises the soft limit of open files to the hard limit and ignores SIGPIPE
// (a write to a closed pipe or socket fails with EPIPE instead). Call at
// start, before the QApplication.
void Prepare_Process();

// Descriptors the process may still open under its soft limit; a large
// number where it cannot be told.
int Free_Descriptors();

// The soft limit of open files.
int Descriptor_Limit();

// Qt's file dialog starts threads, and GLib ends the process when it cannot
// get a descriptor for a thread's wakeup: this many must be free before the
// dialog opens (it takes about eight, more while the operator browses).
constexpr int Save_Dialog_Descriptors = 32;

} // namespace platform::toolkit
