#pragma once
// The file system as the window needs it: where the desktop is, and writing
// a file whole or not at all, with the cause of a failure found out.

#include <QByteArray>
#include <QString>

namespace platform::files {

// Why a write failed, from the failed call and what the file system says
// now; the caller words the cause itself (the system's texts follow the
// locale).
enum class Write_Failure {
    None,
    No_Dir,
    Path_Not_Dir,
    No_Dir_Access,
    Is_Dir,
    Is_Device,      // the target is a device node, a FIFO, a socket or
    Is_Fifo,        // something else that is not a regular file: it is
    Is_Socket,      // left alone, never opened
    Not_Regular,
    Read_Only,
    No_Dir_Write,
    No_File_Write,
    Disk_Full,
    Not_Synced,     // the new file is in place, its folder entry not synced
    Other,          // see error
};

struct [[nodiscard]] Write_Result {
    Write_Failure failure = Write_Failure::None;
    int error = 0;  // errno of the call that failed, where one did
    explicit operator bool() const { return failure == Write_Failure::None; }
};

// Replaces `path` with `bytes`: written, flushed and synced to a new file
// in the same folder, which then takes the old one's place. A symbolic
// link is followed and kept; the replaced file's mode (and owner where we
// may) is kept. Until the new file is in place the old one, if any, is
// untouched.
Write_Result Write_File_Atomically(const QString& path, const QByteArray& bytes);

// The user's desktop folder, or the home folder where there is none.
QString Desktop_Folder();
// The user's documents folder, or the home folder where there is none.
QString Documents_Folder();

QString Join_Path(const QString& folder, const QString& name);

// A path written the way the system shows paths to its users.
QString Native_Path(const QString& path);

} // namespace platform::files
