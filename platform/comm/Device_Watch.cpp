#include "platform/comm/Device_Watch.h"
#include "platform/comm/Serial_Devices.h"

#include <QFileInfo>

namespace platform::comm {

Device_Watch::Device_Watch(std::function<void()> changed, QObject* parent)
    : QObject(parent)
    , changed_(std::move(changed))
{
    soon_.setSingleShot(true);
    soon_.setInterval(Delay_Ms);
    connect(&soon_, &QTimer::timeout, this, [this] {
        Watch();
        if (changed_)
            changed_();
    });
    // Started by the first change and left running by the next ones: a
    // timer restarted at every change would never fire while they last.
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
        if (!soon_.isActive())
            soon_.start();
    });
    Watch();
}

void Device_Watch::Watch()
{
    // /dev shows an adapter coming and going; its by-id folder appears with
    // the first adapter and is watched from then on.
    const QString by_id = Current_Device_Scan().by_id_folder;
    for (const QString& f : { QStringLiteral("/dev"), QFileInfo(by_id).path(), by_id })
        if (QFileInfo(f).isDir() && !watcher_.directories().contains(f))
            watcher_.addPath(f);
}

} // namespace platform::comm
