#include "readings/Record_Format.h"

#include "check/Check_Text.h"

#include <QStringList>
#include <QTimeZone>

#include <chrono>
#include <cstdio>

namespace readings {

const char* const Record_Header = "time,request,reply,verdict,response_ms,value,flow_high,flow_low";

QString Time_Text(int64_t utc_ms, int offset_s)
{
    using namespace std::chrono;
    const int64_t local_ms = utc_ms + int64_t(offset_s) * 1000;
    const sys_days day = floor<days>(sys_time<milliseconds>(milliseconds(local_ms)));
    const year_month_day ymd(day);
    const int64_t in_day = local_ms - duration_cast<milliseconds>(day.time_since_epoch()).count();
    const int minutes = (offset_s < 0 ? -offset_s : offset_s) / 60;
    char buf[40];
    const int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%03d%c%02d:%02d", int(ymd.year()),
                                unsigned(ymd.month()), unsigned(ymd.day()), int(in_day / 3'600'000),
                                int(in_day / 60'000 % 60), int(in_day / 1000 % 60), int(in_day % 1000),
                                offset_s < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return QString::fromLatin1(buf, n);
}

QString Time_Text(const QDateTime& t)
{
    return Time_Text(t.toMSecsSinceEpoch(), t.toLocalTime().offsetFromUtc());
}

int Local_Offset::At(int64_t utc_ms)
{
    if (utc_ms < from_ms_ || utc_ms >= until_ms_) {
        constexpr int64_t Hour_Ms = 3'600'000;
        from_ms_ = utc_ms - utc_ms % Hour_Ms;
        until_ms_ = from_ms_ + Hour_Ms;
        offset_s_ = QDateTime::fromMSecsSinceEpoch(utc_ms).offsetFromUtc();
    }
    return offset_s_;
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
        Time_Text(r.utc_ms, r.offset_s),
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
