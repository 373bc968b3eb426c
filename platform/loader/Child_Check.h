#pragma once
// Trying a library in a process of its own before the window maps it.

#include <string>

namespace platform::loader {

// Loads `path` and calls `symbol` in the checker program kelmora-libcheck:
// a library that crashes while it is mapped or called, hangs, computes
// wrongly or exports its name as data would otherwise take the window with
// it. Empty when the library passed, otherwise why not, in Chinese.
std::string Check_In_Child(const std::string& path, const std::string& symbol);

} // namespace platform::loader
