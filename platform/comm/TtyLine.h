#pragma once

// The terminal ioctls behind the serial calls. Each returns false with errno
// set when the driver refuses. Kept apart because the kernel's termios2
// record, which carries any baud rate, cannot share a file with <termios.h>.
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

} // namespace comm::tty
