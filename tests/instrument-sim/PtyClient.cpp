/*
 * Drives a terminal device from the client side. The constructor opens it non-blocking and raw,
 * and send loops until every byte is written. readChunks polls against a single deadline and
 * stamps each read with its arrival time; read, readFor and readLine are built on it. readLine
 * asks for one byte at a time, so bytes behind the CR stay unread. Calling close twice is harmless
 * because it sets fd_ to -1.
 */
#include "PtyClient.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <unistd.h>

PtyClient::PtyClient(const std::string& path, speed_t speed, bool exclusive) : exclusive_(exclusive) {
    // O_NOCTTY keeps the device from becoming the controlling terminal. O_NONBLOCK makes read and
    // write return EAGAIN instead of blocking, which send and readChunks rely on.
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("cannot open " + path);
    // Once TIOCEXCL is set, further opens of the terminal by non-root processes fail with EBUSY.
    if (exclusive && ioctl(fd_, TIOCEXCL) != 0) throw std::runtime_error("TIOCEXCL failed");
    termios settings{};
    tcgetattr(fd_, &settings);
    // Raw mode turns off echo, line editing and CR translation, so frames pass through unchanged.
    cfmakeraw(&settings);
    cfsetspeed(&settings, speed);
    if (tcsetattr(fd_, TCSANOW, &settings) != 0) throw std::runtime_error("tcsetattr failed");
}

PtyClient::~PtyClient() {
    close();
}

void PtyClient::close() {
    // A pseudo-terminal keeps the exclusive mode after the last close while its master lives, so
    // a client that took it gives it back first, as it would on any terminal.
    if (fd_ >= 0 && exclusive_) ioctl(fd_, TIOCNXCL);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool PtyClient::send(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        // On a full buffer, waits up to 100 ms for room and then retries; there is no overall
        // limit.
        if (written < 0 && errno == EAGAIN) {
            pollfd fd{fd_, POLLOUT, 0};
            poll(&fd, 1, 100);
            continue;
        }
        // Any other error, or a write of zero bytes, returns false; bytes already written stay
        // sent.
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::vector<PtyClient::Chunk> PtyClient::readChunks(std::size_t count, std::chrono::milliseconds limit) {
    std::vector<Chunk> chunks;
    std::size_t got = 0;
    const auto deadline = Clock::now() + limit;
    while (got < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() < 0) break;
        pollfd fd{fd_, POLLIN, 0};
        // duration_cast rounds down, so the +1 keeps poll from spinning with a zero timeout in the
        // last millisecond. On a timeout the loop goes round, and the check above ends it.
        if (poll(&fd, 1, static_cast<int>(left.count()) + 1) <= 0) continue;
        if (!(fd.revents & POLLIN)) break; // hung up
        char buffer[1024];
        // Never asks for more than is still wanted, so the total never exceeds `count`.
        const ssize_t n = ::read(fd_, buffer, std::min(sizeof buffer, count - got));
        if (n <= 0) break;
        chunks.push_back({std::string(buffer, static_cast<std::size_t>(n)), Clock::now()});
        got += static_cast<std::size_t>(n);
    }
    return chunks;
}

std::string PtyClient::read(std::size_t count, std::chrono::milliseconds limit) {
    return Joined(readChunks(count, limit));
}

std::string PtyClient::readFor(std::chrono::milliseconds window) {
    // The cap of 1 << 20 bytes is not expected to be reached, so this reads until the window ends.
    return read(1 << 20, window);
}

std::string PtyClient::readLine(std::chrono::milliseconds limit) {
    std::string line;
    const auto deadline = Clock::now() + limit;
    while ((line.empty() || line.back() != '\r') && Clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Gives each read at least 1 ms, even at the deadline.
        line += read(1, std::max(left, std::chrono::milliseconds(1)));
    }
    return line;
}

std::string Joined(const std::vector<PtyClient::Chunk>& chunks) {
    std::string all;
    for (const auto& chunk : chunks)
        all += chunk.bytes;
    return all;
}
