/*
 * Reads the state of other processes from /proc and from lock files. Pty_Locks turns a process's
 * open terminals into lock file names and keeps those that Lock_Holder ascribes to it. Each call
 * is a snapshot, and a process may end midway; what cannot be opened is skipped or answered with
 * -1 or false.
 */
#include "tests/sim/Proc.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>

QStringList Pty_Locks(pid_t pid)
{
    QStringList locks;
    const QString fd_dir = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString& fd : QDir(fd_dir).entryList(QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(fd_dir + '/' + fd);
        if (!target.startsWith(QLatin1String("/dev/pts/")))
            continue;
        // "/dev/pts/" is nine characters long, so "/dev/pts/5" gives "LCK..pts_5".
        const QString name = QStringLiteral("LCK..pts_") + target.mid(9);
        for (const char* dir : { "/var/lock", "/run/lock", "/tmp" }) {
            // Only the process's own: other programs' stale locks may lie about.
            const QString path = QFileInfo(QString::fromLatin1(dir) + '/' + name).canonicalFilePath();
            // One lock folder may be a link to another; the canonical path keeps such a file from
            // being listed twice. It is empty when the file does not exist.
            if (!path.isEmpty() && !locks.contains(path) && Lock_Holder(path) == pid)
                locks << path;
        }
    }
    return locks;
}

qint64 Lock_Holder(const QString& lock)
{
    QFile file(lock);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.readLine().trimmed().toLongLong();
}

QList<Member> Session_Members(pid_t sid)
{
    QList<Member> members;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const pid_t pid = pid_t(entry.toInt(&numeric));
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (name) state ppid pgrp session ...; the name may hold spaces.
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('(');
        // The last ')' is taken because the name may itself contain one.
        const qsizetype close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        // For "12 (a b) S 1 12 12" the fields start at "S", so index 3 is the session.
        if (fields.size() > 3 && fields[3].toInt() == sid)
            members.append({ pid, QString::fromLocal8Bit(line.mid(open + 1, close - open - 1)) });
    }
    return members;
}

bool Handles_Stop_Signals(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    quint64 handled = 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:") || line.startsWith("SigBlk:"))
            handled |= line.mid(7).trimmed().toULongLong(nullptr, 16);
    }
    for (const int sig : { SIGINT, SIGTERM, SIGHUP }) {
        // Signal n is bit n - 1 of the mask: SIGTERM, 15, is 0x4000.
        if (!(handled & (quint64(1) << (sig - 1))))
            return false;
    }
    return true;
}
