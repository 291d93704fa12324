#include "ComNames.h"
#include "TempConfigHome.h"

#include <QDir>
#include <cstdlib>
#include <gtest/gtest.h>
#include <unistd.h>

using comm::ComPortNumber;
using comm::ComPortPath;

struct NameCase {
    const char* name;
    std::optional<int> number;
};

TEST(ComNames, PortNumbersOfNames) {
    const NameCase cases[] = {
        {"COM1", 1},          {"COM2", 2},        {"com12", 12},       {"Com3", 3},
        {"\\\\.\\COM10", 10}, {"COM255", 255},    {"COM0", {}},        {"COM01", {}},
        {"COM256", {}},       {"COM", {}},        {"COMx", {}},        {"COM1 ", {}},
        {"LPT1", {}},         {"/dev/ttyS0", {}}, {"\\\\.\\LPT1", {}}, {"", {}},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(ComPortNumber(c.name), c.number) << c.name;
}

class ComPathTest : public ::testing::Test {
  protected:
    // COM7 is cleared before and after each test so a value set in one cannot leak into the next.
    void SetUp() override { unsetenv("COM7"); }
    void TearDown() override { unsetenv("COM7"); }
    std::string portsEntry() const { return config.file("Tarvel/ports/COM7").toStdString(); }
    void makePortsLink(const char* target) {
        ASSERT_TRUE(QDir().mkpath(config.file("Tarvel/ports")));
        ASSERT_EQ(symlink(target, portsEntry().c_str()), 0);
    }
    TempConfigHome config;
};

TEST_F(ComPathTest, WithoutMappingTheSerialDeviceOfTheSameNumber) {
    // COM7 maps to ttyS6: device numbers start at 0, port numbers at 1.
    EXPECT_EQ(ComPortPath(7), "/dev/ttyS6");
    EXPECT_EQ(ComPortPath(1), "/dev/ttyS0");
}

TEST_F(ComPathTest, TheUsersPortsFolderMapsAName) {
    makePortsLink("/dev/ttyUSB0");
    EXPECT_EQ(ComPortPath(7), portsEntry());
    EXPECT_EQ(ComPortPath(8), "/dev/ttyS7");
}

TEST_F(ComPathTest, ADanglingLinkStaysTheMapping) {
    // The link's own path is returned even though its target does not exist.
    makePortsLink("/nonexistent/ttyUSB9");
    EXPECT_EQ(ComPortPath(7), portsEntry());
}

TEST_F(ComPathTest, TheEnvironmentComesFirst) {
    makePortsLink("/dev/ttyUSB0");
    setenv("COM7", "/dev/pts/99", 1);
    EXPECT_EQ(ComPortPath(7), "/dev/pts/99");
    // An empty COM7 counts as unset, so the ports link is used.
    setenv("COM7", "", 1);
    EXPECT_EQ(ComPortPath(7), portsEntry());
}

TEST_F(ComPathTest, ARelativeConfigHomeFallsBackToHome) {
    QDir(config.path()).mkpath(".config/Tarvel/ports");
    std::string entry = config.file(".config/Tarvel/ports/COM7").toStdString();
    ASSERT_EQ(symlink("/dev/ttyUSB1", entry.c_str()), 0);
    // A relative XDG_CONFIG_HOME is passed over, and the ports folder is looked for under .config
    // in the home folder instead.
    setenv("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ(ComPortPath(7), entry);
}
