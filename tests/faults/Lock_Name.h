#pragma once
// The lock file the port library keeps for a device: named after its path
// below /dev, '/' made '_'.

#include <QLatin1Char>
#include <QString>

inline QString Lock_Name(const QString& device)
{
    QString flat = device.mid(5);
    flat.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QStringLiteral("LCK..") + flat;
}
