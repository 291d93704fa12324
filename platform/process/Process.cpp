#include "Process.h"

#include "NiceCalls.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <sys/resource.h>
#include <utility>

namespace {

constexpr HANDLE kCurrentProcess = -1;
constexpr int kHighestNice = -20;

int SystemNiceOf(id_t thread) {
    return getpriority(PRIO_PROCESS, thread);
}

bool SystemSetNice(id_t thread, int value) {
    return setpriority(PRIO_PROCESS, thread, value) == 0;
}

constinit process::NiceCalls niceCalls{SystemNiceOf, SystemSetNice};

// Linux keeps the nice value per thread: give it to every thread of the
// process, as the priority class applies to all of them.
bool SetNiceOfAllThreads(int value) {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return niceCalls.set(0, value);
    bool allSet = true;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        id_t thread = static_cast<id_t>(std::strtol(entry->d_name, nullptr, 10));
        if (!niceCalls.set(thread, value)) allSet = false;
    }
    closedir(tasks);
    return allSet;
}

// The lowest nice value this process may take: -20 with the privilege for it,
// else what RLIMIT_NICE allows (20 - limit), never above the current value.
int LowestAllowedNice() {
    errno = 0;
    int current = niceCalls.get(0);
    if (errno != 0) current = 0;
    if (niceCalls.set(0, kHighestNice)) {
        niceCalls.set(0, current);
        return kHighestNice;
    }
    rlimit limit{};
    if (getrlimit(RLIMIT_NICE, &limit) != 0 || limit.rlim_cur == 0) return current;
    long lowest = 20 - static_cast<long>(limit.rlim_cur == RLIM_INFINITY ? 40 : limit.rlim_cur);
    if (lowest < kHighestNice) lowest = kHighestNice;
    return lowest < current ? static_cast<int>(lowest) : current;
}

} // namespace

namespace process {

NiceCalls ReplaceNiceCalls(NiceCalls calls) {
    return std::exchange(niceCalls, calls);
}

} // namespace process

HANDLE GetCurrentProcess() {
    return kCurrentProcess;
}

BOOL SetPriorityClass(HANDLE process, DWORD priorityClass) {
    if (process != kCurrentProcess) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (priorityClass != REALTIME_PRIORITY_CLASS && priorityClass != NORMAL_PRIORITY_CLASS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (SetNiceOfAllThreads(priorityClass == REALTIME_PRIORITY_CLASS ? LowestAllowedNice() : 0)) return TRUE;
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}
