#pragma once

// Which variant of the link a test program is built against.

// Test suites carry the variant in their names, so that the tests of both
// builds have names of their own.
#ifdef MORECOM_LOGGER
#define LINK_SUITE(name) name##OfLogger
inline constexpr bool kLogger = true;
#else
#define LINK_SUITE(name) name##OfTester
inline constexpr bool kLogger = false;
#endif
