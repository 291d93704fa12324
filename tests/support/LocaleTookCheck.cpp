// A test program run under a user's locale (LC_ALL, as a desktop sets it) fails before its first case
// when the C library does not have that locale: it would silently keep "C" and repeat the C run.

#include <clocale>
#include <cstdlib>
#include <gtest/gtest.h>
#include <locale.h>
#include <string>

namespace {

class LocaleTookCheck : public ::testing::Environment {
  public:
    void SetUp() override {
        const char* name = std::getenv("LC_ALL");
        if (!name || !*name) return;
        const locale_t locale = ::newlocale(LC_ALL_MASK, name, locale_t{});
        ASSERT_NE(locale, locale_t{})
            << "locale " << name << " is not installed; the run would be one under C";
        ::freelocale(locale);
    }
};

[[maybe_unused]] const auto* registered = ::testing::AddGlobalTestEnvironment(new LocaleTookCheck);

} // namespace
