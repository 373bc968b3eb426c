#pragma once
// Small programs of our own that the window starts (the library check, the
// record's writer): found from this program's own path only, never through
// the search path or the current folder.

#include <string>
#include <sys/types.h>
#include <vector>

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

// A descriptor of ours that the started program finds as `to`.
struct Given_Fd {
    int from;
    int to;
};
// Starts `path` with `args` (argv[0] first): in a process group of its own
// (a Ctrl+C or a hang-up for the window's group, and a kill of a hung one,
// concern it alone), with the default signals and none blocked (this
// program ignores SIGPIPE), standard input and output on /dev/null, `given`
// open, and this program's environment without LD_PRELOAD: a preloaded tool
// (a debugger's, a test driver, a sanitizer runtime) is this program's. The
// search path stays. 0, or the errno that stopped it.
int Spawn_Own_Program(const std::string& path, const std::vector<std::string>& args,
                      const std::vector<Given_Fd>& given, pid_t* pid);

} // namespace platform::files
