#include "files/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform::files {

namespace {

Write_Result Diagnose(const QString& path, const QString& system_text)
{
    const QFileInfo target(path);
    const QByteArray dir = QFile::encodeName(target.absolutePath());
    struct stat st {};
    if (::stat(dir.constData(), &st) != 0) {
        if (errno == EACCES)
            return { Write_Failure::No_Dir_Access, {} };
        return { errno == ENOTDIR ? Write_Failure::Path_Not_Dir : Write_Failure::No_Dir, {} };
    }
    if (!S_ISDIR(st.st_mode))
        return { Write_Failure::Path_Not_Dir, {} };
    if (target.isDir())
        return { Write_Failure::Is_Dir, {} };
    if (::access(dir.constData(), W_OK | X_OK) != 0) {
        if (errno == EROFS)
            return { Write_Failure::Read_Only, {} };
        return { Write_Failure::No_Dir_Write, {} };
    }
    if (target.exists() && ::access(QFile::encodeName(path).constData(), W_OK) != 0)
        return { errno == EROFS ? Write_Failure::Read_Only : Write_Failure::No_File_Write, {} };
    struct statvfs fs {};
    if (::statvfs(dir.constData(), &fs) == 0 && fs.f_bavail == 0)
        return { Write_Failure::Disk_Full, {} };
    return { Write_Failure::Other, system_text };
}

} // namespace

Write_Result Write_File_Atomically(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    bool ok = file.open(QIODevice::WriteOnly);
    if (ok) {
        ok = file.write(bytes) == bytes.size();
        ok = file.commit() && ok;
    }
    if (ok)
        return {};
    Write_Result r = Diagnose(path, file.errorString());
    file.cancelWriting();
    return r;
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
