#pragma once

// The terminal ioctls behind the serial calls. Each returns false with errno
// set when the driver refuses. Kept apart because the kernel's termios2
// record, which carries any baud rate, cannot share a file with <termios.h>.
#include <optional>

namespace comm::tty {

enum class Parity { None, Odd, Even, Mark, Space };

struct LineSettings {
    unsigned baudRate;
    int byteSize; // 5 to 8
    Parity parity;
    bool checkParity;
    bool twoStopBits;
    bool rtsCtsFlow;
    bool xonXoffOutput;
    bool xonXoffInput;
    char xonChar;
    char xoffChar;
};

enum class ModemLine { Rts, Dtr };

bool IsTerminal(int fd);
// Raw binary mode at the given settings; fails when the driver cannot come
// within 2% of the baud rate.
bool SetLine(int fd, const LineSettings& settings);
bool SetModemLine(int fd, ModemLine line, bool on);
bool SetBreak(int fd, bool on);
bool SuspendOutput(int fd, bool suspend);
bool Flush(int fd, bool input, bool output);
// Waits until everything written has left the line.
bool Drain(int fd);
bool SetExclusive(int fd, bool exclusive);

// The driver's low-latency mode (ASYNC_LOW_LATENCY of its serial settings): a
// USB adapter then hands each received byte on at once instead of holding it
// for its latency timer (16 ms by default). nullopt, with errno set, when the
// driver has no serial settings (a pseudo-terminal answers ENOTTY).
std::optional<bool> LowLatency(int fd);
// Changes only that flag; false with errno set when the driver refuses.
bool SetLowLatency(int fd, bool on);

// The call that reads and writes a driver's serial settings (TIOCGSERIAL and
// TIOCSSERIAL with a struct serial_struct), which a test may replace by a
// driver of its own. Returns the call it replaced.
using SerialSettingsCall = int (*)(int fd, unsigned long request, void* settings);
SerialSettingsCall ReplaceSerialSettingsCall(SerialSettingsCall call);

} // namespace comm::tty
