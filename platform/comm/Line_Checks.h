#pragma once
// What the Linux serial driver can say about an open line: its overrun
// counters, its modem lines, its latency, and why it was lost.

#include <QByteArray>
#include <QSerialPort>
#include <QString>

#include <cstdint>
#include <optional>

namespace platform::comm::line {

// The driver's overrun count; nothing for a line without counters, such as
// a pseudo-terminal.
std::optional<quint64> Overrun_Count(int fd);

// A pseudo-terminal refuses every modem-line request as not a tty's.
bool Has_Modem_Lines(int fd);

// USB adapters otherwise hold reply bytes back for their latency timer.
void Ask_Low_Latency(int fd);

// A hung-up or vanished line says so through poll() and its device node;
// anything else that fails a read or write passes.
bool Line_Still_There(int fd, const QByteArray& device);

// Why an open line was lost, from what the device is now rather than from
// the last error text, which depends on which call happened to fail first.
QString Loss_Reason(int fd, const QByteArray& device, QSerialPort::SerialPortError error);

} // namespace platform::comm::line
