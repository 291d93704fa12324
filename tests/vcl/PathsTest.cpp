/*
 * Tests MapWindowsPath, ProgramPath, ProgramFolder and SetProgramPath. A TempConfigHome supplies
 * the home folder that drive C maps to.
 */
#include "vcl/Paths.h"

#include "TempConfigHome.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Drive C in either case, with or without a backslash, and a path starting with a single backslash
// all land under the home folder, with backslashes turned into slashes. Other drives and UNC paths
// give an empty string. POSIX and relative paths pass through with only their slashes converted.
TEST(MapWindowsPath, DriveCIsTheHomeFolderAndOtherDrivesDoNotExist) {
    TempConfigHome home;
    const QString h = home.path();
    struct Case {
        QString windows;
        QString mapped;
    } const cases[] = {
        {"C:\\PROBA.XLS", h + "/PROBA.XLS"},
        {"c:\\Data\\Run 1\\b.xls", h + "/Data/Run 1/b.xls"},
        {"C:\\", h},
        {"C:", h},
        {"C:PROBA.XLS", h + "/PROBA.XLS"},
        {"\\", h},
        {"\\Data\\x.xls", h + "/Data/x.xls"},
        {"C:/mixed\\slashes.xls", h + "/mixed/slashes.xls"},
        {"D:\\PROBA.XLS", ""},
        {"z:", ""},
        {"\\\\server\\share\\x.xls", ""},
        {"/tmp/already/here.xls", "/tmp/already/here.xls"},
        {"sub\\x.txt", "sub/x.txt"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vcl::MapWindowsPath(c.windows), c.mapped) << c.windows.toStdString();
}

TEST(ProgramPath, IsTheRunningExecutable) {
    const QFileInfo self(vcl::ProgramPath());
    EXPECT_TRUE(self.isAbsolute());
    EXPECT_TRUE(self.isExecutable());
    // vcl_paths is the name of this test executable.
    EXPECT_EQ(self.fileName(), "vcl_paths");
    EXPECT_EQ(vcl::ProgramFolder(), self.absolutePath());
    // The folder has no trailing slash.
    EXPECT_FALSE(vcl::ProgramFolder().endsWith('/'));
}

TEST(ProgramPath, TestsCanMoveItAndRestoreIt) {
    const QString real = vcl::ProgramPath();
    vcl::SetProgramPath("/tmp/elsewhere/Zarnik");
    EXPECT_EQ(vcl::ProgramPath(), "/tmp/elsewhere/Zarnik");
    EXPECT_EQ(vcl::ProgramFolder(), "/tmp/elsewhere");
    // An empty path restores the real executable's path.
    vcl::SetProgramPath({});
    EXPECT_EQ(vcl::ProgramPath(), real);
}

} // namespace
