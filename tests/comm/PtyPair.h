#pragma once

// A pseudo-terminal whose master side the test drives by hand, with a COM
// name pointed at its slave side for as long as the object lives.
#include <chrono>
#include <string>

class PtyPair {
  public:
    // Creates the pseudo-terminal and sets the environment variable comName
    // (such as "COM3") to the slave's path.
    explicit PtyPair(const std::string& comName);
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& slavePath() const { return slavePath_; }

    // Writes bytes to the line, as the instrument would.
    void send(const std::string& bytes);
    // Reads what the port wrote until count bytes have come or timeout passed.
    std::string receive(size_t count, std::chrono::milliseconds timeout);
    // Closes the master side: the line hangs up.
    void hangUp();

  private:
    std::string comName_;
    std::string slavePath_;
    int master_ = -1;
};
