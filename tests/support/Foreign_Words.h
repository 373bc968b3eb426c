#pragma once
// Texts for the operator are Chinese: a run of Latin letters outside the
// named paths (and a few words that are names, such as the dialout group)
// is a system text or an English message that got through.

#include <QRegularExpression>
#include <QString>
#include <QStringList>

inline QStringList Foreign_Words(QString text, const QStringList& paths)
{
    for (const QString& p : paths)
        text.remove(p);
    static const QStringList names = { QStringLiteral("dialout"), QStringLiteral("RTS"),
                                       QStringLiteral("COM"), QStringLiteral("Kelmora") };
    QStringList out;
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{3,}"));
    for (auto it = word.globalMatch(text); it.hasNext();) {
        const QString w = it.next().captured(0);
        if (!names.contains(w))
            out << w;
    }
    return out;
}
