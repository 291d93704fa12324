// A test program run under a user's locale (LC_ALL, as a desktop sets it) fails before its first case
// when that locale did not take: when the C library does not have it, or when the program, unlike the
// users' programs, never set it. Either way it would silently keep "C" and repeat the C run.

#include <clocale>
#include <cstdlib>
#include <gtest/gtest.h>
#include <locale.h>
#include <string_view>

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
        // The application object sets the user's locale, as in the programs.
        EXPECT_EQ(std::string_view(std::setlocale(LC_ALL, nullptr)), name)
            << "the program runs under another locale than the one it was started under";
    }
};

[[maybe_unused]] const auto* registered = ::testing::AddGlobalTestEnvironment(new LocaleTookCheck);

} // namespace
