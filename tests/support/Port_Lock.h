#pragma once
// A child that held a port and was ended by a signal it cannot catch leaves
// the port's lock file behind. The test that ended it removes that file, and
// only when the file names that child: other programs' locks are theirs.

#include <QFile>
#include <QString>

#include <string>

inline void Remove_Lock_Left_By(const std::string& device, qint64 pid)
{
    if (device.rfind("/dev/", 0) != 0 || pid <= 0)
        return;
    QString flat = QString::fromStdString(device.substr(5));
    flat.replace(QLatin1Char('/'), QLatin1Char('_'));
    for (const char* dir : { "/run/lock/", "/var/lock/" }) {
        const QString path = QLatin1String(dir) + QStringLiteral("LCK..") + flat;
        QFile lock(path);
        if (!lock.open(QIODevice::ReadOnly))
            continue;
        const QByteArray first = lock.readLine().trimmed();
        lock.close();
        if (first.toLongLong() == pid)
            QFile::remove(path);
    }
}
