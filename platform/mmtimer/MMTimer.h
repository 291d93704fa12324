#pragma once

// The multimedia timer: a callback on a thread of its own at a fixed period,
// kept on an absolute monotonic schedule so that ticks do not drift. As with
// the system's own, only a limited number of timers (16) can run at once;
// timeSetEvent gives 0 when no timer can be started.
#include "WinTypes.h"

using MMRESULT = UINT;
using LPTIMECALLBACK = void (*)(UINT timerId, UINT message, DWORD_PTR user, DWORD_PTR reserved1,
                                DWORD_PTR reserved2);

inline constexpr UINT TIME_ONESHOT = 0;
inline constexpr UINT TIME_PERIODIC = 1;
inline constexpr MMRESULT TIMERR_NOERROR = 0;
inline constexpr MMRESULT TIMERR_NOCANDO = 97;
inline constexpr UINT kMaxRunningTimers = 16;

// delay in milliseconds (1 to 1000000); resolution is accepted and ignored.
// The result is the timer's identifier, never reused, or 0 on failure.
MMRESULT timeSetEvent(UINT delay, UINT resolution, LPTIMECALLBACK callback, DWORD_PTR user, UINT event);
// Stops the timer; when it returns, the callback is no longer running (unless
// called from the callback itself).
MMRESULT timeKillEvent(UINT timerId);
