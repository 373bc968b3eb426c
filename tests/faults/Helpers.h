#pragma once
// Finding the fault tests' helper programs, and running them as nobody.

#include <QString>

// A helper program beside the test program: in bin/ of the build tree, or
// in the copy that faults-as-user.sh runs as the user nobody, so never a
// path fixed at build time.
QString Helper_Program(const char* file_name);

// `program` where the user nobody can start it: the program itself where
// nobody can reach it, else a copy (with libTindral.so, if it sits beside
// it) in a temporary folder nobody may enter, e.g. for a build tree in
// root's 0700 home. The copy is removed when the test program ends. Empty
// when nobody can reach neither.
QString Reachable_By_Nobody(const QString& program);

// A runtime folder (XDG_RUNTIME_DIR) owned by the user nobody, for a program
// run as nobody: without one Qt makes /tmp/runtime-nobody and leaves it.
// Removed when the test program ends.
QString Runtime_Dir_For_Nobody();
