#include "readings/Record_Format.h"

#include "check/Check_Text.h"

#include <QStringList>
#include <QTimeZone>

namespace readings {

const char* const Record_Header = "time,request,reply,verdict,response_ms,value,flow_high,flow_low";

QString Time_Text(const QDateTime& t)
{
    const QDateTime local = t.toLocalTime();
    const int offset = local.offsetFromUtc();
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))
        + QStringLiteral("%1%2:%3")
              .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
              .arg(minutes / 60, 2, 10, QLatin1Char('0'))
              .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString Hex_Text(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

QString Csv_Field(const QString& field)
{
    if (!field.contains(QLatin1Char(',')) && !field.contains(QLatin1Char('"'))
        && !field.contains(QLatin1Char('\n')) && !field.contains(QLatin1Char('\r')))
        return field;
    QString quoted = field;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QByteArray Csv_Line(const Record_Row& r)
{
    const QStringList fields = {
        Time_Text(r.time),
        Hex_Text(r.request),
        Hex_Text(r.reply),
        Csv_Field(r.verdict),
        r.response_ns ? check::Ms_Text(*r.response_ns) : QString(),
        Csv_Field(r.value),
        Csv_Field(r.flow_high),
        Csv_Field(r.flow_low),
    };
    return (fields.join(QLatin1Char(',')) + QLatin1Char('\n')).toUtf8();
}

} // namespace readings
