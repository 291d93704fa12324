#pragma once

// Process priority classes over nice values. The real-time class gives the
// lowest nice value the process may take (no real-time scheduling, which
// could starve the desktop); the normal class gives nice 0. A refusal by the
// system leaves the priority as it was and reports FALSE.
#include "WinTypes.h"

inline constexpr DWORD NORMAL_PRIORITY_CLASS = 0x00000020;
inline constexpr DWORD REALTIME_PRIORITY_CLASS = 0x00000100;

// The pseudo-handle of the running process.
HANDLE GetCurrentProcess();
// Only the two classes above are known; others fail.
BOOL SetPriorityClass(HANDLE process, DWORD priorityClass);
