#include "MMTimer.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// One timer and its thread. The thread waits on the monotonic clock for the
// next tick of a schedule fixed at the start, so a late wake-up does not
// shift the ticks after it.
class Timer {
  public:
    // The schedule starts now, not when the thread first runs.
    Timer(UINT id, UINT delay, LPTIMECALLBACK callback, DWORD_PTR user, bool periodic)
        : thread_([=, this, start = Clock::now()] { Run(start, id, delay, callback, user, periodic); }) {}

    ~Timer() {
        Stop();
        if (thread_.joinable()) thread_.join();
    }

    bool Finished() {
        std::lock_guard lock(mutex_);
        return finished_;
    }

    // No callback starts after this returns, and none is still running,
    // unless it is the caller itself. The thread ends by itself soon after;
    // the destructor joins it.
    void Stop() {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        wake_.notify_all();
        if (!OnTimerThread()) wake_.wait(lock, [this] { return !inCallback_; });
    }

  private:
    bool OnTimerThread() const { return std::this_thread::get_id() == thread_.get_id(); }

    void Run(Clock::time_point start, UINT id, UINT delay, LPTIMECALLBACK callback, DWORD_PTR user,
             bool periodic) {
        const auto period = std::chrono::milliseconds(delay);
        auto next = start + period;
        std::unique_lock lock(mutex_);
        while (!wake_.wait_until(lock, next, [this] { return stopping_; })) {
            inCallback_ = true;
            lock.unlock();
            callback(id, 0, user, 0, 0);
            lock.lock();
            inCallback_ = false;
            wake_.notify_all();
            if (!periodic) break;
            next += period;
        }
        finished_ = true;
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool inCallback_ = false;
    bool finished_ = false;
    std::thread thread_;
};

// A periodic timer that counts without a thread: its ticks are the whole
// periods since its start, taken from the monotonic clock when they are asked
// for.
class CountingTimer {
  public:
    explicit CountingTimer(UINT delay) : start_(Clock::now()), period_(std::chrono::milliseconds(delay)) {}

    DWORD Ticks() const { return static_cast<DWORD>((Clock::now() - start_) / period_); }

  private:
    Clock::time_point start_;
    Clock::duration period_;
};

class TimerTable {
  public:
    MMRESULT Start(UINT delay, LPTIMECALLBACK callback, DWORD_PTR user, bool periodic) {
        std::lock_guard lock(mutex_);
        const UINT id = NewId();
        if (id == 0) return 0;
        try {
            timers_.emplace(id, std::make_unique<Timer>(id, delay, callback, user, periodic));
        } catch (const std::exception&) {
            return 0;
        }
        return id;
    }

    MMRESULT StartCounting(UINT delay) {
        std::lock_guard lock(mutex_);
        const UINT id = NewId();
        if (id != 0) counters_.emplace(id, CountingTimer(delay));
        return id;
    }

    MMRESULT Ticks(UINT id, DWORD& ticks) {
        std::lock_guard lock(mutex_);
        auto it = counters_.find(id);
        if (it == counters_.end()) return TIMERR_NOCANDO;
        ticks = it->second.Ticks();
        return TIMERR_NOERROR;
    }

    // Stops the timer at once; its thread, which ends by itself, is joined by
    // a later call, so that a kill costs no wait for another thread.
    // (The table is not locked while the timer stops, since a callback that
    // is still running may itself start or kill timers.)
    MMRESULT Kill(UINT id) {
        std::unique_ptr<Timer> timer;
        {
            std::lock_guard lock(mutex_);
            if (counters_.erase(id) != 0) return TIMERR_NOERROR;
            auto it = timers_.find(id);
            if (it == timers_.end()) return TIMERR_NOCANDO;
            timer = std::move(it->second);
            timers_.erase(it);
        }
        timer->Stop();
        std::lock_guard lock(mutex_);
        stopped_.push_back(std::move(timer));
        return TIMERR_NOERROR;
    }

  private:
    // The identifier for a new timer of either kind, once the finished ones
    // are gone; 0 when as many run as may.
    UINT NewId() {
        ReapFinished();
        return timers_.size() + counters_.size() < kMaxRunningTimers ? next_++ : 0;
    }

    void ReapFinished() {
        for (auto it = timers_.begin(); it != timers_.end();)
            it = it->second->Finished() ? timers_.erase(it) : std::next(it);
        std::erase_if(stopped_, [](const std::unique_ptr<Timer>& timer) { return timer->Finished(); });
    }

    std::mutex mutex_;
    std::map<UINT, std::unique_ptr<Timer>> timers_;
    std::map<UINT, CountingTimer> counters_;
    std::vector<std::unique_ptr<Timer>> stopped_;
    UINT next_ = 1;
};

TimerTable& Timers() {
    static TimerTable table;
    return table;
}

bool ValidDelay(UINT delay) {
    return delay >= 1 && delay <= 1000000;
}

} // namespace

MMRESULT timeSetEvent(UINT delay, UINT, LPTIMECALLBACK callback, DWORD_PTR user, UINT event) {
    if (!callback || !ValidDelay(delay) || (event != TIME_ONESHOT && event != TIME_PERIODIC)) return 0;
    return Timers().Start(delay, callback, user, event == TIME_PERIODIC);
}

MMRESULT timeSetCountingEvent(UINT delay) {
    if (!ValidDelay(delay)) return 0;
    return Timers().StartCounting(delay);
}

MMRESULT timeGetEventTicks(UINT timerId, DWORD* ticks) {
    if (!ticks) return TIMERR_NOCANDO;
    return Timers().Ticks(timerId, *ticks);
}

MMRESULT timeKillEvent(UINT timerId) {
    return Timers().Kill(timerId);
}
