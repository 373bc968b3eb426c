#pragma once
// "what: " and the system's text for errno, for failures of a system call.

#include <QString>

#include <cerrno>
#include <cstring>

inline QString Errno_Text(const char* what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}
