/*
 * Implements the pseudo-terminal fixture. The constructor opens and unlocks a master, records the
 * slave's path and sets the COM name in the environment to it. The destructor removes the name and
 * closes the master through hangUp. send and receive work only on the master side. hangUp may be
 * called early, since it leaves master_ at -1 and a second call closes nothing.
 */
#include "PtyPair.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

PtyPair::PtyPair(const std::string& comName) : comName_(comName) {
    // O_NOCTTY keeps the master from becoming the test process's controlling terminal, and
    // O_CLOEXEC keeps it out of child processes.
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // Any failing step throws, so no object exists without a slave path to publish.
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
        throw std::runtime_error("no pseudo-terminal");
    slavePath_ = ptsname(master_);
    // The last argument 1 overwrites a value the name may already have.
    setenv(comName_.c_str(), slavePath_.c_str(), 1);
}

PtyPair::~PtyPair() {
    unsetenv(comName_.c_str());
    hangUp();
}

void PtyPair::send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // A partial write continues from done and an interrupted one retries, while a zero or
        // failing write throws instead of looping forever.
        ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("cannot write to the pseudo-terminal");
        done += static_cast<size_t>(n);
    }
}

std::string PtyPair::receive(size_t count, std::chrono::milliseconds timeout) {
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (got.size() < count) {
        // The time left is recomputed on each pass, so the whole call waits no longer than timeout
        // however many reads it takes.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        pollfd entry{master_, POLLIN, 0};
        // An expired deadline, a poll timeout or a poll error ends the loop, returning whatever
        // arrived, possibly fewer than count bytes.
        if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[256];
        // Each read takes up to 256 bytes whatever is still missing, so the result can be longer
        // than count.
        ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<size_t>(n));
    }
    return got;
}

void PtyPair::hangUp() {
    if (master_ >= 0) close(master_);
    master_ = -1;
}
