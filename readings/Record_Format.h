#pragma once
// The record file's text: one CSV line per transaction, in UTF-8.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace readings {

// The first line of every record file, without its line end.
extern const char* const Record_Header;

struct Record_Row {
    // The request's write, or when unsolicited bytes were read: UTC and the
    // local offset then.
    int64_t utc_ms = 0;
    int offset_s = 0;
    QByteArray request;                  // empty for unsolicited bytes
    QByteArray reply;
    QString verdict;
    std::optional<int64_t> response_ns;
    QString value, flow_high, flow_low;  // as the boxes show them, trimmed
};

// Local time, milliseconds and the UTC offset: 2026-12-25T08:30:00.123+08:00.
// Written by hand: a row a transaction must cost next to nothing.
QString Time_Text(int64_t utc_ms, int offset_s);
QString Time_Text(const QDateTime& t);

// The local UTC offset at `utc_ms`, looked up again only when the hour
// changes (offsets change on the hour or half hour, never between).
class Local_Offset {
public:
    int At(int64_t utc_ms);

private:
    int64_t from_ms_ = 1;
    int64_t until_ms_ = 0;
    int offset_s_ = 0;
};

// "01 03 00 10": upper case, separated by spaces.
QString Hex_Text(const QByteArray& bytes);

// A field quoted where CSV needs it (a comma, a quote, a line end).
QString Csv_Field(const QString& field);

// One row with its line end.
QByteArray Csv_Line(const Record_Row& row);

} // namespace readings
