#pragma once

#include "Clock.h"

#include <gtest/gtest.h>
#include <unistd.h>

// The calendar clock's reading the given number of seconds from now.
inline double SecondsFromNow(double seconds) {
    return vcl::Now() + seconds / 86400;
}

// A line to wait on: readable once something has been put into it.
class Pipe {
  public:
    Pipe() { EXPECT_EQ(pipe(ends_), 0); }
    ~Pipe() {
        close(ends_[0]);
        close(ends_[1]);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    int readEnd() const { return ends_[0]; }
    void put() { EXPECT_EQ(write(ends_[1], "x", 1), 1); }

  private:
    int ends_[2];
};
