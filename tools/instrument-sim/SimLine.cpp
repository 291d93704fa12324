/*
 * Gives the simulator a serial line on a pseudo-terminal and lets another thread interrupt its
 * waits. Master owns the master descriptor, opened non-blocking, so Read and Write do their
 * waiting in ppoll alongside the Waker's eventfd. The waker is checked first, and once Signal has
 * been called every wait here returns at once until Drain clears the counter. WaitUntil,
 * WaitForever and WaitUntilOnTime are plain timed waits on the same waker. CharacterTime turns the
 * slave's current termios settings into the duration of one character.
 */
#include "SimLine.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>

namespace simline {

namespace {

[[noreturn]] void ThrowErrno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

using Clock = std::chrono::steady_clock;

// Polls `fds` until one is ready or the deadline passes (none: no limit); restarts on EINTR.
int PollUntil(pollfd* fds, nfds_t count, std::optional<Clock::time_point> deadline) {
    for (;;) {
        timespec limit{};
        if (deadline) {
            // The remaining time is recomputed from now on each pass, so a retry after EINTR does
            // not restart the full wait. A deadline already passed clamps to zero, and ppoll then
            // only checks readiness without blocking.
            const auto left = std::max<Clock::duration>(*deadline - Clock::now(), Clock::duration::zero());
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
            // timespec needs whole seconds and a nanosecond part below one second: 1.25 s left
            // becomes {1, 250000000}.
            limit = {static_cast<time_t>(seconds.count()),
                     static_cast<long>(
                         std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count())};
        }
        // A null timeout makes ppoll wait without limit; the null signal mask leaves the thread's
        // mask as it is.
        const int ready = ppoll(fds, count, deadline ? &limit : nullptr, nullptr);
        // Returns the ready count, 0 on timeout, or -1 with errno set for any error other than
        // EINTR.
        if (ready >= 0 || errno != EINTR) return ready;
    }
}

// Maps a termios speed code to bits per second by table lookup; a code not in the table counts as
// 9600.
long BaudOf(speed_t speed) {
    static constexpr struct {
        speed_t code;
        long baud;
    } table[] = {{B50, 50},           {B75, 75},           {B110, 110},         {B134, 134},
                 {B150, 150},         {B200, 200},         {B300, 300},         {B600, 600},
                 {B1200, 1200},       {B1800, 1800},       {B2400, 2400},       {B4800, 4800},
                 {B9600, 9600},       {B19200, 19200},     {B38400, 38400},     {B57600, 57600},
                 {B115200, 115200},   {B230400, 230400},   {B460800, 460800},   {B500000, 500000},
                 {B576000, 576000},   {B921600, 921600},   {B1000000, 1000000}, {B1152000, 1152000},
                 {B1500000, 1500000}, {B2000000, 2000000}, {B2500000, 2500000}, {B3000000, 3000000},
                 {B3500000, 3500000}, {B4000000, 4000000}};
    for (const auto& entry : table)
        if (entry.code == speed) return entry.baud;
    return 9600;
}

int DataBits(tcflag_t cflag) {
    // CSIZE masks the character-size bits; any value other than CS5 to CS7 counts as eight bits.
    switch (cflag & CSIZE) {
    case CS5:
        return 5;
    case CS6:
        return 6;
    case CS7:
        return 7;
    default:
        return 8;
    }
}

} // namespace

// Non-blocking, so Drain on a zero counter fails with EAGAIN instead of stalling the thread. The
// counter starts at zero, so no wait ends until the first Signal.
Waker::Waker() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (fd_ < 0) ThrowErrno("eventfd");
}

Waker::~Waker() {
    ::close(fd_);
}

void Waker::Signal() {
    // Adds one to the eventfd counter; the descriptor stays readable, so every poll on it reports
    // POLLIN until Drain.
    const uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(fd_, &one, sizeof one);
}

void Waker::Drain() {
    uint64_t count;
    // One read returns the whole counter and resets it to zero, however many Signal calls piled
    // up.
    [[maybe_unused]] auto got = ::read(fd_, &count, sizeof count);
}

bool WaitUntil(const Waker& waker, Clock::time_point deadline) {
    pollfd fd{waker.fd(), POLLIN, 0};
    // True only when the waker became readable; a timeout or a poll error gives false.
    return PollUntil(&fd, 1, deadline) > 0;
}

bool WaitUntilOnTime(const Waker& waker, Clock::time_point deadline) {
    // Longer than a timer wake-up is late but for a few.
    constexpr auto kWatched = std::chrono::microseconds(60);
    // Sleeps only when more than 60 µs remain, and then only until 60 µs before the deadline: with
    // 1 ms left it sleeps about 940 µs and spins the rest.
    if (deadline - Clock::now() > kWatched && WaitUntil(waker, deadline - kWatched)) return true;
    // The spin does not look at the waker, so a Signal in the last 60 µs is seen only by the
    // caller's next wait.
    while (Clock::now() < deadline) {
    }
    return false;
}

bool WaitForever(const Waker& waker) {
    pollfd fd{waker.fd(), POLLIN, 0};
    return PollUntil(&fd, 1, std::nullopt) > 0;
}

Master::Master() {
    fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) ThrowErrno("posix_openpt");
    char name[128];
    // grantpt and unlockpt must succeed before a client can open the slave; ptsname_r then gives
    // the slave's path.
    if (grantpt(fd_) != 0 || unlockpt(fd_) != 0 || ptsname_r(fd_, name, sizeof name) != 0) {
        // errno is saved first because close may overwrite it.
        const int error = errno;
        ::close(fd_);
        throw std::system_error(error, std::generic_category(), "pseudo-terminal");
    }
    slavePath_ = name;
    // The terminal settings made through the master belong to the slave: start it as a plain
    // serial line would be, raw 8N1 at 9600 baud, without opening the slave ourselves.
    termios settings{};
    if (tcgetattr(fd_, &settings) == 0) {
        cfmakeraw(&settings);
        cfsetspeed(&settings, B9600);
        tcsetattr(fd_, TCSANOW, &settings);
    }
}

Master::~Master() {
    close();
}

void Master::close() {
    if (fd_ >= 0) ::close(fd_);
    // Setting fd_ to -1 makes a second close, and the destructor after it, do nothing, and makes
    // isOpen report false.
    fd_ = -1;
}

Master::Input Master::Read(std::string& into, const Waker& waker) {
    // The waker is polled along with the line and checked first, so a pending Signal wins even
    // when data is waiting. Read does not drain it, so Read keeps returning Woken until Drain.
    pollfd fds[2] = {{fd_, POLLIN, 0}, {waker.fd(), POLLIN, 0}};
    for (;;) {
        if (PollUntil(fds, 2, std::nullopt) < 0) ThrowErrno("poll");
        if (fds[1].revents) return Input::Woken;
        if (fds[0].revents & POLLIN) {
            char buffer[512];
            // At most 512 bytes per call; any further bytes wait for the next Read.
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got > 0) {
                into.append(buffer, static_cast<std::size_t>(got));
                return Input::Data;
            }
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            return Input::NoClient; // EIO: the last client closed the slave
        }
        // Any other event without readable data, such as POLLHUP, also counts as no client.
        if (fds[0].revents) return Input::NoClient;
    }
}

bool Master::Write(std::string_view bytes, const Waker& waker) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && errno != EAGAIN) return true; // no client: the bytes are lost
        // Reached on EAGAIN or a zero-byte write: the line is full, so wait until it takes bytes
        // again or the waker is signalled.
        pollfd fds[2] = {{fd_, POLLOUT, 0}, {waker.fd(), POLLIN, 0}};
        PollUntil(fds, 2, std::nullopt);
        if (fds[1].revents) return false;
    }
    return true;
}

std::chrono::nanoseconds Master::CharacterTime() const {
    termios settings{};
    long baud = 9600;
    int bits = 10;
    // Without an open descriptor or readable settings, 9600 baud and 10 bits per character are
    // assumed.
    if (fd_ >= 0 && tcgetattr(fd_, &settings) == 0) {
        baud = BaudOf(cfgetospeed(&settings));
        // Start bit, data bits, optional parity bit, and one or two stop bits: 8N1 gives 1+8+0+1 =
        // 10, and 7E2 gives 1+7+1+2 = 11.
        bits = 1 + DataBits(settings.c_cflag) + ((settings.c_cflag & PARENB) ? 1 : 0) +
               ((settings.c_cflag & CSTOPB) ? 2 : 1);
    }
    // At 9600 baud and 10 bits: 10,000,000,000 / 9600 = 1,041,666 ns, truncated by integer
    // division. The 64-bit product keeps the multiplication from overflowing.
    return std::chrono::nanoseconds(1'000'000'000LL * bits / baud);
}

} // namespace simline
