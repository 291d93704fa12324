/*
 * Keeps nice values per thread in a mutex-guarded map. While an AnyNiceAllowed lives,
 * process::ReplaceNiceCalls routes nice reads and writes to NiceGiven and GiveNice, and the
 * destructor reinstalls the calls that were replaced.
 */
#include "AnyNiceAllowed.h"

#include <map>
#include <mutex>
#include <unistd.h>

namespace {

std::mutex guard;
int starting = 0;
std::map<pid_t, int> given; // by thread id

pid_t ThreadOf(id_t thread) {
    // Id 0 means the caller, so it and the caller's own id share one entry.
    return thread == 0 ? ::gettid() : static_cast<pid_t>(thread);
}

int NiceGiven(id_t thread) {
    const std::lock_guard lock(guard);
    const auto found = given.find(ThreadOf(thread));
    return found == given.end() ? starting : found->second;
}

bool GiveNice(id_t thread, int value) {
    const std::lock_guard lock(guard);
    given[ThreadOf(thread)] = value;
    return true;
}

} // namespace

AnyNiceAllowed::AnyNiceAllowed(int startingNice) {
    {
        const std::lock_guard lock(guard);
        starting = startingNice;
        given.clear();
    }
    replaced_ = process::ReplaceNiceCalls({NiceGiven, GiveNice});
}

AnyNiceAllowed::~AnyNiceAllowed() {
    process::ReplaceNiceCalls(replaced_);
}

int AnyNiceAllowed::NiceOf(pid_t thread) const {
    return NiceGiven(static_cast<id_t>(thread));
}
