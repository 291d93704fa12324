#pragma once

// The simulator's end of the line: the master side of a pseudo-terminal, and a wake-up descriptor
// that ends every wait of the serving thread at once.

#include <chrono>
#include <string>

namespace simline {

// An eventfd: Signal() makes Wait...() return early until Drain().
class Waker {
  public:
    Waker();
    ~Waker();
    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;
    int fd() const { return fd_; }
    void Signal();
    void Drain();

  private:
    int fd_;
};

// Wait until the deadline, or without limit, or until the waker is signalled; true when it was
// signalled.
bool WaitUntil(const Waker& waker, std::chrono::steady_clock::time_point deadline);
bool WaitForever(const Waker& waker);
// As WaitUntil, but returns at the deadline itself, not whenever the system's timer wakes the
// thread, which on a virtual machine is often tens of microseconds later: it sleeps until shortly
// before and watches the clock for the rest.
bool WaitUntilOnTime(const Waker& waker, std::chrono::steady_clock::time_point deadline);

class Master {
  public:
    // A new pseudo-terminal whose slave side is set raw, 8N1 at 9600 baud until a client sets it
    // otherwise. Throws std::system_error.
    Master();
    ~Master();
    Master(const Master&) = delete;
    Master& operator=(const Master&) = delete;

    const std::string& slavePath() const { return slavePath_; }
    bool isOpen() const { return fd_ >= 0; }
    void close();

    enum class Input { Data, NoClient, Woken };
    // Waits for bytes from the client and appends them to `into`. NoClient: the slave side is not
    // open (after a client closed it), nothing to read now.
    Input Read(std::string& into, const Waker& waker);

    // Writes all bytes, waiting while the line is full; false when woken first. Bytes written
    // while no client has the slave open are lost, as on a real line.
    bool Write(std::string_view bytes, const Waker& waker);

    // The time one character takes on the line at the slave's current settings.
    std::chrono::nanoseconds CharacterTime() const;

  private:
    int fd_ = -1;
    std::string slavePath_;
};

} // namespace simline
