#pragma once

#include <QFile>
#include <QString>
#include <gtest/gtest.h>
#include <sys/stat.h>

// What the system tells of a file the test made; a file it cannot tell of fails the test and gives a
// value no file has.

// The permission bits, with set-id and sticky; 0177777 when unknown.
inline mode_t ModeOf(const QString& path) {
    struct stat st {};
    const bool known = ::stat(QFile::encodeName(path).constData(), &st) == 0;
    EXPECT_TRUE(known) << path.toStdString();
    return known ? st.st_mode & 07777 : 0177777;
}

// The number of names the file has; 0 when unknown.
inline nlink_t LinksOf(const QString& path) {
    struct stat st {};
    const bool known = ::stat(QFile::encodeName(path).constData(), &st) == 0;
    EXPECT_TRUE(known) << path.toStdString();
    return known ? st.st_nlink : 0;
}
