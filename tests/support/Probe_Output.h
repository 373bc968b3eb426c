#pragma once
// Probe programs report in lines "NAME value"; the tests read them back.
#include <QString>
#include <QStringList>

// The rest of the first line of `output` that starts with `prefix`, or empty.
inline QString Line_After(const QString& output, const QString& prefix)
{
    for (const QString& l : output.split(QLatin1Char('\n'))) {
        if (l.startsWith(prefix))
            return l.mid(prefix.size());
    }
    return {};
}
