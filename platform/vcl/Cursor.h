#pragma once

namespace vcl {

// The screen cursor: while it is not Default it shows over every window of the program, edit fields
// included, whatever their own cursors are.
enum class ScreenCursor { Default, Arrow, HourGlass };

void SetScreenCursor(ScreenCursor cursor);
ScreenCursor CurrentScreenCursor();

} // namespace vcl
