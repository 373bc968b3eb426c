#pragma once
// Every text of the toolkit's own that the operator can read, in one place.

#include <QString>

namespace platform::toolkit::texts {

// The title of boxes that have none, when the program has no name set.
inline const QString Fallback_Title = QStringLiteral("Kelmora");

} // namespace platform::toolkit::texts
