#include "readings/Record_Format.h"

#include "check/Check_Text.h"

#include <QTimeZone>

#include <chrono>

namespace readings {

const char* const Record_Header = "time,request,reply,verdict,response_ms,value,flow_high,flow_low";

namespace {

// The row is put together in bytes, by hand: at 10 ms polling a row a
// transaction, and QString's arguments and conversions cost more than the
// rest of the record together.
void Put_Digits(QByteArray& out, int64_t v, int width)
{
    char buf[20];
    int n = 0;
    do {
        buf[n++] = char('0' + v % 10);
        v /= 10;
    } while (v > 0 || n < width);
    while (n > 0)
        out.append(buf[--n]);
}

void Put_Time(QByteArray& out, int64_t utc_ms, int offset_s)
{
    using namespace std::chrono;
    const int64_t local_ms = utc_ms + int64_t(offset_s) * 1000;
    const sys_days day = floor<days>(sys_time<milliseconds>(milliseconds(local_ms)));
    const year_month_day ymd(day);
    const int64_t in_day = local_ms - duration_cast<milliseconds>(day.time_since_epoch()).count();
    const int minutes = (offset_s < 0 ? -offset_s : offset_s) / 60;
    Put_Digits(out, int(ymd.year()), 4);
    out.append('-');
    Put_Digits(out, unsigned(ymd.month()), 2);
    out.append('-');
    Put_Digits(out, unsigned(ymd.day()), 2);
    out.append('T');
    Put_Digits(out, in_day / 3'600'000, 2);
    out.append(':');
    Put_Digits(out, in_day / 60'000 % 60, 2);
    out.append(':');
    Put_Digits(out, in_day / 1000 % 60, 2);
    out.append('.');
    Put_Digits(out, in_day % 1000, 3);
    out.append(offset_s < 0 ? '-' : '+');
    Put_Digits(out, minutes / 60, 2);
    out.append(':');
    Put_Digits(out, minutes % 60, 2);
}

void Put_Hex(QByteArray& out, const QByteArray& bytes)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uint8_t b = uint8_t(bytes[i]);
        if (i > 0)
            out.append(' ');
        out.append(Digits[b >> 4]);
        out.append(Digits[b & 15]);
    }
}

bool Needs_Quotes(QChar c)
{
    return c == QLatin1Char(',') || c == QLatin1Char('"') || c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

void Put_Field(QByteArray& out, const QString& field)
{
    // The boxes' numbers: plain ASCII, copied as they stand.
    bool plain = true;
    for (const QChar c : field) {
        if (c.unicode() >= 0x80 || Needs_Quotes(c)) {
            plain = false;
            break;
        }
    }
    if (plain) {
        for (const QChar c : field)
            out.append(char(c.unicode()));
        return;
    }
    out.append(Csv_Field(field).toUtf8());
}

// As the check line writes it: tenths rounded half up, in integers.
void Put_Ms(QByteArray& out, int64_t ns)
{
    if (ns < 0) {
        out.append(check::Ms_Text(ns).toLatin1());
        return;
    }
    const int64_t tenths = (ns + 50'000) / 100'000;
    Put_Digits(out, tenths / 10, 1);
    out.append('.');
    out.append(char('0' + tenths % 10));
}

} // namespace

QString Time_Text(int64_t utc_ms, int offset_s)
{
    QByteArray out;
    out.reserve(32);
    Put_Time(out, utc_ms, offset_s);
    return QString::fromLatin1(out);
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
    QByteArray out;
    out.reserve(bytes.size() * 3);
    Put_Hex(out, bytes);
    return QString::fromLatin1(out);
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
    QByteArray out;
    out.reserve(48 + (r.request.size() + r.reply.size()) * 3 + r.verdict.size() * 3 + 40);
    Put_Time(out, r.utc_ms, r.offset_s);
    out.append(',');
    Put_Hex(out, r.request);
    out.append(',');
    Put_Hex(out, r.reply);
    out.append(',');
    Put_Field(out, r.verdict);
    out.append(',');
    if (r.response_ns)
        Put_Ms(out, *r.response_ns);
    out.append(',');
    Put_Field(out, r.value);
    out.append(',');
    Put_Field(out, r.flow_high);
    out.append(',');
    Put_Field(out, r.flow_low);
    out.append('\n');
    return out;
}

} // namespace readings
