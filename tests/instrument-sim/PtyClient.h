#pragma once

// The far end of the simulator's line, driven with plain termios calls: what a serial program
// does, without any of the project's own serial code.

#include <chrono>
#include <string>
#include <string_view>
#include <termios.h>
#include <vector>

class PtyClient {
  public:
    using Clock = std::chrono::steady_clock;

    // Opens the slave side raw 8N1 at `speed`, exclusively (TIOCEXCL) when asked.
    explicit PtyClient(const std::string& path, speed_t speed = B9600, bool exclusive = true);
    ~PtyClient();
    PtyClient(const PtyClient&) = delete;
    PtyClient& operator=(const PtyClient&) = delete;

    int fd() const { return fd_; }
    // Gives the exclusive mode back (TIOCNXCL) and closes.
    void close();

    // Writes all bytes; false when the write fails.
    bool send(std::string_view bytes);

    struct Chunk {
        std::string bytes;
        Clock::time_point at;
    };
    // Reads until `count` bytes have come or `limit` passes, each read as one chunk.
    std::vector<Chunk> readChunks(std::size_t count, std::chrono::milliseconds limit);
    // The same, joined.
    std::string read(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5));
    // Everything that arrives within `window`.
    std::string readFor(std::chrono::milliseconds window);
    // Reads up to and including the first CR (or until `limit`).
    std::string readLine(std::chrono::milliseconds limit = std::chrono::seconds(5));

  private:
    int fd_ = -1;
    bool exclusive_;
};

std::string Joined(const std::vector<PtyClient::Chunk>& chunks);
