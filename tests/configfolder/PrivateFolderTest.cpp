// The configuration folder, which holds the key of the access levels and the registry, is the user's
// alone when a program creates it, whatever the umask.

#include "LevelSeal.h"
#include "TempConfigHome.h"

#include "registry/Registry.h"

#include <QFile>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

struct Creator {
    const char* name;
    std::function<bool()> create; // true when it reached the disk
};

const Creator Creators[] = {
    {"RegistryWrite",
     [] {
         TRegistry reg;
         if (!reg.OpenKey(QStringLiteral("\\Software\\Tarvel\\MOLV\\INIT"), true)) return false;
         reg.WriteInteger(QStringLiteral("X"), 1);
         return true;
     }},
    {"KeyCreation", [] { return LevelSeal::Seal(std::vector<uint8_t>{0}).has_value(); }},
};

class PrivateFolder : public ::testing::TestWithParam<std::tuple<Creator, mode_t>> {
  protected:
    static mode_t ModeOf(const QString& path) {
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
        return st.st_mode & 07777;
    }
    TempConfigHome home;
};

TEST_P(PrivateFolder, IsCreated0700WithTheFoldersAboveIt) {
    const auto& [creator, mask] = GetParam();
    // A configuration home that does not exist yet either.
    const QString config = home.file(QStringLiteral("config"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    const mode_t old = ::umask(mask);
    const bool created = creator.create();
    ::umask(old);
    ASSERT_TRUE(created);
    EXPECT_EQ(ModeOf(config + QStringLiteral("/Tarvel")), 0700u);
    EXPECT_EQ(ModeOf(config), 0700u);
}

INSTANTIATE_TEST_SUITE_P(Creators, PrivateFolder,
                         ::testing::Combine(::testing::ValuesIn(Creators),
                                            ::testing::Values(mode_t(0), mode_t(022))),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_umask" +
                                    (std::get<1>(info.param) == 0 ? "000" : "022");
                         });

} // namespace
