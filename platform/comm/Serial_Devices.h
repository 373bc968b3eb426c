#pragma once
// The serial devices the system has, named the way an operator knows them:
// the stable /dev/serial/by-id/... link where there is one (it survives a
// replug, /dev/ttyUSB0 may not), and the adapter's description, maker and
// serial number.

#include <QList>
#include <QString>
#include <functional>

namespace platform::comm {

struct Port_Info {
    QString system_path;   // /dev/ttyUSB0
    QString description, manufacturer, serial_number;
};

struct Serial_Device {
    QString path;          // what to open: the by-id link, else the system path
    QString system_path;
    QString label;         // "FT232R USB UART · FTDI · A1B2C3"; may be empty
};

// The parts that are known, joined by " · ".
QString Device_Label(const Port_Info& port);

// The ports with their by-id links from `by_id_folder`; a link whose device
// is not among the ports (the port library lists only devices with a known
// driver) is a serial device too. Sorted by path, by-id links first.
QList<Serial_Device> Merge_Devices(const QList<Port_Info>& ports, const QString& by_id_folder);

// Where the list comes from; tests give a folder of their own and ports of
// their own (pseudo-terminals are no ports to the port library).
struct Device_Scan {
    QString by_id_folder = QStringLiteral("/dev/serial/by-id");
    std::function<QList<Port_Info>()> ports;   // empty: the port library's
};
const Device_Scan& Current_Device_Scan();
void Set_Device_Scan(Device_Scan scan);

QList<Port_Info> System_Ports();
QList<Serial_Device> List_Serial_Devices();

} // namespace platform::comm
