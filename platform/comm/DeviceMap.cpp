#include "platform/comm/DeviceMap.h"

#include <QFile>

#include <cerrno>
#include <unistd.h>

namespace platform::comm {

namespace {

QByteArray Current_Directory()
{
    // getcwd rather than QDir: this runs before any Qt object exists.
    QByteArray buffer(256, '\0');
    while (::getcwd(buffer.data(), size_t(buffer.size())) == nullptr) {
        if (errno != ERANGE)
            return {};
        buffer.resize(buffer.size() * 2);
    }
    return QByteArray(buffer.constData());
}

// Initialised with the other statics of the program, before main().
const QByteArray start_directory = Current_Directory();

} // namespace

QString Start_Directory() { return QFile::decodeName(start_directory); }

QByteArray Device_Name_For_Port(int16_t port)
{
    if (port < 1)
        return {};
    const QByteArray var = "KELMORA_COM" + QByteArray::number(port);
    const QByteArray mapped = qgetenv(var.constData());
    if (mapped.isEmpty())
        return "/dev/ttyS" + QByteArray::number(port - 1);
    if (!mapped.contains('/'))
        return "/dev/" + mapped;
    if (mapped.startsWith('/'))
        return mapped;
    QByteArray base = start_directory.isEmpty() ? QByteArray("/") : start_directory;
    if (!base.endsWith('/'))
        base += '/';
    return base + mapped;
}

QString Device_For_Port(int16_t port) { return QFile::decodeName(Device_Name_For_Port(port)); }

} // namespace platform::comm
