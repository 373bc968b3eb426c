#pragma once
// The clipboards a log view uses: the ordinary one for copy, cut and paste,
// and on X11 the selection, which holds what the operator last selected
// and is pasted with a middle click.

#include <QString>

namespace platform::toolkit::log_view::clipboard {

void Copy(const QString& text);
QString Text();
bool Can_Paste();

bool Has_Selection_Clipboard();
void Offer_Selection(const QString& text);   // where there is one
QString Selection_Text();

} // namespace platform::toolkit::log_view::clipboard
