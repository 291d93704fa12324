#pragma once

#include "process/NiceCalls.h"

#include <sys/types.h>

// Plays, while it lives, a process that may take any nice value, as one with the privilege for it
// may: the priority class calls then set and read nice values kept here, every thread starting at
// `startingNice`, instead of the system's, which an ordinary user could not lower.
class AnyNiceAllowed {
  public:
    explicit AnyNiceAllowed(int startingNice);
    ~AnyNiceAllowed();
    AnyNiceAllowed(const AnyNiceAllowed&) = delete;
    AnyNiceAllowed& operator=(const AnyNiceAllowed&) = delete;

    // The nice value a thread has been given (0: the calling thread).
    int NiceOf(pid_t thread = 0) const;

  private:
    process::NiceCalls replaced_;
};
