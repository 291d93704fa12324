/*
 * Tests ProcessMessages and WaitForInputOrMessage, whose deadline is in the same day units as
 * vcl::Now. A wait returns when the descriptor is readable, when an event has been handled, or
 * when the deadline passes, and it may also return early, so callers loop. Counting the passes
 * tells a real sleep apart from busy polling.
 */
#include "Messages.h"
#include "Clock.h"
#include "WaitHelpers.h"

#include <QTimer>
#include <chrono>
#include <gtest/gtest.h>
#include <poll.h>
#include <thread>

using namespace std::chrono_literals;

TEST(Messages, ProcessMessagesRunsWhatIsPending) {
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    vcl::ProcessMessages();
    EXPECT_TRUE(ran);
}

TEST(Messages, AWaitEndsWhenTheDescriptorBecomesReadable) {
    Pipe line;
    std::thread writer([&] {
        std::this_thread::sleep_for(50ms);
        line.put();
    });
    // A wait may also end early (after a second at most), so wait on as callers do.
    auto readable = [&] {
        // A zero timeout checks readability without blocking and without reading the pipe.
        pollfd entry{line.readEnd(), POLLIN, 0};
        return poll(&entry, 1, 0) > 0;
    };
    double deadline = SecondsFromNow(30);
    int waits = 0;
    // Comparing deadline < Now in day fractions stops the loop once the deadline has passed.
    for (; !readable() && !(deadline < vcl::Now()); ++waits)
        vcl::WaitForInputOrMessage(line.readEnd(), deadline);
    EXPECT_TRUE(readable());
    EXPECT_LE(waits, 50);
    EXPECT_LT(vcl::Now(), deadline);
    writer.join();
}

TEST(Messages, AWaitEndsWhenAWindowEventHasBeenHandled) {
    bool handled = false;
    QTimer::singleShot(50, [&] { handled = true; });
    int waits = 0;
    while (!handled && waits < 1000) {
        // Passing -1 as the descriptor leaves only the window event to end the loop.
        vcl::WaitForInputOrMessage(-1, SecondsFromNow(30));
        ++waits;
    }
    EXPECT_TRUE(handled);
    // A 50 ms timer should be handled within a few waits.
    EXPECT_LE(waits, 10);
}

TEST(Messages, ASilentWaitSleepsUntilTheClockIsPastTheDeadline) {
    Pipe line;
    double deadline = SecondsFromNow(0.3);
    int waits = 0;
    while (!(deadline < vcl::Now())) {
        vcl::WaitForInputOrMessage(line.readEnd(), deadline);
        ++waits;
    }
    // A busy poll would have made many thousands of passes.
    EXPECT_LE(waits, 50);
}

TEST(Messages, AWaitPastItsDeadlineReturnsAtOnce) {
    Pipe line;
    auto start = std::chrono::steady_clock::now();
    // The deadline lies one second in the past.
    vcl::WaitForInputOrMessage(line.readEnd(), SecondsFromNow(-1));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}
