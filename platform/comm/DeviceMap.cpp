#include "comm/DeviceMap.h"

namespace platform::comm {

QString Device_For_Port(int16_t port)
{
    if (port < 1)
        return {};
    const QByteArray var = "KELMORA_COM" + QByteArray::number(port);
    const QString mapped = qEnvironmentVariable(var.constData());
    if (!mapped.isEmpty())
        return mapped;
    return QStringLiteral("/dev/ttyS%1").arg(port - 1);
}

} // namespace platform::comm
