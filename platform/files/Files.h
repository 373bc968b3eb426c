#pragma once
// The file system as the window needs it: where the desktop is, and writing
// a file whole or not at all, with the cause of a failure found out.

#include <QByteArray>
#include <QString>

#include <functional>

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

struct Write_Options {
    // A file that did not exist gets these permissions, less the umask
    // unless `exact_new_mode` (a settings file readable as usual whatever
    // the umask of the program that writes it).
    unsigned new_mode = 0666;
    bool exact_new_mode = false;
    // The most an edited file may hold (EFBIG beyond).
    qint64 read_limit = qint64(1) << 24;
};

// Replaces `path` (the system's bytes) with `bytes`: written, flushed and
// synced to a new file in the same folder, which then takes the old one's
// place, and the folder synced (Not_Synced where that failed: the new file
// is in place). A symbolic link is followed and kept; the replaced file's
// permissions (and owner where we may) are kept. Until the new file is in
// place the old one, if any, is untouched. Anything but a regular file is
// refused unopened.
Write_Result Write_File_Atomically(const QByteArray& path, const QByteArray& bytes,
                                   const Write_Options& options = {});
Write_Result Write_File_Atomically(const QString& path, const QByteArray& bytes,
                                   const Write_Options& options = {});

// The same, the new text made by `edit` from what the file holds (empty
// where there is none) just before it is replaced: read again after the
// new file is written, and made again if another program changed it
// meanwhile, so that a change of theirs is not written over.
using File_Edit = std::function<QByteArray(const QByteArray& now)>;
Write_Result Edit_File_Atomically(const QByteArray& path, const File_Edit& edit,
                                  const Write_Options& options = {});

struct Read_Result {
    QByteArray bytes;
    int error = 0;   // errno; ENOENT where nothing is there
    // Is_Dir, Is_Device, Is_Fifo, Is_Socket or Not_Regular where the path
    // names something else than a regular file (never opened for it).
    Write_Failure not_regular = Write_Failure::None;
    explicit operator bool() const { return error == 0 && not_regular == Write_Failure::None; }
};

// A regular file's bytes, never blocking: the path is looked at before it
// is opened, opened without waiting (a FIFO put there meanwhile answers at
// once) and looked at again through the descriptor. More than `limit`
// bytes is EFBIG.
Read_Result Read_Regular_File(const QByteArray& path, qint64 limit);

// The file a path names with every link followed, as the system's bytes;
// empty where it names nothing.
QByteArray Real_Path(const QByteArray& path);

// The user's desktop folder, or the home folder where there is none.
QString Desktop_Folder();
// The user's documents folder, or the home folder where there is none.
QString Documents_Folder();

QString Join_Path(const QString& folder, const QString& name);

// A path written the way the system shows paths to its users.
QString Native_Path(const QString& path);

} // namespace platform::files
