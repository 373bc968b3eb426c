#pragma once
// The system's causes in the window's language: the C library's texts
// follow the locale (English under C), the operator always reads Chinese.

#include <QByteArray>
#include <QString>

namespace platform::text {

// One Chinese clause for `err`; a cause we have no sentence for gives its
// number with the system's own text after it.
QString Errno_Reason(int err);

// "what: " and the system's own text for the current errno, for the
// developers' tools (the demo instrument, the test harness), which speak
// the system's language.
QString Errno_Text(const char* what);

// A path as the operator can read it: bytes that are not UTF-8 escaped as \xNN.
QString Readable_Path(const QByteArray& encoded);
QString Readable_Path(const QString& path);

// Back from what the operator was shown or typed to the name's bytes: the
// text's UTF-8, each \xNN that Readable_Path writes (80 to ff) the byte
// itself again.
QByteArray Name_From_Text(const QString& text);

} // namespace platform::text
