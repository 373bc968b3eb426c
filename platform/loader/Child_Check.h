#pragma once
// Trying a library in a process of its own before the window maps it.

#include <string>

namespace platform::loader {

// Maps the library open as `library_fd` and calls `symbol` on known values
// in the checker program kelmora-libcheck: a library that crashes while it
// is mapped or called, hangs, computes wrongly or exports its name as data
// would otherwise take the window with it. The checker maps that same
// descriptor, never a path that may name another file by then. Empty when
// the library passed, otherwise why not, in Chinese.
std::string Check_In_Child(int library_fd, const std::string& symbol);

} // namespace platform::loader
