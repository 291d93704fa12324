#pragma once

#include <QFile>
#include <QString>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <zip.h>

// Parts of a package on disk read and changed behind the workbook code's back, as other programs do.

// The bytes of a part of the package at `path`; a part that cannot be read fails the test.
inline void ReadPart(const QString& path, const std::string& part, std::string& bytes) {
    int error = 0;
    zip_t* package = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    ASSERT_NE(package, nullptr) << "not a zip package: " << path.toStdString() << " (" << error << ")";
    zip_stat_t stat{};
    const bool found = zip_stat(package, part.c_str(), 0, &stat) == 0;
    zip_file_t* file = found ? zip_fopen(package, part.c_str(), 0) : nullptr;
    const bool opened = file != nullptr;
    bytes.assign(opened ? stat.size : 0, '\0');
    const zip_int64_t read = opened ? zip_fread(file, bytes.data(), bytes.size()) : -1;
    if (opened) zip_fclose(file);
    zip_discard(package);
    ASSERT_TRUE(opened) << "no part " << part;
    ASSERT_EQ(read, static_cast<zip_int64_t>(bytes.size())) << part;
}

// Puts `bytes` into the package at `path` as the part, in place of one of that name.
inline void PutPart(const QString& path, const std::string& part, const std::string& bytes) {
    int error = 0;
    zip_t* package = zip_open(QFile::encodeName(path).constData(), 0, &error);
    ASSERT_NE(package, nullptr) << "not a zip package: " << path.toStdString() << " (" << error << ")";
    // The package reads the source when it is closed.
    zip_source_t* source = zip_source_buffer(package, bytes.data(), bytes.size(), 0);
    ASSERT_NE(source, nullptr);
    ASSERT_GE(zip_file_add(package, part.c_str(), source, ZIP_FL_OVERWRITE), 0);
    ASSERT_EQ(zip_close(package), 0);
}

// Rewrites one part of the package at `path` with `change` applied to its text.
inline void ChangePart(const QString& path, const std::string& part,
                       const std::function<QString(QString)>& change) {
    std::string text;
    ASSERT_NO_FATAL_FAILURE(ReadPart(path, part, text));
    PutPart(path, part, change(QString::fromStdString(text)).toStdString());
}
