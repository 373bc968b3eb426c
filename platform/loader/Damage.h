#pragma once
// Whether a candidate file is a complete shared object for this machine,
// read from its headers before anything maps it.

#include <sys/stat.h>

#include <string>

namespace platform::loader {

// Why the open regular file `fd` (whose fstat is `st`) is not a complete
// shared object for this machine; empty when it is. dlopen maps segments
// without checking that the file holds them, and touching a page past the
// end of a truncated file kills the process.
std::string Damage(int fd, const struct stat& st);

} // namespace platform::loader
