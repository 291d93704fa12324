#pragma once

#include <clocale>
#include <string>

// Sets one category of the C library's locale (LC_NUMERIC, LC_ALL, ...) for the lifetime of the object,
// as a program's start-up does with the user's settings, and puts the previous one back.
class ScopedLocale {
  public:
    ScopedLocale(int category, const char* name)
        : category_(category), previous_(std::setlocale(category, nullptr)),
          ok_(std::setlocale(category, name) != nullptr) {}
    ~ScopedLocale() { std::setlocale(category_, previous_.c_str()); }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;
    // Whether the locale is installed and was set.
    bool ok() const { return ok_; }

  private:
    int category_;
    std::string previous_;
    bool ok_;
};
