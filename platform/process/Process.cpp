#include "Process.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <sys/resource.h>

namespace {

constexpr HANDLE kCurrentProcess = -1;
constexpr int kHighestNice = -20;

// Linux keeps the nice value per thread: give it to every thread of the
// process, as the priority class applies to all of them.
bool SetNiceOfAllThreads(int nice) {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return setpriority(PRIO_PROCESS, 0, nice) == 0;
    bool allSet = true;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        id_t thread = static_cast<id_t>(std::strtol(entry->d_name, nullptr, 10));
        if (setpriority(PRIO_PROCESS, thread, nice) != 0) allSet = false;
    }
    closedir(tasks);
    return allSet;
}

// The lowest nice value this process may take: -20 with the privilege for it,
// else what RLIMIT_NICE allows (20 - limit), never above the current value.
int LowestAllowedNice() {
    errno = 0;
    int current = getpriority(PRIO_PROCESS, 0);
    if (errno != 0) current = 0;
    if (setpriority(PRIO_PROCESS, 0, kHighestNice) == 0) {
        setpriority(PRIO_PROCESS, 0, current);
        return kHighestNice;
    }
    rlimit limit{};
    if (getrlimit(RLIMIT_NICE, &limit) != 0 || limit.rlim_cur == 0) return current;
    long lowest = 20 - static_cast<long>(limit.rlim_cur == RLIM_INFINITY ? 40 : limit.rlim_cur);
    if (lowest < kHighestNice) lowest = kHighestNice;
    return lowest < current ? static_cast<int>(lowest) : current;
}

} // namespace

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
    int nice = priorityClass == REALTIME_PRIORITY_CLASS ? LowestAllowedNice() : 0;
    if (SetNiceOfAllThreads(nice)) return TRUE;
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}
