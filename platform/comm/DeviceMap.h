#pragma once
#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>

namespace platform::comm {

// Where the device behind COMn comes from, first to last.
enum class Device_Source { Command_Line, Environment, Settings_File, Default };

struct Device_Choice {
    Device_Source source = Device_Source::Default;
    QString given;       // the name as its source spells it
    QString fault;       // the settings file could not be read: why, in Chinese
    QByteArray name;     // the device as the system's bytes, which it is opened by
    // The device's path as text: always absolute; empty where `fault` says why.
    QString device() const { return QFile::decodeName(name); }
};

// The device behind a port number, from the first source that names one:
// the command line (--comN), the environment variable KELMORA_COMn, the
// settings file (read again at every call, so a change made meanwhile
// counts at the next open), else /dev/ttyS(n-1). A bare name such as
// "ttyUSB0" means /dev/ttyUSB0; anything with a slash is a path, a relative
// one taken from the directory the program was started in. Numbers below 1
// give an empty device.
Device_Choice Choose_Device(int16_t port);
QString Device_For_Port(int16_t port);

// The same path as the system's bytes: a name need not be UTF-8, and the
// device is opened by the bytes it was given, not by their decoded text.
QByteArray Device_Name_For_Port(int16_t port);

// What --comN named; an empty name forgets it.
void Set_Command_Line_Device(int16_t port, const QString& name);
// The same by the system's bytes, as the command line gave them.
void Set_Command_Line_Device_Name(int16_t port, const QByteArray& name);

// The name rules alone.
QString Resolve_Device_Name(const QString& name);
QByteArray Resolve_Device_Name(const QByteArray& name);
QString Default_Device(int16_t port);

// The variable that maps `port`: KELMORA_COMn.
QByteArray Environment_Variable(int16_t port);

// The directory the program was started in, read once before main() runs:
// a later change of the current directory does not move the devices.
QString Start_Directory();
// The same as the system's bytes.
QByteArray Start_Directory_Name();

} // namespace platform::comm
