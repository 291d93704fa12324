/*
 * Turns the serial calls' line settings and control requests into terminal ioctls on an open
 * descriptor. SetLine builds the termios2 record almost wholly from its settings, writes it with
 * TCSETS2, then reads it back to check the rate the driver settled on. The low-latency pair goes
 * through the replaceable serialSettings pointer, so a test can stand in for a driver's
 * TIOCGSERIAL and TIOCSSERIAL; every other request calls ioctl itself.
 */
#include "TtyLine.h"

#include <asm/termbits.h>
#include <linux/serial.h>
#include <sys/ioctl.h>

namespace comm::tty {
namespace {

// Any size other than 5, 6 or 7 gives eight data bits.
tcflag_t ByteSizeFlag(int byteSize) {
    switch (byteSize) {
    case 5:
        return CS5;
    case 6:
        return CS6;
    case 7:
        return CS7;
    default:
        return CS8;
    }
}

// CMSPAR makes the parity bit fixed: with PARODD it is always 1 (mark), without it always 0
// (space).
tcflag_t ParityFlags(Parity parity) {
    switch (parity) {
    case Parity::None:
        return 0;
    case Parity::Odd:
        return PARENB | PARODD;
    case Parity::Even:
        return PARENB;
    case Parity::Mark:
        return PARENB | CMSPAR | PARODD;
    case Parity::Space:
        return PARENB | CMSPAR;
    }
    // Reached only for a value outside the enumerators, which counts as no parity.
    return 0;
}

// The speed code of a standard rate, which every driver and every reader of
// the older termios record understands; other rates go by number (BOTHER).
tcflag_t SpeedCode(unsigned baudRate) {
    static constexpr struct {
        unsigned baud;
        tcflag_t code;
    } standard[] = {{50, B50},         {75, B75},         {110, B110},         {134, B134},
                    {150, B150},       {200, B200},       {300, B300},         {600, B600},
                    {1200, B1200},     {1800, B1800},     {2400, B2400},       {4800, B4800},
                    {9600, B9600},     {19200, B19200},   {38400, B38400},     {57600, B57600},
                    {115200, B115200}, {230400, B230400}, {460800, B460800},   {500000, B500000},
                    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000}};
    // Exact match only: 9600 gives B9600, while 250000 finds no entry and gives BOTHER, so the
    // driver takes the number from c_ispeed and c_ospeed.
    for (const auto& entry : standard)
        if (entry.baud == baudRate) return entry.code;
    return BOTHER;
}

int DriverSerialSettings(int fd, unsigned long request, void* settings) {
    return ioctl(fd, request, settings);
}

// Starts as the real ioctl; ReplaceSerialSettingsCall swaps it.
SerialSettingsCall serialSettings = DriverSerialSettings;

// Within 2% of wanted: for 250000 the difference may be up to 5000, so 245000 to 255000 pass.
bool CloseEnough(speed_t got, unsigned wanted) {
    unsigned difference = got > wanted ? got - wanted : wanted - got;
    return difference * 50u <= wanted;
}

} // namespace

bool IsTerminal(int fd) {
    struct termios2 settings;
    return ioctl(fd, TCGETS2, &settings) == 0;
}

bool SetLine(int fd, const LineSettings& line) {
    struct termios2 settings {};
    // The read only seeds the fields not set below; every flag word is overwritten.
    if (ioctl(fd, TCGETS2, &settings) != 0) return false;
    // With IGNBRK as the only other input flag there is no CR/NL translation and no stripping, so
    // bytes arrive as sent.
    settings.c_iflag = IGNBRK;
    if (line.checkParity) settings.c_iflag |= INPCK;
    if (line.xonXoffOutput) settings.c_iflag |= IXON;
    if (line.xonXoffInput) settings.c_iflag |= IXOFF;
    settings.c_oflag = 0;
    settings.c_lflag = 0;
    // The speed code goes into the output bits and, shifted by IBSHIFT, into the input bits, so
    // both directions run at one rate; CLOCAL ignores carrier detect.
    settings.c_cflag = CREAD | CLOCAL | SpeedCode(line.baudRate) | (SpeedCode(line.baudRate) << IBSHIFT) |
                       ByteSizeFlag(line.byteSize) | ParityFlags(line.parity);
    if (line.twoStopBits) settings.c_cflag |= CSTOPB;
    if (line.rtsCtsFlow) settings.c_cflag |= CRTSCTS;
    settings.c_ispeed = line.baudRate;
    settings.c_ospeed = line.baudRate;
    // A read of an empty queue must say "nothing yet" (EAGAIN on the
    // non-blocking descriptor), never 0, which stands for a hang-up.
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    settings.c_cc[VSTART] = static_cast<cc_t>(line.xonChar);
    settings.c_cc[VSTOP] = static_cast<cc_t>(line.xoffChar);
    if (ioctl(fd, TCSETS2, &settings) != 0) return false;
    // The driver may round a rate it cannot make, so the applied output speed is checked rather
    // than trusting the set call.
    struct termios2 applied;
    if (ioctl(fd, TCGETS2, &applied) != 0) return false;
    return CloseEnough(applied.c_ospeed, line.baudRate);
}

bool SetModemLine(int fd, ModemLine line, bool on) {
    int bits = line == ModemLine::Rts ? TIOCM_RTS : TIOCM_DTR;
    // TIOCMBIS and TIOCMBIC touch only the named bit, leaving the other modem lines as they are.
    return ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0;
}

bool SetBreak(int fd, bool on) {
    return ioctl(fd, on ? TIOCSBRK : TIOCCBRK) == 0;
}

bool SuspendOutput(int fd, bool suspend) {
    return ioctl(fd, TCXONC, suspend ? TCOOFF : TCOON) == 0;
}

bool Flush(int fd, bool input, bool output) {
    if (!input && !output) return true;
    int queue = input && output ? TCIOFLUSH : input ? TCIFLUSH : TCOFLUSH;
    return ioctl(fd, TCFLSH, queue) == 0;
}

bool Drain(int fd) {
    // TCSBRK with a nonzero argument sends no break; it only waits, like tcdrain.
    return ioctl(fd, TCSBRK, 1) == 0;
}

bool SetExclusive(int fd, bool exclusive) {
    return ioctl(fd, exclusive ? TIOCEXCL : TIOCNXCL) == 0;
}

std::optional<bool> LowLatency(int fd) {
    struct serial_struct settings {};
    if (serialSettings(fd, TIOCGSERIAL, &settings) != 0) return std::nullopt;
    return (settings.flags & ASYNC_LOW_LATENCY) != 0;
}

bool SetLowLatency(int fd, bool on) {
    struct serial_struct settings {};
    // The whole record is read first so that the write back changes only the low-latency bit.
    if (serialSettings(fd, TIOCGSERIAL, &settings) != 0) return false;
    if (on)
        settings.flags |= ASYNC_LOW_LATENCY;
    else
        settings.flags &= ~ASYNC_LOW_LATENCY;
    return serialSettings(fd, TIOCSSERIAL, &settings) == 0;
}

SerialSettingsCall ReplaceSerialSettingsCall(SerialSettingsCall call) {
    SerialSettingsCall replaced = serialSettings;
    serialSettings = call;
    return replaced;
}

} // namespace comm::tty
