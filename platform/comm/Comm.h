#pragma once

// Serial ports the way the Windows API offers them, over POSIX termios.
//
// "COMn" (also written "\\.\COMn") names the path in the environment variable
// COMn when it is set, else ${XDG_CONFIG_HOME:-$HOME/.config}/Tarvel/ports/COMn
// when that exists (usually a symbolic link to /dev/ttyUSB0 or the like), else
// /dev/ttyS<n-1>. Ports open exclusively. A pseudo-terminal works as a port
// without modem lines: setting RTS, DTR or break on it succeeds and does
// nothing. A hang-up of the line fails the read or write. A driver that offers
// a low-latency mode (USB serial adapters, which otherwise hold received bytes
// back for up to 16 ms) is put in it while the port is open; CloseHandle gives
// it its previous setting back. A driver without that mode is left as it is.
//
// Handles are positive numbers that are never reused while the program runs;
// 0 is never a handle, and a failed open gives INVALID_HANDLE_VALUE.
#include "WinTypes.h"

inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;
inline constexpr DWORD OPEN_EXISTING = 3;

inline constexpr DWORD FILE_TYPE_UNKNOWN = 0;
inline constexpr DWORD FILE_TYPE_DISK = 1;
inline constexpr DWORD FILE_TYPE_CHAR = 2;
inline constexpr DWORD FILE_TYPE_PIPE = 3;

// Device control block. The flag word holds the bit fields of the Windows
// record: fBinary bit 0, fParity bit 1, fOutxCtsFlow bit 2, fOutxDsrFlow bit 3,
// fDtrControl bits 4-5, fDsrSensitivity bit 6, fTXContinueOnXoff bit 7, fOutX
// bit 8, fInX bit 9, fErrorChar bit 10, fNull bit 11, fRtsControl bits 12-13,
// fAbortOnError bit 14.
struct DCB {
    DWORD DCBlength;
    DWORD BaudRate;
    DWORD Flags;
    WORD wReserved;
    WORD XonLim;
    WORD XoffLim;
    BYTE ByteSize;
    BYTE Parity;
    BYTE StopBits;
    char XonChar;
    char XoffChar;
    char ErrorChar;
    char EofChar;
    char EvtChar;
    WORD wReserved1;
};
static_assert(sizeof(DCB) == 28);

inline constexpr DWORD DCB_BINARY = 0x0001;
inline constexpr DWORD DCB_PARITY = 0x0002;
inline constexpr DWORD DCB_OUTX_CTS_FLOW = 0x0004;
inline constexpr DWORD DCB_OUTX = 0x0100;
inline constexpr DWORD DCB_INX = 0x0200;
inline constexpr int DCB_DTR_CONTROL_SHIFT = 4;
inline constexpr int DCB_RTS_CONTROL_SHIFT = 12;

inline constexpr DWORD DTR_CONTROL_DISABLE = 0;
inline constexpr DWORD DTR_CONTROL_ENABLE = 1;
inline constexpr DWORD DTR_CONTROL_HANDSHAKE = 2;
inline constexpr DWORD RTS_CONTROL_DISABLE = 0;
inline constexpr DWORD RTS_CONTROL_ENABLE = 1;
inline constexpr DWORD RTS_CONTROL_HANDSHAKE = 2;
inline constexpr DWORD RTS_CONTROL_TOGGLE = 3;

inline constexpr BYTE NOPARITY = 0;
inline constexpr BYTE ODDPARITY = 1;
inline constexpr BYTE EVENPARITY = 2;
inline constexpr BYTE MARKPARITY = 3;
inline constexpr BYTE SPACEPARITY = 4;
inline constexpr BYTE ONESTOPBIT = 0;
inline constexpr BYTE ONE5STOPBITS = 1;
inline constexpr BYTE TWOSTOPBITS = 2;

// Read and write time-outs in milliseconds, with the Windows meanings:
// - ReadIntervalTimeout MAXDWORD and both read totals 0: a read returns at once
//   with what has arrived, possibly nothing;
// - ReadIntervalTimeout and ReadTotalTimeoutMultiplier MAXDWORD and a constant
//   between 1 and MAXDWORD-1: a read returns at once with what has arrived, or
//   waits up to the constant for a first byte and returns with it;
// - otherwise a read ends when the buffer is full, when the total
//   (multiplier x bytes asked + constant, 0 and 0 meaning no limit) has
//   passed, or when more than the interval passes between two bytes (0: no
//   interval limit);
// - a write ends when everything is written or the write total
//   (multiplier x bytes + constant, 0 and 0 meaning no limit) has passed.
struct COMMTIMEOUTS {
    DWORD ReadIntervalTimeout;
    DWORD ReadTotalTimeoutMultiplier;
    DWORD ReadTotalTimeoutConstant;
    DWORD WriteTotalTimeoutMultiplier;
    DWORD WriteTotalTimeoutConstant;
};

inline constexpr DWORD SETXOFF = 1;
inline constexpr DWORD SETXON = 2;
inline constexpr DWORD SETRTS = 3;
inline constexpr DWORD CLRRTS = 4;
inline constexpr DWORD SETDTR = 5;
inline constexpr DWORD CLRDTR = 6;
inline constexpr DWORD SETBREAK = 8;
inline constexpr DWORD CLRBREAK = 9;

inline constexpr DWORD PURGE_TXABORT = 0x0001;
inline constexpr DWORD PURGE_RXABORT = 0x0002;
inline constexpr DWORD PURGE_TXCLEAR = 0x0004;
inline constexpr DWORD PURGE_RXCLEAR = 0x0008;

// Only what serial ports need: OPEN_EXISTING, no sharing (0) and no flags;
// securityAttributes and templateFile are ignored (callers pass nullptr and 0).
HANDLE CreateFileA(const char* fileName, DWORD desiredAccess, DWORD shareMode, void* securityAttributes,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
DWORD GetFileType(HANDLE file);
BOOL SetupComm(HANDLE file, DWORD inQueue, DWORD outQueue);
BOOL SetCommState(HANDLE file, const DCB* dcb);
BOOL SetCommTimeouts(HANDLE file, const COMMTIMEOUTS* timeouts);
BOOL EscapeCommFunction(HANDLE file, DWORD function);
BOOL PurgeComm(HANDLE file, DWORD flags);
// overlapped must be nullptr: every call is synchronous.
BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten, void* overlapped);
BOOL ReadFile(HANDLE file, void* buffer, DWORD bytesToRead, DWORD* bytesRead, void* overlapped);
BOOL CloseHandle(HANDLE object);

// The descriptor behind an open handle, for waiting until it is readable;
// -1 for anything else. The handle keeps owning it.
int CommDescriptor(HANDLE file);
