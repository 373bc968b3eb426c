#pragma once
// Binding a function of a shared library by file name.

#include <string>

namespace platform::loader {

// The file the platform actually looks for: "Tindral.dll" -> "libTindral.so".
// A name that is already a Linux library name is returned unchanged.
std::string Library_File_Name(const std::string& name);

struct Bound_Function {
    void* address = nullptr;   // null when binding failed
    std::string error;         // why it failed, in Chinese (UTF-8) for the operator; empty on success
};

// Loads the library `name` (a Windows-style "X.dll" name is mapped by
// Library_File_Name) and looks up `symbol` by its export name. Search order:
// the directory of the running program first, then the dynamic linker's own
// search path (LD_LIBRARY_PATH, the program's RUNPATH, the default
// directories), then the directories the linker's cache is made from
// (ld.so.conf); never the current directory. A candidate that is not a
// regular file, or not a complete shared object for this machine, is
// skipped without being opened for more than reading its headers. The first
// sound candidate is opened once: that open file is first loaded, and
// `symbol` called on known values where it is one of Tindral's, by the
// checker program kelmora-libcheck in a process of its own; only if it
// passes is that same open file mapped here, whatever its path leads to by
// then. The library, and the descriptor that names it, stay until the
// process ends.
Bound_Function Bind_Function(const std::string& name, const std::string& symbol);

} // namespace platform::loader
