#pragma once
#include <QString>
#include <cstdint>

namespace platform::comm {

// The device behind a port number: COMn is /dev/ttyS(n-1) unless the
// environment variable KELMORA_COMn names another device path. Returns an
// empty text for numbers below 1.
QString Device_For_Port(int16_t port);

} // namespace platform::comm
