#pragma once

#include <cstddef>
#include <filesystem>

// The number of threads this process runs now.
inline std::size_t ThreadsOfThisProcess() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}
