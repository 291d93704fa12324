#pragma once

// Processes that the tests of the temporary files need: ids that no process holds or that a running
// one holds, and a run as process 1 of a new pid namespace, as a container starts a program.

#include <csignal>
#include <functional>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

// A process id that no process holds now: that of a child that has ended and been reaped.
inline pid_t GonePid() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// A process that runs until the object goes.
class RunningChild {
  public:
    RunningChild() : pid_(::fork()) {
        if (pid_ == 0) {
            ::pause();
            ::_exit(0);
        }
    }
    ~RunningChild() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    RunningChild(const RunningChild&) = delete;
    RunningChild& operator=(const RunningChild&) = delete;
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_;
};

// What RunAsPidOne gives when no pid namespace could be made (it takes root) or the body did not end
// by itself.
inline constexpr int NoPidNamespace = 125;
inline constexpr int BodyCrashed = 126;

// Runs `body` in a child that is process 1 of a new pid namespace and gives its exit status. The
// namespace is made in a child of its own, so that this process's later children stay in its own.
inline int RunAsPidOne(const std::function<int()>& body) {
    const auto statusOf = [](pid_t child) {
        int status = 0;
        if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return BodyCrashed;
        return WEXITSTATUS(status);
    };
    const pid_t outer = ::fork();
    if (outer == 0) {
        if (::unshare(CLONE_NEWPID) != 0) ::_exit(NoPidNamespace);
        const pid_t first = ::fork();
        if (first == 0) ::_exit(body());
        ::_exit(first < 0 ? BodyCrashed : statusOf(first));
    }
    return outer < 0 ? BodyCrashed : statusOf(outer);
}
