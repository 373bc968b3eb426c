#include "platform/comm/DeviceMap.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <unistd.h>

namespace platform::comm {

namespace {

QString Current_Directory()
{
    // getcwd rather than QDir: this runs before any Qt object exists.
    QByteArray buffer(256, '\0');
    while (::getcwd(buffer.data(), size_t(buffer.size())) == nullptr) {
        if (errno != ERANGE)
            return {};
        buffer.resize(buffer.size() * 2);
    }
    return QFile::decodeName(buffer.constData());
}

// Initialised with the other statics of the program, before main().
const QString start_directory = Current_Directory();

} // namespace

QString Start_Directory() { return start_directory; }

QString Device_For_Port(int16_t port)
{
    if (port < 1)
        return {};
    const QByteArray var = "KELMORA_COM" + QByteArray::number(port);
    const QString mapped = qEnvironmentVariable(var.constData());
    if (mapped.isEmpty())
        return QStringLiteral("/dev/ttyS%1").arg(port - 1);
    if (!mapped.contains(QLatin1Char('/')))
        return QStringLiteral("/dev/") + mapped;
    if (mapped.startsWith(QLatin1Char('/')))
        return mapped;
    return QDir(start_directory.isEmpty() ? QStringLiteral("/") : start_directory).absoluteFilePath(mapped);
}

} // namespace platform::comm
