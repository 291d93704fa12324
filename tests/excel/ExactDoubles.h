#pragma once

#include <array>
#include <bit>
#include <cstdint>

// Doubles that a cell must keep to the last bit: the ones 16 digits cannot tell from their neighbours,
// the smallest and largest, a negative zero, an integer beyond 2^53, and fractions that a decimal comma
// would cut off.
inline constexpr std::array<double, 10> ExactDoubles = {0.30000000000000004,
                                                        1.0000000000000002,
                                                        5e-324,
                                                        2.2250738585072014e-308,
                                                        1.7976931348623157e308,
                                                        -0.0,
                                                        123456789012345678.0,
                                                        12.5,
                                                        -3.25,
                                                        -0.5};

inline std::uint64_t Bits(double value) {
    return std::bit_cast<std::uint64_t>(value);
}

inline constexpr const char* Russian = "ru_RU.UTF-8";
