/*
 * Emulates part of the Win32 file and serial-port API on top of POSIX descriptors. CreateFileA
 * turns a COM name into a path, opens it non-blocking, can lock it, and records a Port in a
 * mutex-guarded table under a small integer handle. Each later call takes a copy of that Port, so
 * timeouts stored by SetCommTimeouts apply from the next read or write onward. ReadFile and
 * WriteFile rebuild COMMTIMEOUTS behaviour with poll, and failures turn errno into Win32 codes
 * through SetLastError. CloseHandle removes the entry, lifts exclusive mode, restores the latency
 * setting and closes the descriptor.
 */
#include "Comm.h"

#include "ComNames.h"
#include "TtyLine.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

// One open handle. terminal tells a serial or pseudo-terminal apart from any other file the path
// leads to, and timeouts start out all zero.
struct Port {
    int fd;
    bool terminal;
    COMMTIMEOUTS timeouts;
    bool lowLatencyToUndo; // the open turned the driver's low-latency mode on
};

// Handles are issued in increasing order starting at 1. Every method takes the mutex, so the table
// can be used from several threads.
class HandleTable {
  public:
    HANDLE Add(const Port& port) {
        std::lock_guard lock(mutex_);
        HANDLE handle = next_++;
        ports_.emplace(handle, port);
        return handle;
    }
    // Returns a copy, so the lock is not held during I/O. A SetTimeouts made while a call is
    // running does not change that call.
    std::optional<Port> Find(HANDLE handle) {
        std::lock_guard lock(mutex_);
        auto it = ports_.find(handle);
        if (it == ports_.end()) return std::nullopt;
        return it->second;
    }
    // The only change made to a stored Port; false if the handle was closed in the meantime.
    bool SetTimeouts(HANDLE handle, const COMMTIMEOUTS& timeouts) {
        std::lock_guard lock(mutex_);
        auto it = ports_.find(handle);
        if (it == ports_.end()) return false;
        it->second.timeouts = timeouts;
        return true;
    }
    std::optional<Port> Remove(HANDLE handle) {
        std::lock_guard lock(mutex_);
        auto it = ports_.find(handle);
        if (it == ports_.end()) return std::nullopt;
        Port port = it->second;
        ports_.erase(it);
        return port;
    }

  private:
    std::mutex mutex_;
    std::map<HANDLE, Port> ports_;
    HANDLE next_ = 1;
};

HandleTable& Handles() {
    static HandleTable table;
    return table;
}

// Returns FALSE so that callers can write "return Fail(code)".
BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// Maps errno to the closest Win32 code; any errno not listed becomes ERROR_GEN_FAILURE.
DWORD ErrorOf(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV:
        return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EBUSY:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case EWOULDBLOCK:
        return ERROR_SHARING_VIOLATION;
    case EIO:
    case EPIPE:
        return ERROR_BROKEN_PIPE;
    case EINVAL:
    case ENOTTY:
        return ERROR_INVALID_PARAMETER;
    default:
        return ERROR_GEN_FAILURE;
    }
}

BOOL FailWithErrno() {
    return Fail(ErrorOf(errno));
}

// The terminal behind a handle, for the calls that only serial ports support.
std::optional<Port> FindTerminal(HANDLE handle) {
    std::optional<Port> port = Handles().Find(handle);
    if (!port) {
        SetLastError(ERROR_INVALID_HANDLE);
        return std::nullopt;
    }
    // Any other file, such as a regular file reached through the COMn variable, gets
    // ERROR_NOT_SUPPORTED.
    if (!port->terminal) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return std::nullopt;
    }
    return port;
}

// A pseudo-terminal has no modem lines and no break; its driver answers
// ENOTTY or EINVAL, which counts as done.
BOOL ModemResult(bool ok) {
    // errno is read only when ok is false, because the test short-circuits.
    if (ok || errno == ENOTTY || errno == EINVAL) return TRUE;
    return FailWithErrno();
}

// Asks a driver that holds received bytes back (a USB adapter's latency
// timer) to pass them on at once; true when that changed its setting. A
// driver without the setting, or one that refuses, is left as it is.
bool TurnOnLowLatency(int fd) {
    std::optional<bool> lowLatency = comm::tty::LowLatency(fd);
    // Reports true only when the setting could be read, was off, and was switched on. A driver
    // already in low latency is therefore left on when the handle closes.
    return lowLatency && !*lowLatency && comm::tty::SetLowLatency(fd, true);
}

int OpenFlags(DWORD desiredAccess) {
    bool read = desiredAccess & GENERIC_READ, write = desiredAccess & GENERIC_WRITE;
    // CreateFileA has already refused a request with neither access bit. O_NONBLOCK lets reads and
    // writes be timed with poll, and O_NOCTTY keeps the port from becoming the process's
    // controlling terminal.
    int mode = read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    return mode | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
}

// Milliseconds left until a deadline, for poll(); -1 when there is none.
int MillisecondsLeft(std::optional<Clock::time_point> deadline) {
    if (!deadline) return -1;
    // Rounding up means 0.2 ms left waits 1 ms instead of ending at 0. The cap of 2^30 keeps the
    // value within an int.
    auto left = std::chrono::ceil<Milliseconds>(*deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// Waits until the descriptor is ready for the given events or the time is up;
// false on time-out. Readiness includes a hang-up, which the next read or
// write then reports.
bool WaitReady(int fd, short events, int timeoutMs) {
    pollfd entry{fd, events, 0};
    int ready;
    do {
        ready = poll(&entry, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

bool HungUp(int fd) {
    pollfd entry{fd, POLLIN, 0};
    // A zero timeout only checks. POLLHUP and POLLERR come back in revents even though they were
    // not asked for.
    return poll(&entry, 1, 0) > 0 && (entry.revents & (POLLHUP | POLLERR));
}

std::optional<Clock::time_point> TotalDeadline(DWORD multiplier, DWORD constant, DWORD bytes) {
    if (multiplier == 0 && constant == 0) return std::nullopt;
    // The product is worked out in 64 bits so that MAXDWORD times the byte count cannot wrap. With
    // multiplier 10, constant 100 and 50 bytes the result is 600 ms; with both at zero there is no
    // limit.
    unsigned long long total = static_cast<unsigned long long>(multiplier) * bytes + constant;
    return Clock::now() + Milliseconds(total);
}

enum class ReadOutcome { Data, Empty, Failed };

// One non-blocking read: the bytes that have arrived, nothing, or a failure
// (a hang-up included).
ReadOutcome ReadSome(const Port& port, char* buffer, DWORD size, DWORD& got) {
    ssize_t n;
    do {
        n = read(port.fd, buffer, size);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        got = static_cast<DWORD>(n);
        return ReadOutcome::Data;
    }
    got = 0;
    // A non-blocking read with nothing queued fails with EAGAIN.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return ReadOutcome::Empty;
    if (n < 0) return ReadOutcome::Failed;
    // End of file: the end of a disk file, but a hang-up on a terminal.
    if (!port.terminal) return ReadOutcome::Empty;
    // A zero-byte read on a terminal is confirmed with poll before it counts as a hang-up. Setting
    // EIO makes FailWithErrno report ERROR_BROKEN_PIPE.
    if (HungUp(port.fd)) {
        errno = EIO;
        return ReadOutcome::Failed;
    }
    return ReadOutcome::Empty;
}

// Interval MAXDWORD with both totals zero means: return whatever is already buffered, even if that
// is nothing.
bool ReturnsAtOnce(const COMMTIMEOUTS& t) {
    return t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == 0 &&
           t.ReadTotalTimeoutConstant == 0;
}

// Interval and multiplier at MAXDWORD with a finite constant means: wait up to the constant for
// the first bytes, then return.
bool WaitsForFirstByte(const COMMTIMEOUTS& t) {
    return t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == MAXDWORD &&
           t.ReadTotalTimeoutConstant != 0 && t.ReadTotalTimeoutConstant != MAXDWORD;
}

BOOL ReadWithTimeouts(const Port& port, char* buffer, DWORD size, DWORD& total) {
    const COMMTIMEOUTS& t = port.timeouts;
    total = 0;
    // A zero-size read succeeds at once without touching the descriptor.
    if (size == 0) return TRUE;
    std::optional<Clock::time_point> deadline;
    // Example: multiplier 2, constant 50 and a 100-byte read give an overall deadline of 250 ms.
    // With every field zero there is no deadline, and the read waits until the buffer is full.
    if (WaitsForFirstByte(t))
        deadline = Clock::now() + Milliseconds(t.ReadTotalTimeoutConstant);
    else if (!ReturnsAtOnce(t))
        deadline = TotalDeadline(t.ReadTotalTimeoutMultiplier, t.ReadTotalTimeoutConstant, size);
    // A zero interval means the gap between bytes is not limited.
    const bool intervalLimit = !WaitsForFirstByte(t) && t.ReadIntervalTimeout != 0;
    for (;;) {
        DWORD got = 0;
        ReadOutcome outcome = ReadSome(port, buffer + total, size - total, got);
        if (outcome == ReadOutcome::Failed) return FailWithErrno();
        total += got;
        if (total == size || ReturnsAtOnce(t)) return TRUE;
        if (outcome == ReadOutcome::Data) {
            // In first-byte mode the read ends right after the first data. Otherwise the loop
            // reads again without waiting, because more bytes may already be queued.
            if (WaitsForFirstByte(t)) return TRUE;
            continue;
        }
        int waitMs = MillisecondsLeft(deadline);
        // The gap limit starts only after the first byte. With 500 ms left and an interval of 20,
        // each wait is 20 ms, and a gap that long ends the read with the bytes so far.
        if (intervalLimit && total > 0 && t.ReadIntervalTimeout != MAXDWORD) {
            int interval = static_cast<int>(std::min<DWORD>(t.ReadIntervalTimeout, 1u << 30));
            waitMs = waitMs < 0 ? interval : std::min(waitMs, interval);
        }
        // A time-out is still success; the caller learns from total how much arrived.
        if (waitMs == 0 || !WaitReady(port.fd, POLLIN, waitMs)) return TRUE;
    }
}

BOOL WriteWithTimeouts(const Port& port, const char* data, DWORD size, DWORD& total) {
    const COMMTIMEOUTS& t = port.timeouts;
    // One deadline covers the whole buffer; with both write fields zero the write waits until
    // everything is accepted.
    std::optional<Clock::time_point> deadline =
        TotalDeadline(t.WriteTotalTimeoutMultiplier, t.WriteTotalTimeoutConstant, size);
    total = 0;
    while (total < size) {
        ssize_t n = write(port.fd, data + total, size - total);
        if (n > 0) {
            total += static_cast<DWORD>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return FailWithErrno();
        int waitMs = MillisecondsLeft(deadline);
        // As with reads, a time-out returns TRUE with the partial count in total.
        if (waitMs == 0 || !WaitReady(port.fd, POLLOUT, waitMs)) return TRUE;
    }
    // A synchronous write of a serial port ends when the characters have left.
    // A hang-up while they leave cuts the wait short, but they were all handed
    // over: the next read reports the hang-up.
    if (port.terminal && !comm::tty::Drain(port.fd) && errno != EIO) return FailWithErrno();
    return TRUE;
}

std::optional<comm::tty::Parity> ParityOf(BYTE parity) {
    using comm::tty::Parity;
    switch (parity) {
    case NOPARITY:
        return Parity::None;
    case ODDPARITY:
        return Parity::Odd;
    case EVENPARITY:
        return Parity::Even;
    case MARKPARITY:
        return Parity::Mark;
    case SPACEPARITY:
        return Parity::Space;
    default:
        return std::nullopt;
    }
}

// Flag bits this layer cannot honour: DSR flow control and sensitivity, the
// error character and null stripping.
constexpr DWORD kUnsupportedFlags = 0x0008 | 0x0040 | 0x0400 | 0x0800;

std::optional<comm::tty::LineSettings> LineSettingsOf(const DCB& dcb) {
    std::optional<comm::tty::Parity> parity = ParityOf(dcb.Parity);
    // Each control field is two bits wide.
    DWORD dtrControl = (dcb.Flags >> DCB_DTR_CONTROL_SHIFT) & 3;
    DWORD rtsControl = (dcb.Flags >> DCB_RTS_CONTROL_SHIFT) & 3;
    // One and a half stop bits are accepted only with 5 data bits.
    bool stopBitsValid = dcb.StopBits == ONESTOPBIT || dcb.StopBits == TWOSTOPBITS ||
                         (dcb.StopBits == ONE5STOPBITS && dcb.ByteSize == 5);
    // Anything refused here becomes ERROR_INVALID_PARAMETER in SetCommState.
    if (dcb.BaudRate == 0 || dcb.ByteSize < 5 || dcb.ByteSize > 8 || !parity || !stopBitsValid ||
        (dcb.Flags & kUnsupportedFlags) || dtrControl == DTR_CONTROL_HANDSHAKE ||
        rtsControl == RTS_CONTROL_TOGGLE)
        return std::nullopt;
    // CTS output flow and RTS handshake are one hardware flow control here.
    bool rtsCts = (dcb.Flags & DCB_OUTX_CTS_FLOW) || rtsControl == RTS_CONTROL_HANDSHAKE;
    // Positional aggregate initialisation, so this order must follow the declaration of
    // LineSettings. Any stop-bit value other than one, including one and a half, sets the two-stop
    // flag.
    return comm::tty::LineSettings{dcb.BaudRate,
                                   dcb.ByteSize,
                                   *parity,
                                   (dcb.Flags & DCB_PARITY) != 0,
                                   dcb.StopBits != ONESTOPBIT,
                                   rtsCts,
                                   (dcb.Flags & DCB_OUTX) != 0,
                                   (dcb.Flags & DCB_INX) != 0,
                                   dcb.XonChar,
                                   dcb.XoffChar};
}

} // namespace

HANDLE CreateFileA(const char* fileName, DWORD desiredAccess, DWORD shareMode, void*,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE) {
    // Only plain opens of an existing file with read or write access are supported; no overlapped
    // or other attribute flags are allowed.
    if (!fileName || creationDisposition != OPEN_EXISTING || flagsAndAttributes != 0 ||
        !(desiredAccess & (GENERIC_READ | GENERIC_WRITE))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // Every name that is not COMn fails as not found, so only COM ports can be opened here.
    std::optional<int> number = comm::ComPortNumber(fileName);
    if (!number) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::string path = comm::ComPortPath(*number);
    // A failed open reports its errno mapped through ErrorOf: ENOENT gives ERROR_FILE_NOT_FOUND
    // and EACCES gives ERROR_ACCESS_DENIED.
    int fd = open(path.c_str(), OpenFlags(desiredAccess));
    if (fd < 0) {
        FailWithErrno();
        return INVALID_HANDLE_VALUE;
    }
    // No sharing: a second open, by this program or another, must fail. The
    // lock covers every opener that locks; the terminal's exclusive mode also
    // keeps out those that do not.
    bool terminal = comm::tty::IsTerminal(fd);
    if (shareMode == 0) {
        // A non-blocking lock already held by another opener is reported as access denied rather
        // than waited for.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        if (terminal) comm::tty::SetExclusive(fd, true);
    }
    bool lowLatencyToUndo = terminal && TurnOnLowLatency(fd);
    // Zero timeouts make a later ReadFile wait until its whole buffer has arrived.
    return Handles().Add(Port{fd, terminal, COMMTIMEOUTS{}, lowLatencyToUndo});
}

DWORD GetFileType(HANDLE file) {
    std::optional<Port> port = Handles().Find(file);
    struct stat info;
    // Both an unknown handle and a failed fstat count as an invalid handle.
    if (!port || fstat(port->fd, &info) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FILE_TYPE_UNKNOWN;
    }
    // FILE_TYPE_UNKNOWN is also returned on failure, so the last error is what tells the two cases
    // apart.
    SetLastError(ERROR_SUCCESS);
    if (S_ISCHR(info.st_mode)) return FILE_TYPE_CHAR;
    if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) return FILE_TYPE_PIPE;
    if (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode) || S_ISBLK(info.st_mode)) return FILE_TYPE_DISK;
    return FILE_TYPE_UNKNOWN;
}

BOOL SetupComm(HANDLE file, DWORD, DWORD) {
    // The kernel's queues are larger than any the programs ask for.
    return FindTerminal(file) ? TRUE : FALSE;
}

BOOL SetCommState(HANDLE file, const DCB* dcb) {
    std::optional<Port> port = FindTerminal(file);
    if (!port) return FALSE;
    // The handle is checked before the pointer, so a bad handle is reported first.
    if (!dcb) return Fail(ERROR_INVALID_PARAMETER);
    std::optional<comm::tty::LineSettings> line = LineSettingsOf(*dcb);
    if (!line) return Fail(ERROR_INVALID_PARAMETER);
    // The line settings go in before the modem lines; if they fail, the lines are not touched.
    if (!comm::tty::SetLine(port->fd, *line)) return FailWithErrno();
    DWORD dtrControl = (dcb->Flags >> DCB_DTR_CONTROL_SHIFT) & 3;
    DWORD rtsControl = (dcb->Flags >> DCB_RTS_CONTROL_SHIFT) & 3;
    // DTR is raised only for DTR_CONTROL_ENABLE; DTR_CONTROL_DISABLE drops it, and handshake was
    // refused earlier.
    if (!ModemResult(
            comm::tty::SetModemLine(port->fd, comm::tty::ModemLine::Dtr, dtrControl == DTR_CONTROL_ENABLE)))
        return FALSE;
    // Under RTS handshake the line is left to the hardware flow control that SetLine turned on.
    if (rtsControl != RTS_CONTROL_HANDSHAKE &&
        !ModemResult(
            comm::tty::SetModemLine(port->fd, comm::tty::ModemLine::Rts, rtsControl == RTS_CONTROL_ENABLE)))
        return FALSE;
    return TRUE;
}

BOOL SetCommTimeouts(HANDLE file, const COMMTIMEOUTS* timeouts) {
    if (!FindTerminal(file)) return FALSE;
    if (!timeouts) return Fail(ERROR_INVALID_PARAMETER);
    // The port may have been closed since the check above, which gives an invalid handle.
    return Handles().SetTimeouts(file, *timeouts) ? TRUE : Fail(ERROR_INVALID_HANDLE);
}

BOOL EscapeCommFunction(HANDLE file, DWORD function) {
    using comm::tty::ModemLine;
    std::optional<Port> port = FindTerminal(file);
    if (!port) return FALSE;
    int fd = port->fd;
    switch (function) {
    case SETRTS:
        return ModemResult(comm::tty::SetModemLine(fd, ModemLine::Rts, true));
    case CLRRTS:
        return ModemResult(comm::tty::SetModemLine(fd, ModemLine::Rts, false));
    case SETDTR:
        return ModemResult(comm::tty::SetModemLine(fd, ModemLine::Dtr, true));
    case CLRDTR:
        return ModemResult(comm::tty::SetModemLine(fd, ModemLine::Dtr, false));
    case SETBREAK:
        return ModemResult(comm::tty::SetBreak(fd, true));
    case CLRBREAK:
        return ModemResult(comm::tty::SetBreak(fd, false));
    case SETXOFF:
        // Suspending and resuming output has no pseudo-terminal exception, so any failure is
        // reported.
        return comm::tty::SuspendOutput(fd, true) ? TRUE : FailWithErrno();
    case SETXON:
        return comm::tty::SuspendOutput(fd, false) ? TRUE : FailWithErrno();
    default:
        return Fail(ERROR_INVALID_PARAMETER);
    }
}

BOOL PurgeComm(HANDLE file, DWORD flags) {
    std::optional<Port> port = FindTerminal(file);
    if (!port) return FALSE;
    // Abort and clear both flush the queue; overlapped calls are refused, so no pending operation
    // exists to abort.
    bool input = flags & (PURGE_RXABORT | PURGE_RXCLEAR);
    bool output = flags & (PURGE_TXABORT | PURGE_TXCLEAR);
    return comm::tty::Flush(port->fd, input, output) ? TRUE : FailWithErrno();
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten, void* overlapped) {
    // The count is zeroed first so that every failure path leaves it at 0.
    if (bytesWritten) *bytesWritten = 0;
    std::optional<Port> port = Handles().Find(file);
    if (!port) return Fail(ERROR_INVALID_HANDLE);
    if (overlapped || (!buffer && bytesToWrite > 0)) return Fail(ERROR_INVALID_PARAMETER);
    DWORD written = 0;
    // Unlike the comm calls, writing works on any handle in the table, not only on terminals.
    BOOL ok = WriteWithTimeouts(*port, static_cast<const char*>(buffer), bytesToWrite, written);
    if (bytesWritten) *bytesWritten = written;
    return ok;
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD bytesToRead, DWORD* bytesRead, void* overlapped) {
    if (bytesRead) *bytesRead = 0;
    std::optional<Port> port = Handles().Find(file);
    if (!port) return Fail(ERROR_INVALID_HANDLE);
    if (overlapped || (!buffer && bytesToRead > 0)) return Fail(ERROR_INVALID_PARAMETER);
    DWORD got = 0;
    BOOL ok = ReadWithTimeouts(*port, static_cast<char*>(buffer), bytesToRead, got);
    if (bytesRead) *bytesRead = got;
    return ok;
}

BOOL CloseHandle(HANDLE object) {
    // The handle is removed first, so other threads' calls on it fail from this point on.
    std::optional<Port> port = Handles().Remove(object);
    if (!port) return Fail(ERROR_INVALID_HANDLE);
    // The exclusive mode stays on the terminal after our close while its
    // other end lives (a pseudo-terminal's master): lift it first.
    if (port->terminal) comm::tty::SetExclusive(port->fd, false);
    // The driver's latency goes back to what it was before the open.
    if (port->lowLatencyToUndo) comm::tty::SetLowLatency(port->fd, false);
    // Closing the descriptor also releases its flock lock.
    close(port->fd);
    return TRUE;
}

// The descriptor stays owned by the table and is closed by CloseHandle; an unknown handle gives
// -1.
int CommDescriptor(HANDLE file) {
    std::optional<Port> port = Handles().Find(file);
    return port ? port->fd : -1;
}
