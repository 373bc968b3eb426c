#pragma once
// Sizes the log view's files share.

namespace platform::toolkit::log_view {

// As a text document's margin, so the text sits where it always did.
constexpr int Margin = 4;
constexpr int Caret_Width = 1;
// The screen is at most one display frame behind the text.
constexpr int Frame_Ms = 16;
// While text keeps arriving, the screen follows at most this often: ten
// times a second is as fast as anyone reads a log, and drawing the logs is
// most of what fast polling costs.
constexpr int Busy_Frame_Ms = 100;

} // namespace platform::toolkit::log_view
