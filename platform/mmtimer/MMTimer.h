#pragma once

// The multimedia timer: a callback on a thread of its own at a fixed period,
// kept on an absolute monotonic schedule so that ticks do not drift. A timer
// that only has to count its ticks needs no thread: a counting timer reads
// them off the monotonic clock when asked, and wakes no one meanwhile. As
// with the system's own, only a limited number of timers (16, of both kinds)
// can run at once; a timer is started with 0 as the result when none can be.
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
// A periodic timer without a callback, delay in milliseconds (1 to 1000000).
// Its tick count is the number of whole periods between its start and the
// moment it is asked for, as a thread ticking on its schedule would have
// counted them (modulo 2^32).
MMRESULT timeSetCountingEvent(UINT delay);
// The ticks of a running counting timer so far; TIMERR_NOCANDO, and ticks
// left alone, for any other identifier.
MMRESULT timeGetEventTicks(UINT timerId, DWORD* ticks);
// Stops a timer of either kind; when it returns, the callback is no longer running (unless
// called from the callback itself).
MMRESULT timeKillEvent(UINT timerId);
