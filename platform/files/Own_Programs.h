#pragma once
// Small programs of our own that the window starts (the library check, the
// record's writer): found from this program's own path only, never through
// the search path or the current folder.

#include <string>

namespace platform::files {

// The folder of the running program, empty where it cannot be told.
std::string Program_Directory();

struct Own_Program {
    std::string path;        // empty where none was found
    std::string beside;      // where it was looked for: beside the program
    std::string installed;   // and in the package's private folder
    bool no_self = false;    // this program's own place was unknown
};
// `name` beside the program (the build tree) or where the package installs
// it; a regular, executable file only.
Own_Program Find_Own_Program(const char* name);

} // namespace platform::files
