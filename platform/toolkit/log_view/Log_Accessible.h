#pragma once
// What a screen reader asks a log view: its text, caret and selection,
// where each character is, its lines as drawn; and the edits it may make.

namespace platform::toolkit::log_view {

// Makes the interface the one every log view is known by; once is enough.
void Install_Accessible();

} // namespace platform::toolkit::log_view
