#pragma once
// The loader's texts for the operator: Chinese clauses, paths shown escaped.

#include <sys/types.h>

#include <string>

namespace platform::loader {

// A path as the operator can read it (bytes that are not UTF-8 as \xNN).
std::string Shown(const std::string& path);
// The system's cause for `err` in Chinese.
std::string System_Reason(int err);
// "path：why".
std::string Of(const std::string& path, const std::string& why);
// What kind of file that is not a regular one `mode` names.
std::string Not_Regular(mode_t mode);
// The linker's refusal of a sound-looking file, as a clause of our own.
std::string Load_Reason(const std::string& text);

} // namespace platform::loader
