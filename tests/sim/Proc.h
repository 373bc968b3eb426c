#pragma once
// What the kernel shows of other processes: their pseudo-terminals' lock
// files, the members of a session, whether they handle the stop signals.

#include <QList>
#include <QString>
#include <QStringList>

#include <sys/types.h>

// The lock files of the pseudo-terminals a process holds open, as the
// serial port library names them (LCK..pts_N in the first writable of its
// lock folders) that name it as their holder.
QStringList Pty_Locks(pid_t pid);

// The process a lock file names as its holder; -1 when there is no file.
// A pseudo-terminal freed by one process may be another's a moment later,
// with a lock of the same name.
qint64 Lock_Holder(const QString& lock);

// Every process of session `sid`, with its command name.
struct Member {
    pid_t pid;
    QString name;
};
QList<Member> Session_Members(pid_t sid);

// Whether SIGINT, SIGTERM and SIGHUP are all caught or blocked (read from
// a signalfd) by `pid`, so none of them can end it before it cleans up.
bool Handles_Stop_Signals(pid_t pid);
