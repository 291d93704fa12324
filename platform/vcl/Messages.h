#pragma once

namespace vcl {

// Handles the window messages (Qt events) that are waiting, then returns.
void ProcessMessages();

// Blocks in the event loop, without spinning, until the descriptor fd becomes
// readable (a hang-up counts), a window event arrives and has been handled,
// or the calendar clock (Now()) reads later than deadline, whichever comes
// first; returns at once when the clock is past deadline already. fd < 0
// waits for events and the deadline only. A wait also ends when the system
// clock is set, and after at most a second, so that a change of the local
// time's offset takes effect; callers test their own conditions after it, as
// on every pass.
void WaitForInputOrMessage(int fd, double deadline);

} // namespace vcl
