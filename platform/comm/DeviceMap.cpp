/*
 * Decides which device file stands behind a port number. Choose_Device takes the first non-empty
 * name from the command line, the environment and the settings file, then falls back to a built-in
 * default; the two short lookups at the end return parts of its result. Given names become
 * absolute paths, relative ones based on the directory recorded before main().
 */
#include "platform/comm/DeviceMap.h"
#include "platform/comm/Port_Settings.h"
#include "platform/text/Errno_Reason.h"

#include <QFile>
#include <QMap>

#include <cerrno>
#include <unistd.h>

namespace platform::comm {

namespace {

QByteArray Current_Directory()
{
    // getcwd rather than QDir: this runs before any Qt object exists.
    QByteArray buffer(256, '\0');
    // The buffer doubles from 256 bytes while the path does not fit; another error gives an empty
    // result, which Resolve_Device_Name treats as "/".
    while (::getcwd(buffer.data(), size_t(buffer.size())) == nullptr) {
        if (errno != ERANGE)
            return {};
        buffer.resize(buffer.size() * 2);
    }
    // Copies up to the terminating zero, dropping the unused rest of the buffer.
    return QByteArray(buffer.constData());
}

// Initialised with the other statics of the program, before main().
const QByteArray start_directory = Current_Directory();

QMap<int16_t, QByteArray>& Command_Line_Devices()
{
    // Built on first use, so it does not depend on the order in which statics are initialised.
    static QMap<int16_t, QByteArray> devices;
    return devices;
}

} // namespace

QString Start_Directory() { return QFile::decodeName(start_directory); }

QByteArray Start_Directory_Name() { return start_directory; }

QByteArray Environment_Variable(int16_t port) { return "KELMORA_COM" + QByteArray::number(port); }

void Set_Command_Line_Device(int16_t port, const QString& name)
{
    Set_Command_Line_Device_Name(port, QFile::encodeName(name));
}

void Set_Command_Line_Device_Name(int16_t port, const QByteArray& name)
{
    // An empty name withdraws the entry, so main can pass its options on whether or not they were
    // given.
    if (name.isEmpty())
        Command_Line_Devices().remove(port);
    else
        Command_Line_Devices().insert(port, name);
}

// Started in /home/op, "ttyUSB0" gives "/dev/ttyUSB0", "lines/a" gives "/home/op/lines/a", and
// "/tmp/a" stays as it is.
QByteArray Resolve_Device_Name(const QByteArray& name)
{
    if (!name.contains('/'))
        return "/dev/" + name;
    if (name.startsWith('/'))
        return name;
    QByteArray base = start_directory.isEmpty() ? QByteArray("/") : start_directory;
    if (!base.endsWith('/'))
        base += '/';
    return base + name;
}

QString Resolve_Device_Name(const QString& name)
{
    return QFile::decodeName(Resolve_Device_Name(QFile::encodeName(name)));
}

// Ports count from 1 and ttyS from 0, so port 2 is /dev/ttyS1.
QString Default_Device(int16_t port) { return port < 1 ? QString() : QStringLiteral("/dev/ttyS%1").arg(port - 1); }

Device_Choice Choose_Device(int16_t port)
{
    if (port < 1)
        return {};
    // The environment's bytes are kept as they are: a name need not be UTF-8.
    auto chosen = [](Device_Source source, const QByteArray& given) {
        const QByteArray name = Resolve_Device_Name(given);
        return Device_Choice { source, QFile::decodeName(given), {}, name };
    };
    if (const QByteArray given = Command_Line_Devices().value(port); !given.isEmpty())
        return chosen(Device_Source::Command_Line, given);
    if (const QByteArray given = qgetenv(Environment_Variable(port).constData()); !given.isEmpty())
        return chosen(Device_Source::Environment, given);
    // Reached only when the first two sources are empty, so an unreadable file does not block a
    // port named there.
    const Settings_Read file = Read_Settings();
    if (file.Failed()) {
        // Opening the default instead could reach another instrument's line.
        const QString why = QStringLiteral("无法读取设置文件 %1（%2）")
                                .arg(platform::text::Readable_Path(Settings_File_Path()),
                                     file.Reason());
        return { Device_Source::Settings_File, {}, why, {} };
    }
    if (const QByteArray given = file.Port(port); !given.isEmpty())
        return chosen(Device_Source::Settings_File, given);
    const QString fallback = Default_Device(port);
    return { Device_Source::Default, {}, {}, QFile::encodeName(fallback) };
}

QString Device_For_Port(int16_t port) { return Choose_Device(port).device(); }

QByteArray Device_Name_For_Port(int16_t port) { return Choose_Device(port).name; }

} // namespace platform::comm
