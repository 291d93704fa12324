#pragma once

// The calendar clock of the test programs that link MovableClock.cpp: the local clock, which the test
// can move as a user or a time service moves it. It takes the place of the window library's clock at
// link time; the programs themselves always read the real one.

namespace movable_clock {

// The read after the next one, and every read after it, gives a clock moved by `days` (negative: back).
void MoveAfterNextRead(double days);
// Back to the local clock as it is.
void Reset();

} // namespace movable_clock
