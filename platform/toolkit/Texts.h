#pragma once
// Every text of the toolkit's own that the operator can read, in one place.

#include <QString>

namespace platform::toolkit::texts {

// The title of boxes that have none, when the program has no name set.
inline const QString Fallback_Title = QStringLiteral("Kelmora");

// A dialog's own buttons, whether or not Qt's translations are installed.
inline const QString Ok_Caption = QStringLiteral("确定");
inline const QString Cancel_Caption = QStringLiteral("取消");

} // namespace platform::toolkit::texts
