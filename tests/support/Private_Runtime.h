#pragma once
// Without XDG_RUNTIME_DIR Qt makes /tmp/runtime-<user> and leaves it there:
// a test program gets one of its own in its temporary folder instead.

#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

inline void Use_Private_Runtime_Dir(const QTemporaryDir& dir)
{
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && dir.isValid())
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()));
}
