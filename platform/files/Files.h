#pragma once
// The file system as the window needs it: where the desktop is, and writing
// a file whole or not at all, with the cause of a failure found out.

#include <QByteArray>
#include <QString>

namespace platform::files {

// Why a write failed, from what the file system says now: the system's own
// error text is in English, so the caller words the cause itself.
enum class Write_Failure {
    None,
    No_Dir,
    Path_Not_Dir,
    No_Dir_Access,
    Is_Dir,
    Read_Only,
    No_Dir_Write,
    No_File_Write,
    Disk_Full,
    Other,          // see system_text
};

struct [[nodiscard]] Write_Result {
    Write_Failure failure = Write_Failure::None;
    QString system_text;
    explicit operator bool() const { return failure == Write_Failure::None; }
};

// Replaces `path` with `bytes`; on failure the old file, if any, is untouched.
Write_Result Write_File_Atomically(const QString& path, const QByteArray& bytes);

// The user's desktop folder, or the home folder where there is none.
QString Desktop_Folder();
// The user's documents folder, or the home folder where there is none.
QString Documents_Folder();

QString Join_Path(const QString& folder, const QString& name);

// A path written the way the system shows paths to its users.
QString Native_Path(const QString& path);

} // namespace platform::files
