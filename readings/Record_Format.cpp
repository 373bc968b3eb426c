/*
 * Turns a record row into one line of CSV bytes and gives the same time and hex forms as text.
 * Csv_Line makes an Out on the stack, the Put_ functions append to it field by field, and Take
 * hands the bytes over. A text field goes straight to UTF-8 unless it needs quoting, when
 * Csv_Field builds it first. Local_Offset alone keeps state between calls: the zone offset of the
 * hour last asked for.
 */
#include "readings/Record_Format.h"
#include "readings/writer/Record_Channel.h"

#include "check/Check_Text.h"

#include <QTimeZone>

#include <chrono>
#include <cstring>

namespace readings {

const char* const Record_Header = RECORD_HEADER;

namespace {

// The row is put together in bytes, by hand, in a buffer on the stack: at
// 10 ms polling a row a transaction, and QString's arguments and
// conversions, or even QByteArray's appends one at a time, cost more than
// the rest of the record together.
class Out {
public:
    void Put(char c)
    {
        if (n_ == sizeof small_)
            Spill();
        // A null big_ means the row still lives in small_. Once it is set, every later byte must
        // go there, or the row would come out in the wrong order.
        if (big_.isNull())
            small_[n_++] = c;
        else
            big_.append(c);
    }
    void Put(const char* text, qsizetype size)
    {
        // A piece is never split: with 511 bytes held, two more do not fit, so the 511 move to
        // big_ and both are appended there.
        if (big_.isNull() && n_ + size_t(size) <= sizeof small_) {
            std::memcpy(small_ + n_, text, size_t(size));
            n_ += size_t(size);
            return;
        }
        Spill();
        big_.append(text, size);
    }
    QByteArray Take() { return big_.isNull() ? QByteArray(small_, qsizetype(n_)) : std::move(big_); }

private:
    // A row longer than the buffer (a flood of unsolicited bytes) goes on
    // in a QByteArray.
    void Spill()
    {
        if (big_.isNull()) {
            big_ = QByteArray(small_, qsizetype(n_));
            n_ = sizeof small_;
        }
    }
    char small_[512];
    size_t n_ = 0;
    QByteArray big_;
};

// Digits come out lowest first and are written back in reverse. Zeros pad up to `width`, a longer
// number stays whole: 7 at width 2 gives "07", 123 gives "123". `v` must not be negative, since
// its remainders would fall below '0'.
void Put_Digits(Out& out, int64_t v, int width)
{
    char buf[20];
    int n = 0;
    do {
        buf[n++] = char('0' + v % 10);
        v /= 10;
    } while (v > 0 || n < width);
    while (n > 0)
        out.Put(buf[--n]);
}

void Put_Time(Out& out, int64_t utc_ms, int offset_s)
{
    using namespace std::chrono;
    const int64_t local_ms = utc_ms + int64_t(offset_s) * 1000;
    // Rounded down, not towards zero, so a time before 1970 falls in the day it belongs to and
    // in_day stays within 0 to 86'399'999.
    const sys_days day = floor<days>(sys_time<milliseconds>(milliseconds(local_ms)));
    const year_month_day ymd(day);
    const int64_t in_day = local_ms - duration_cast<milliseconds>(day.time_since_epoch()).count();
    // The sign is written apart, so the minutes are taken from the magnitude: -12'600 s gives 210,
    // written "-03:30".
    const int minutes = (offset_s < 0 ? -offset_s : offset_s) / 60;
    Put_Digits(out, int(ymd.year()), 4);
    out.Put('-');
    Put_Digits(out, unsigned(ymd.month()), 2);
    out.Put('-');
    Put_Digits(out, unsigned(ymd.day()), 2);
    out.Put('T');
    Put_Digits(out, in_day / 3'600'000, 2);
    out.Put(':');
    Put_Digits(out, in_day / 60'000 % 60, 2);
    out.Put(':');
    Put_Digits(out, in_day / 1000 % 60, 2);
    out.Put('.');
    Put_Digits(out, in_day % 1000, 3);
    out.Put(offset_s < 0 ? '-' : '+');
    Put_Digits(out, minutes / 60, 2);
    out.Put(':');
    Put_Digits(out, minutes % 60, 2);
}

void Put_Hex(Out& out, const QByteArray& bytes)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uint8_t b = uint8_t(bytes[i]);
        const char three[3] = { ' ', Digits[b >> 4], Digits[b & 15] };
        if (i > 0)
            out.Put(three, 3);
        else
            out.Put(three + 1, 2);
    }
}

// Must name the same characters as Csv_Field: one missing here would reach the row unquoted and
// break its columns.
bool Needs_Quotes(QChar c)
{
    return c == QLatin1Char(',') || c == QLatin1Char('"') || c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

// UTF-8 of one code point.
void Put_Utf8(Out& out, char32_t c)
{
    if (c < 0x80) {
        out.Put(char(c));
    } else if (c < 0x800) {
        const char b[2] = { char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F)) };
        out.Put(b, 2);
    } else if (c < 0x10000) {
        // U+672A, for example, becomes E6 9C AA.
        const char b[3] = { char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F)) };
        out.Put(b, 3);
    } else {
        const char b[4] = { char(0xF0 | (c >> 18)), char(0x80 | ((c >> 12) & 0x3F)), char(0x80 | ((c >> 6) & 0x3F)),
                            char(0x80 | (c & 0x3F)) };
        out.Put(b, 4);
    }
}

void Put_Field(Out& out, const QString& field)
{
    // The verdicts and the boxes' numbers need no quotes: written straight
    // into the row as UTF-8, as QString::toUtf8 writes them.
    for (const QChar c : field) {
        if (Needs_Quotes(c)) {
            const QByteArray utf8 = Csv_Field(field).toUtf8();
            out.Put(utf8.constData(), utf8.size());
            return;
        }
    }
    const char16_t* p = reinterpret_cast<const char16_t*>(field.utf16());
    const char16_t* const end = p + field.size();
    while (p < end) {
        char32_t c = *p++;
        if (QChar::isHighSurrogate(c) && p < end && QChar::isLowSurrogate(*p))
            c = QChar::surrogateToUcs4(char16_t(c), *p++);
        else if (QChar::isSurrogate(c))
            c = U'?';   // a lone half, as toUtf8 replaces it
        Put_Utf8(out, c);
    }
}

// As the check line writes it: tenths rounded half up, in integers.
void Put_Ms(Out& out, int64_t ns)
{
    // The integer rounding below and Put_Digits hold only from zero up.
    if (ns < 0) {
        const QByteArray text = check::Ms_Text(ns).toLatin1();
        out.Put(text.constData(), text.size());
        return;
    }
    // 12'350'000 ns becomes 124 tenths, "12.4"; 12'349'999 ns stays at "12.3".
    const int64_t tenths = (ns + 50'000) / 100'000;
    Put_Digits(out, tenths / 10, 1);
    out.Put('.');
    out.Put(char('0' + tenths % 10));
}

} // namespace

QString Time_Text(int64_t utc_ms, int offset_s)
{
    Out out;
    Put_Time(out, utc_ms, offset_s);
    return QString::fromLatin1(out.Take());
}

QString Time_Text(const QDateTime& t)
{
    return Time_Text(t.toMSecsSinceEpoch(), t.toLocalTime().offsetFromUtc());
}

int Local_Offset::At(int64_t utc_ms)
{
    // The lower bound matters too: a clock set back leaves the cached hour and the offset is
    // looked up again.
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
    Out out;
    Put_Hex(out, bytes);
    return QString::fromLatin1(out.Take());
}

QString Csv_Field(const QString& field)
{
    if (!field.contains(QLatin1Char(',')) && !field.contains(QLatin1Char('"'))
        && !field.contains(QLatin1Char('\n')) && !field.contains(QLatin1Char('\r')))
        return field;
    QString quoted = field;
    // Inner quotes are doubled before the outer pair is added, so that pair stays single: a"b
    // becomes "a""b".
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QByteArray Csv_Line(const Record_Row& r)
{
    Out out;
    Put_Time(out, r.utc_ms, r.offset_s);
    out.Put(',');
    Put_Hex(out, r.request);
    out.Put(',');
    Put_Hex(out, r.reply);
    out.Put(',');
    Put_Field(out, r.verdict);
    out.Put(',');
    // No response time leaves the field empty, while a time of zero reads "0.0". The commas are
    // written either way, so the columns keep their places.
    if (r.response_ns)
        Put_Ms(out, *r.response_ns);
    out.Put(',');
    Put_Field(out, r.value);
    out.Put(',');
    Put_Field(out, r.flow_high);
    out.Put(',');
    Put_Field(out, r.flow_low);
    out.Put('\n');
    return out.Take();
}

} // namespace readings
