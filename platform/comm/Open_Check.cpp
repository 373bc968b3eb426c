#include "platform/comm/Open_Check.h"
#include "platform/comm/Reasons.h"
#include "platform/text/Errno_Reason.h"

#include <QFile>
#include <QList>
#include <QStandardPaths>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace platform::comm {

namespace {

namespace R = reasons;
using text::Errno_Reason;
using text::Readable_Path;

// The folders serial lock files are kept in, in the order the port library
// tries them; it falls back on the temporary folder last.
QList<QByteArray> Lock_Dirs()
{
    QList<QByteArray> dirs = { "/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp",
                               "/tmp", "/var/tmp", "/var/lock/lockdev", "/run/lock" };
    const QByteArray temp = QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::TempLocation));
    if (!temp.isEmpty() && !dirs.contains(temp))
        dirs << temp;
    return dirs;
}

// The port library names a lock after the path below /dev with '/' made '_'
// (any other path whole); other programs often after its last part alone.
QList<QByteArray> Lock_Names(const QByteArray& path)
{
    QByteArray flat = path.startsWith("/dev/") ? path.mid(5) : path;
    flat.replace('/', '_');
    QList<QByteArray> names { "LCK.." + flat };
    const QByteArray last = "LCK.." + path.mid(path.lastIndexOf('/') + 1);
    if (!names.contains(last))
        names << last;
    return names;
}

enum class Read_Result { None, Read, Not_A_File };

// A lock is a small regular file. Anything else under its name (a link, a
// FIFO, a device) is never opened, so a planted name cannot make us open
// another device, and it blocks the open as a lock we cannot read.
Read_Result Read_Lock(const QByteArray& file, QByteArray* content)
{
    struct stat st {};
    if (::lstat(file.constData(), &st) != 0)
        return Read_Result::None;
    if (!S_ISREG(st.st_mode))
        return Read_Result::Not_A_File;
    const int fd = ::open(file.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? Read_Result::None : Read_Result::Not_A_File;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Read_Result::Not_A_File;
    }
    char buf[256];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    *content = n > 0 ? QByteArray(buf, int(n)) : QByteArray();
    return Read_Result::Read;
}

// The holder's pid comes first in every format in use: the plain "%10d\n",
// minicom's "%10d minicom user\n" and the port library's "pid\nprogram\nhost\n".
qint64 Lock_Pid(const QByteArray& content)
{
    bool ok = false;
    const qint64 pid = content.simplified().split(' ').value(0).toLongLong(&ok);
    return ok && pid > 0 && pid <= INT_MAX ? pid : 0;
}

// A pid we may not signal still belongs to a live process.
bool Alive(qint64 pid) { return ::kill(pid_t(pid), 0) == 0 || errno == EPERM; }

QString Process_Name(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    return comm.open(QIODevice::ReadOnly) ? Readable_Path(comm.readAll().trimmed()) : QString();
}

// Whether this process may delete `file` from its directory.
bool May_Remove(const QByteArray& file)
{
    const QByteArray dir = file.left(file.lastIndexOf('/'));
    struct stat ds {}, fs {};
    if (::access(dir.constData(), W_OK | X_OK) != 0 || ::stat(dir.constData(), &ds) != 0)
        return false;
    if (!(ds.st_mode & S_ISVTX) || ::geteuid() == 0)
        return true;
    return ::lstat(file.constData(), &fs) == 0 && (fs.st_uid == ::geteuid() || ds.st_uid == ::geteuid());
}

Comm_Result In_Use(const QString& shown, const QString& reason) { return { comPortInUse, shown, reason }; }

// Refuses the open while any lock of the device's names belongs to a live
// process, whatever its format or age; a lock whose process is gone is
// taken away (never one that changed since it was read).
Comm_Result Check_Locks(const QList<QByteArray>& paths, const QString& shown)
{
    QList<QByteArray> names;
    for (const QByteArray& p : paths)
        for (const QByteArray& n : Lock_Names(p))
            if (!names.contains(n))
                names << n;
    for (const QByteArray& dir : Lock_Dirs()) {
        for (const QByteArray& name : names) {
            const QByteArray file = dir + '/' + name;
            const QString file_shown = Readable_Path(file);
            for (int look = 0; look < 3; ++look) {
                QByteArray content;
                const Read_Result read = Read_Lock(file, &content);
                if (read == Read_Result::None)
                    break;
                const qint64 pid = read == Read_Result::Read ? Lock_Pid(content) : 0;
                if (pid == 0)
                    return In_Use(shown, R::Locked.arg(file_shown));
                if (Alive(pid)) {
                    const QString program = Process_Name(pid);
                    return In_Use(shown, program.isEmpty() ? R::Locked_By_Pid.arg(pid) : R::Locked_By.arg(pid).arg(program));
                }
                if (!May_Remove(file))
                    return In_Use(shown, R::Locked_Stale.arg(file_shown).arg(pid));
                QByteArray again;
                if (Read_Lock(file, &again) != Read_Result::Read || again != content)
                    continue;   // replaced meanwhile: judge the new one
                if (::unlink(file.constData()) == 0 || errno == ENOENT)
                    break;
                if (errno == EACCES || errno == EPERM)
                    return In_Use(shown, R::Locked_Stale.arg(file_shown).arg(pid));
                return In_Use(shown, R::Locked.arg(file_shown));
            }
        }
    }
    return Comm_Result::Ok();
}

// The folder the port library will make its lock in, by its own rule, once
// no lock of the device is left: the first it may read and write.
QByteArray Lock_Dir_For_Library()
{
    for (const QByteArray& dir : Lock_Dirs())
        if (::access(dir.constData(), R_OK | W_OK | X_OK) == 0)
            return dir;
    return {};
}

QString Existing_Lock_Dirs()
{
    QStringList shown;
    for (const QByteArray& dir : Lock_Dirs()) {
        struct stat st {};
        if (::stat(dir.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            shown << Readable_Path(dir);
    }
    return shown.join(QStringLiteral("、"));
}

QString User_Name(uid_t uid)
{
    std::vector<char> buf(16384);
    passwd pw {}, *found = nullptr;
    if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found)
        return Readable_Path(QByteArray(found->pw_name));
    return QString::number(uid);
}

QString Group_Name(gid_t gid)
{
    std::vector<char> buf(16384);
    group gr {}, *found = nullptr;
    if (::getgrgid_r(gid, &gr, buf.data(), buf.size(), &found) == 0 && found)
        return Readable_Path(QByteArray(found->gr_name));
    return QString::number(gid);
}

bool In_Group(gid_t gid)
{
    if (::getegid() == gid)
        return true;
    const int n = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(size_t(n > 0 ? n : 0));
    if (n <= 0 || ::getgroups(n, groups.data()) != n)
        return false;
    for (gid_t g : groups)
        if (g == gid)
            return true;
    return false;
}

// The remedy that would really help: joining the device's group only where
// that group may read and write it.
QString Permission_Reason(const struct stat& st)
{
    const mode_t m = st.st_mode;
    const bool group_rw = (m & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    const bool owner_rw = (m & (S_IRUSR | S_IWUSR)) == (S_IRUSR | S_IWUSR);
    const bool other_rw = (m & (S_IROTH | S_IWOTH)) == (S_IROTH | S_IWOTH);
    if (group_rw && !In_Group(st.st_gid)) {
        const QString group = Group_Name(st.st_gid);
        return group == QLatin1String("dialout") ? R::Permission_Dialout : R::Permission_Group.arg(group);
    }
    if (owner_rw && !group_rw && !other_rw && st.st_uid != ::geteuid())
        return R::Permission_Owner.arg(User_Name(st.st_uid));
    return R::Permission_Mode.arg(User_Name(st.st_uid), Group_Name(st.st_gid),
                                  QStringLiteral("%1").arg(uint(m & 07777), 4, 8, QLatin1Char('0')));
}

// /dev/tty stands for the process's controlling terminal.
bool Is_Controlling_Tty(const QByteArray& path)
{
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == makedev(5, 0);
}

} // namespace

Comm_Result Check_Before_Open(const QByteArray& given, QByteArray* real)
{
    const QString shown = Readable_Path(given);
    struct stat st {};
    if (::stat(given.constData(), &st) != 0) {
        const int err = errno;
        if (err == ENOENT)
            return { comInvalidPortNumber, shown, R::Missing };
        if (err == ENOTDIR)
            return { comInvalidPortNumber, shown, text::Errno_Reason(ENOTDIR) };
        // stat needs only search rights on the directories above the device.
        if (err == EACCES)
            return { comNoPermission, shown, R::Dir_Permission };
        return { comOpenFailed, shown, R::Failed.arg(Errno_Reason(err)) };
    }
    if (!S_ISCHR(st.st_mode))
        return { comInvalidPortNumber, shown, R::Not_Device };
    if (::access(given.constData(), R_OK | W_OK) != 0 && errno == EACCES)
        return { comNoPermission, shown, Permission_Reason(st) };

    char* resolved = ::realpath(given.constData(), nullptr);
    if (!resolved) {
        const int err = errno;
        return { comOpenFailed, shown, R::Failed.arg(Errno_Reason(err)) };
    }
    *real = QByteArray(resolved);
    std::free(resolved);
    // The port library takes the path as text.
    if (QFile::encodeName(QFile::decodeName(*real)) != *real)
        return { comOpenFailed, shown, R::Name_Not_Text.arg(Readable_Path(*real)) };

    Comm_Result locked = Check_Locks({ *real, given }, shown);
    if (!locked)
        return locked;
    if (Lock_Dir_For_Library().isEmpty())
        return { comNoPermission, shown, R::No_Lock_Dir.arg(Existing_Lock_Dirs()) };
    return Comm_Result::Ok();
}

Comm_Result Diagnose_Open_Failure(const QByteArray& given, const QByteArray& real,
                                  QSerialPort::SerialPortError error)
{
    const QString shown = Readable_Path(given);
    const int fd = ::open(real.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        struct stat st {};
        switch (err) {
        case EBUSY: return { comPortInUse, shown, R::Exclusive };
        case EACCES:
        case EPERM:
            if (::stat(real.constData(), &st) == 0)
                return { comNoPermission, shown, Permission_Reason(st) };
            return { comNoPermission, shown, R::Failed.arg(Errno_Reason(err)) };
        case ENXIO:
            if (Is_Controlling_Tty(real))
                return { comOpenFailed, shown, R::No_Ctty };
            return { comInvalidPortNumber, shown, R::Gone };
        case ENODEV:
        case ENOENT: return { comInvalidPortNumber, shown, R::Gone };
        case EIO: return { comOpenFailed, shown, R::No_Response };
        default: return { comOpenFailed, shown, R::Failed.arg(Errno_Reason(err)) };
        }
    }
    termios tio {};
    const bool is_tty = ::tcgetattr(fd, &tio) == 0;
    const int tty_err = errno;
    ::close(fd);
    if (!is_tty) {
        if (tty_err == ENOTTY || tty_err == EINVAL)
            return { comInvalidPortNumber, shown, R::Not_Serial };
        if (tty_err == EIO)
            return { comOpenFailed, shown, R::No_Response };
        return { comOpenFailed, shown, R::Failed.arg(Errno_Reason(tty_err)) };
    }
    // The device opens for us: the library failed on its lock or its settings.
    if (error == QSerialPort::PermissionError) {
        // Another program may have locked it since we looked.
        Comm_Result locked = Check_Locks({ real, given }, shown);
        if (!locked)
            return locked;
        const QByteArray dir = Lock_Dir_For_Library();
        if (dir.isEmpty())
            return { comNoPermission, shown, R::No_Lock_Dir.arg(Existing_Lock_Dirs()) };
        return { comNoPermission, shown, R::Lock_Failed.arg(Readable_Path(dir)) };
    }
    return { comOpenFailed, shown, R::Failed.arg(R::Library_Failed) };
}

} // namespace platform::comm
