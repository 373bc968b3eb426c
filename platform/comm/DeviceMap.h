#pragma once
#include <QByteArray>
#include <QString>
#include <cstdint>

namespace platform::comm {

// The device behind a port number: COMn is /dev/ttyS(n-1) unless the
// environment variable KELMORA_COMn names another device. A bare name such as
// "ttyUSB0" means /dev/ttyUSB0; anything with a slash is a path, a relative
// one taken from the directory the program was started in. The result is
// always absolute, so messages show the path actually tried. Returns an
// empty text for numbers below 1.
QString Device_For_Port(int16_t port);

// The same path as the system's bytes: a name need not be UTF-8, and the
// device is opened by the bytes it was given, not by their decoded text.
QByteArray Device_Name_For_Port(int16_t port);

// The directory the program was started in, read once before main() runs:
// a later change of the current directory does not move the devices.
QString Start_Directory();

} // namespace platform::comm
