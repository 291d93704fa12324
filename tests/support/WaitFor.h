#pragma once

#include <chrono>
#include <thread>

// Waits until `done()` holds, asking it every millisecond; false when `limit` passes first.
template <class Condition> bool WaitFor(Condition done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
