#pragma once

#include <sys/types.h>

// The system calls behind the priority classes. A test replaces them to play a process with other
// rights than its own: an ordinary user may not lower a nice value, so only a stand-in shows a raise.
namespace process {

struct NiceCalls {
    // The nice value of a thread (0: the calling one); sets errno on failure.
    int (*get)(id_t thread);
    // Gives a thread a nice value; false, with errno set, when it is refused.
    bool (*set)(id_t thread, int nice);
};

// Puts `calls` in place of those in use (at first the system's own) and gives back the ones replaced.
NiceCalls ReplaceNiceCalls(NiceCalls calls);

} // namespace process
