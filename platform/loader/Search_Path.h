#pragma once
// Where the dynamic linker would look for a library by bare name, as a list
// of folders we walk ourselves, so every file is checked before it is mapped.

#include <string>
#include <vector>

namespace platform::loader {

// The program's absolute search entries (LD_LIBRARY_PATH as read at
// start-up, RUNPATH, the default folders), then, unless a relative entry
// would resolve against the current folder, the folders the linker's cache
// is built from (ld.so.conf with its includes); each folder once. A bare
// name handed to dlopen would be searched with the RUNPATH of dlopen's
// caller, which is not the program when something interposes dlopen (a
// sanitizer runtime does).
std::vector<std::string> Search_Dirs();

} // namespace platform::loader
