/*
 * Builds the list of serial devices by joining two sources: the ports reported by a scan and the
 * links in a by-id folder. Both are reduced to their resolved path, which is the key they meet
 * under. The scan source is one shared object that Set_Device_Scan replaces, and
 * List_Serial_Devices consults it at each call.
 */
#include "platform/comm/Serial_Devices.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSerialPortInfo>
#include <QStringList>

#include <algorithm>

namespace platform::comm {

namespace {

Device_Scan& Scan()
{
    static Device_Scan scan;
    return scan;
}

} // namespace

QString Device_Label(const Port_Info& port)
{
    QStringList parts;
    for (const QString& p : { port.description, port.manufacturer, port.serial_number })
        if (!p.trimmed().isEmpty())
            parts << p.trimmed();
    return parts.join(QStringLiteral(" · "));
}

QList<Serial_Device> Merge_Devices(const QList<Port_Info>& ports, const QString& by_id_folder)
{
    // The device each link leads to; the first link by name for a device
    // that has several.
    QHash<QString, QString> link_of;
    const QDir folder(by_id_folder);
    const QFileInfoList links = folder.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    QList<Serial_Device> devices;
    for (const QFileInfo& link : links) {
        // Empty for a link whose device is gone, which is then skipped. The entries come in name
        // order, so the first link to a device wins.
        const QString target = link.canonicalFilePath();
        if (target.isEmpty() || link_of.contains(target))
            continue;
        link_of.insert(target, link.absoluteFilePath());
    }
    QHash<QString, bool> listed;
    for (const Port_Info& p : ports) {
        const QString real = QFileInfo(p.system_path).canonicalFilePath();
        // A path that cannot be resolved stands as its own key, so the port is still listed.
        const QString key = real.isEmpty() ? p.system_path : real;
        listed.insert(key, true);
        devices.append({ link_of.value(key, p.system_path), p.system_path, Device_Label(p) });
    }
    // The hash has no useful order; the sort below settles the final one.
    for (auto it = link_of.cbegin(); it != link_of.cend(); ++it)
        if (!listed.contains(it.key()))
            devices.append({ it.value(), it.key(), {} });
    // The slash keeps a sibling folder such as by-id-old from counting as this one.
    const QString by_id = folder.absolutePath() + QLatin1Char('/');
    std::sort(devices.begin(), devices.end(), [&](const Serial_Device& a, const Serial_Device& b) {
        const bool a_link = a.path.startsWith(by_id), b_link = b.path.startsWith(by_id);
        // A link comes before a plain path whatever their names; two of a kind compare by path.
        return a_link != b_link ? a_link : a.path < b.path;
    });
    return devices;
}

const Device_Scan& Current_Device_Scan() { return Scan(); }
void Set_Device_Scan(Device_Scan scan) { Scan() = std::move(scan); }

QList<Port_Info> System_Ports()
{
    QList<Port_Info> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        ports.append({ info.systemLocation(), info.description(), info.manufacturer(), info.serialNumber() });
    return ports;
}

QList<Serial_Device> List_Serial_Devices()
{
    const Device_Scan& scan = Scan();
    return Merge_Devices(scan.ports ? scan.ports() : System_Ports(), scan.by_id_folder);
}

} // namespace platform::comm
