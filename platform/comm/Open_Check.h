#pragma once
// What stands between the operator and a serial device: the device itself,
// this user's rights, other programs' lock files and the lock folders.

#include "platform/comm/MSComm.h"

#include <QByteArray>
#include <QSerialPort>

namespace platform::comm {

// Everything that can be known before the port library opens `given`: that
// it is a character device this user may open, that no live program holds a
// lock on it under its real name or the name given (stale locks are taken
// away where this user may), and that a lock of our own can be made.
// `*real` is the device's own path, symlinks resolved: the port library
// opens that, so its lock is named after the device whatever link led there,
// and it never meets a lock we have not judged ourselves.
Comm_Result Check_Before_Open(const QByteArray& given, QByteArray* real);

// Why the port library could not open `real` although the checks passed.
Comm_Result Diagnose_Open_Failure(const QByteArray& given, const QByteArray& real,
                                  QSerialPort::SerialPortError error);

} // namespace platform::comm
