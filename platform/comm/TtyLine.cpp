#include "TtyLine.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace comm::tty {
namespace {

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
    return 0;
}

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
    if (ioctl(fd, TCGETS2, &settings) != 0) return false;
    settings.c_iflag = IGNBRK;
    if (line.checkParity) settings.c_iflag |= INPCK;
    if (line.xonXoffOutput) settings.c_iflag |= IXON;
    if (line.xonXoffInput) settings.c_iflag |= IXOFF;
    settings.c_oflag = 0;
    settings.c_lflag = 0;
    settings.c_cflag = CREAD | CLOCAL | BOTHER | (BOTHER << IBSHIFT) | ByteSizeFlag(line.byteSize) |
                       ParityFlags(line.parity);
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
    struct termios2 applied;
    if (ioctl(fd, TCGETS2, &applied) != 0) return false;
    return CloseEnough(applied.c_ospeed, line.baudRate);
}

bool SetModemLine(int fd, ModemLine line, bool on) {
    int bits = line == ModemLine::Rts ? TIOCM_RTS : TIOCM_DTR;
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
    return ioctl(fd, TCSBRK, 1) == 0;
}

bool SetExclusive(int fd, bool exclusive) {
    return ioctl(fd, exclusive ? TIOCEXCL : TIOCNXCL) == 0;
}

} // namespace comm::tty
