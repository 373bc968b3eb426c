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
    QDateTime time;                      // the request's write, or when unsolicited bytes were read
    QByteArray request;                  // empty for unsolicited bytes
    QByteArray reply;
    QString verdict;
    std::optional<int64_t> response_ns;
    QString value, flow_high, flow_low;  // as the boxes show them, trimmed
};

// Local time, milliseconds and the UTC offset: 2026-12-25T08:30:00.123+08:00.
QString Time_Text(const QDateTime& t);

// "01 03 00 10": upper case, separated by spaces.
QString Hex_Text(const QByteArray& bytes);

// A field quoted where CSV needs it (a comma, a quote, a line end).
QString Csv_Field(const QString& field);

// One row with its line end.
QByteArray Csv_Line(const Record_Row& row);

} // namespace readings
