// The configuration folder, which holds the key of the access levels and the registry, is the user's
// alone when a program creates it, whatever the umask; folders that stood before keep their mode.

#include "FileStatus.h"
#include "LevelSeal.h"
#include "TempConfigHome.h"

#include "configfolder/ConfigFolder.h"
#include "registry/Registry.h"

#include <QFile>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// One way the program comes to create its configuration folder, with the name used in the test
// names.
struct Creator {
    const char* name;
    std::function<bool()> create; // true when it reached the disk
};

// The first creator is a registry write and the second seals a one-byte level key; the test
// expects either one to create the configuration folder on the way.
const Creator Creators[] = {
    {"RegistryWrite",
     [] {
         TRegistry reg;
         // A false from OpenKey is reported as not reaching the disk, which stops the test at
         // ASSERT_TRUE.
         if (!reg.OpenKey(QStringLiteral("\\Software\\Tarvel\\MOLV\\INIT"), true)) return false;
         reg.WriteInteger(QStringLiteral("X"), 1);
         return true;
     }},
    {"KeyCreation", [] { return LevelSeal::Seal(std::vector<uint8_t>{0}).has_value(); }},
};

// Each parameter pairs a creator with a umask, and each test gets its own TempConfigHome.
class PrivateFolder : public ::testing::TestWithParam<std::tuple<Creator, mode_t>> {
  protected:
    TempConfigHome home;
};

TEST_P(PrivateFolder, IsCreated0700WithTheFoldersAboveIt) {
    const auto& [creator, mask] = GetParam();
    // A configuration home that does not exist yet either.
    const QString config = home.file(QStringLiteral("config"));
    // XDG_CONFIG_HOME points at a folder that does not exist, so the creator has to build both it
    // and the program's folder below it.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    // The umask is changed only around the creation and restored before any assertion, so a failed
    // check never leaves it changed for later tests.
    const mode_t old = ::umask(mask);
    const bool created = creator.create();
    ::umask(old);
    ASSERT_TRUE(created);
    // Under umask 0277 a mkdir asking for 0700 would give 0700 & ~0277 = 0500, so 0700 here shows
    // the mode is set regardless of the mask.
    EXPECT_EQ(ModeOf(config + QStringLiteral("/Tarvel")), 0700u);
    EXPECT_EQ(ModeOf(config), 0700u);
}

// Six instances: two creators times the umasks 0, 022 and 0277.
INSTANTIATE_TEST_SUITE_P(Creators, PrivateFolder,
                         ::testing::Combine(::testing::ValuesIn(Creators),
                                            ::testing::Values(mode_t(0), mode_t(022), mode_t(0277))),
                         [](const auto& info) {
                             char mask[8];
                             // A name comes out as, for example, RegistryWrite_umask022; %03o
                             // prints a zero mask as 000.
                             std::snprintf(mask, sizeof mask, "%03o", unsigned(std::get<1>(info.param)));
                             return std::string(std::get<0>(info.param).name) + "_umask" + mask;
                         });

TEST(MakePrivateFolder, LeavesTheModeOfFoldersThatExist) {
    TempConfigHome home;
    const QString shared = home.file(QStringLiteral("shared"));
    // The chmod after mkdir makes the mode exactly 0755 even if the umask removed bits from
    // mkdir's mode.
    ASSERT_EQ(::mkdir(QFile::encodeName(shared).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0755), 0);
    // Creating a child must not tighten the parent that already existed, and asking again for the
    // existing folder must succeed without changing its mode.
    ASSERT_TRUE(configfolder::MakePrivateFolder(shared + QStringLiteral("/Tarvel")));
    EXPECT_EQ(ModeOf(shared), 0755u);
    EXPECT_EQ(ModeOf(shared + QStringLiteral("/Tarvel")), 0700u);
    ASSERT_TRUE(configfolder::MakePrivateFolder(shared));
    EXPECT_EQ(ModeOf(shared), 0755u);
}

TEST(MakePrivateFolder, FailsWhereAFileStands) {
    TempConfigHome home;
    const QString file = home.file(QStringLiteral("file"));
    QFile planted(file);
    ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
    planted.close();
    // Both a file in the folder's place and a file as its parent make the call fail.
    EXPECT_FALSE(configfolder::MakePrivateFolder(file));
    EXPECT_FALSE(configfolder::MakePrivateFolder(file + QStringLiteral("/below")));
}

TEST(ConfigFolderPath, IsTarvelInTheConfigHomeAndARelativeOneIsNotUsed) {
    TempConfigHome home;
    // The expected path when XDG_CONFIG_HOME is empty or relative: .config below the fixture's
    // home path.
    const QString fallback = home.path() + QStringLiteral("/.config/Tarvel");
    const struct {
        const char* configHome;
        QString path;
    } cases[] = {
        {"/etc/xdg-elsewhere", QStringLiteral("/etc/xdg-elsewhere/Tarvel")},
        {"relative/config", fallback},
        {"", fallback},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.configHome);
        // Each case overwrites XDG_CONFIG_HOME. An absolute value is used as it is, while a
        // relative or empty one falls back.
        qputenv("XDG_CONFIG_HOME", c.configHome);
        EXPECT_EQ(configfolder::Path().toStdString(), c.path.toStdString());
    }
}

} // namespace
