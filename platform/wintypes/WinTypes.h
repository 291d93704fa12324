#pragma once

// The few scalar types of the Windows API that the platform stand-ins share.
// Handles are integers as in the programs' own code: 0 means "none", and the
// failure value of an open is negative.
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using BOOL = int;
using DWORD_PTR = std::uintptr_t;
using HANDLE = std::intptr_t;

// Some C libraries define these as macros of the same value.
#ifndef TRUE
inline constexpr BOOL TRUE = 1;
#endif
#ifndef FALSE
inline constexpr BOOL FALSE = 0;
#endif
inline constexpr DWORD MAXDWORD = 0xFFFFFFFFu;
inline constexpr HANDLE INVALID_HANDLE_VALUE = -1;

// Codes left by a failed call, read with GetLastError().
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_GEN_FAILURE = 31;
inline constexpr DWORD ERROR_SHARING_VIOLATION = 32;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_BROKEN_PIPE = 109;
inline constexpr DWORD ERROR_OPERATION_ABORTED = 995;

// The code of the last failed platform call on this thread.
DWORD GetLastError();
void SetLastError(DWORD code);
