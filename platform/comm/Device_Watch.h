#pragma once
// Says when the system's serial devices may have changed: /dev and the
// by-id folders watched, told once a change has settled a moment (udev
// makes the node, then its links), yet never later than Delay_Ms after the
// first change not yet told: devices that keep coming and going do not
// keep the news back. With the list read again after it, a list is at most
// about 300 ms behind the devices.

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>
#include <functional>

namespace platform::comm {

class Device_Watch : public QObject {
public:
    static constexpr int Delay_Ms = 250;

    explicit Device_Watch(std::function<void()> changed, QObject* parent = nullptr);

private:
    void Watch();

    std::function<void()> changed_;
    QFileSystemWatcher watcher_;
    QTimer soon_;
};

} // namespace platform::comm
