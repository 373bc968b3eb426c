#include "platform/files/Files.h"
#include "platform/files/Fd.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::files {

namespace {

// As many links as the kernel follows in one path.
constexpr int Max_Link_Depth = 40;

QByteArray Folder_Of(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    if (slash == 0)
        return QByteArrayLiteral("/");
    return path.left(slash);
}

// The cause of a failed call, in the terms the operator can act on: the
// folder or the file's permissions where those are what stops us.
Write_Result Diagnose(const QByteArray& path, int err)
{
    switch (err) {
    case ENOSPC:
        return { Write_Failure::Disk_Full, err };
    case EDQUOT: case EIO: case EFBIG: case ENAMETOOLONG: case ELOOP:
    case EMFILE: case ENFILE: case ENOMEM:
        return { Write_Failure::Other, err };
    default:
        break;
    }
    const QByteArray dir = Folder_Of(path);
    struct stat st {};
    if (::stat(dir.constData(), &st) != 0) {
        if (errno == EACCES)
            return { Write_Failure::No_Dir_Access, errno };
        return { errno == ENOTDIR ? Write_Failure::Path_Not_Dir : Write_Failure::No_Dir, errno };
    }
    if (!S_ISDIR(st.st_mode))
        return { Write_Failure::Path_Not_Dir, ENOTDIR };
    if (::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return { Write_Failure::Is_Dir, EISDIR };
    // A folder we may see but not enter stats fine.
    if (::access(dir.constData(), X_OK) != 0)
        return { Write_Failure::No_Dir_Access, errno };
    if (::access(dir.constData(), W_OK) != 0)
        return { errno == EROFS ? Write_Failure::Read_Only : Write_Failure::No_Dir_Write, errno };
    if (::access(path.constData(), F_OK) == 0 && ::access(path.constData(), W_OK) != 0)
        return { errno == EROFS ? Write_Failure::Read_Only : Write_Failure::No_File_Write, errno };
    return { Write_Failure::Other, err };
}

Write_Failure Kind_Of(mode_t mode)
{
    if (S_ISREG(mode))
        return Write_Failure::None;
    if (S_ISDIR(mode))
        return Write_Failure::Is_Dir;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return Write_Failure::Is_Device;
    if (S_ISFIFO(mode))
        return Write_Failure::Is_Fifo;
    if (S_ISSOCK(mode))
        return Write_Failure::Is_Socket;
    return Write_Failure::Not_Regular;
}

// The file a chain of symbolic links ends at, which need not exist yet.
bool Follow_Links(QByteArray* path, int* err)
{
    for (int depth = 0; depth <= Max_Link_Depth; ++depth) {
        struct stat st {};
        if (::lstat(path->constData(), &st) != 0) {
            *err = errno;
            return *err == ENOENT;
        }
        if (!S_ISLNK(st.st_mode))
            return true;
        QByteArray target(st.st_size > 0 ? st.st_size + 1 : 4096, '\0');
        const ssize_t n = ::readlink(path->constData(), target.data(), size_t(target.size()));
        if (n < 0 || n >= target.size()) {
            *err = n < 0 ? errno : ENAMETOOLONG;
            return false;
        }
        target.truncate(n);
        *path = target.startsWith('/') ? target : Folder_Of(*path) + '/' + target;
    }
    *err = ELOOP;
    return false;
}

bool Write_All(int fd, const QByteArray& bytes, int* err)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(std::min<qsizetype>(left, qsizetype(1) << 30)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *err = n < 0 ? errno : EIO;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

int Fsync(int fd)
{
    while (::fsync(fd) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

// A new file beside the target, never one that exists: O_EXCL.
int Create_Beside(const QByteArray& dir, mode_t mode, QByteArray* name, int* err)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        *name = dir + "/.kelmora-save-"
            + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        const int fd = ::open(name->constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST && errno != EINTR) {
            *err = errno;
            return -1;
        }
    }
    *err = EEXIST;
    return -1;
}

Read_Result Read_Open_File(const QByteArray& path, qint64 limit)
{
    const Fd fd(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.fd < 0)
        return { {}, errno };
    struct stat st {};
    if (::fstat(fd.fd, &st) != 0)
        return { {}, errno };
    if (const Write_Failure kind = Kind_Of(st.st_mode); kind != Write_Failure::None)
        return { {}, 0, kind };
    Read_Result r;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return { {}, errno };
        if (n == 0)
            return r;
        r.bytes.append(buffer, n);
        if (r.bytes.size() > limit)
            return { {}, EFBIG };
    }
}

// Another program may change the file while ours is being written: as many
// tries as that can reasonably take before we give up rather than write
// over its change.
constexpr int Edit_Tries = 8;

Write_Result Replace(const QByteArray& path, const QByteArray* bytes, const File_Edit* edit,
                     const Write_Options& options)
{
    QByteArray target = path;
    if (target.isEmpty())
        return { Write_Failure::No_Dir, ENOENT };
    int err = 0;
    if (!Follow_Links(&target, &err))
        return Diagnose(target, err);
    const QByteArray dir = Folder_Of(target);

    for (int tries = 1;; ++tries) {
        // What is there decides what we may do; a FIFO or a device is never
        // opened (a FIFO would block, a device would be written to).
        struct stat old {};
        const bool replacing = ::stat(target.constData(), &old) == 0;
        if (replacing) {
            if (const Write_Failure kind = Kind_Of(old.st_mode); kind != Write_Failure::None)
                return { kind, 0 };
            if (::access(target.constData(), W_OK) != 0)
                return { errno == EROFS ? Write_Failure::Read_Only : Write_Failure::No_File_Write, errno };
        }
        QByteArray now, made;
        if (edit) {
            if (replacing) {
                Read_Result r = Read_Open_File(target, options.read_limit);
                if (r.not_regular != Write_Failure::None)
                    return { r.not_regular, 0 };
                // Gone meanwhile: made from nothing, as a new file.
                if (r.error && r.error != ENOENT)
                    return Diagnose(target, r.error);
                now = std::move(r.bytes);
            }
            made = (*edit)(now);
            bytes = &made;
        }

        QByteArray temp;
        const int fd = Create_Beside(dir, mode_t(options.new_mode), &temp, &err);
        if (fd < 0)
            return Diagnose(target, err);

        bool ok = true;
        if (replacing) {
            // The owner where we may give the file away (root), else the group;
            // a user who cannot keep either still gets the file's permissions.
            const bool owner_kept = ::fchown(fd, old.st_uid, old.st_gid) == 0;
            if (!owner_kept && ::fchown(fd, uid_t(-1), old.st_gid) != 0) {
                // Neither kept: the new file is ours, with the old one's permissions.
            }
            if (::fchmod(fd, old.st_mode & 0777) != 0) {
                err = errno;
                ok = false;
            }
        } else if (options.exact_new_mode && ::fchmod(fd, mode_t(options.new_mode)) != 0) {
            err = errno;
            ok = false;
        }
        // Every step is checked here: a buffered writer can report success
        // after the file system refused the data.
        ok = ok && Write_All(fd, *bytes, &err);
        if (ok && (err = Fsync(fd)) != 0)
            ok = false;
        if (::close(fd) != 0 && ok) {
            err = errno;
            ok = false;
        }
        if (ok && edit) {
            const Read_Result again = Read_Open_File(target, options.read_limit);
            const bool same = replacing ? (again && again.bytes == now) : again.error == ENOENT;
            if (!same) {
                ::unlink(temp.constData());
                if (tries < Edit_Tries)
                    continue;
                return { Write_Failure::Other, EAGAIN };
            }
        }
        if (ok && ::rename(temp.constData(), target.constData()) != 0) {
            err = errno;
            ok = false;
        }
        if (!ok) {
            ::unlink(temp.constData());
            return Diagnose(target, err);
        }
        break;
    }

    // The new name lasts a crash only once its folder is synced. A folder
    // we may not read, or a file system that cannot sync one, is no failure
    // of the write.
    const int dir_fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        err = Fsync(dir_fd);
        ::close(dir_fd);
        if (err != 0 && err != EINVAL && err != EROFS)
            return { Write_Failure::Not_Synced, err };
    }
    return {};
}

} // namespace

Write_Result Write_File_Atomically(const QByteArray& path, const QByteArray& bytes, const Write_Options& options)
{
    return Replace(path, &bytes, nullptr, options);
}

Write_Result Write_File_Atomically(const QString& path, const QByteArray& bytes, const Write_Options& options)
{
    return Replace(QFile::encodeName(path), &bytes, nullptr, options);
}

Write_Result Edit_File_Atomically(const QByteArray& path, const File_Edit& edit, const Write_Options& options)
{
    return Replace(path, nullptr, &edit, options);
}

Read_Result Read_Regular_File(const QByteArray& path, qint64 limit)
{
    // stat first: open itself would wait on a FIFO with no writer.
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return { {}, errno };
    if (const Write_Failure kind = Kind_Of(st.st_mode); kind != Write_Failure::None)
        return { {}, 0, kind };
    return Read_Open_File(path, limit);
}

QByteArray Real_Path(const QByteArray& path)
{
    if (path.isEmpty())
        return {};
    char* real = ::realpath(path.constData(), nullptr);
    if (!real)
        return {};
    QByteArray out(real);
    ::free(real);
    return out;
}

QString Desktop_Folder()
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (desktop.isEmpty() || !QDir(desktop).exists())
        return QDir::homePath();
    return desktop;
}

QString Documents_Folder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty() || !QDir(documents).exists())
        return QDir::homePath();
    return documents;
}

QString Join_Path(const QString& folder, const QString& name) { return QDir(folder).filePath(name); }

QString Native_Path(const QString& path) { return QDir::toNativeSeparators(path); }

} // namespace platform::files
