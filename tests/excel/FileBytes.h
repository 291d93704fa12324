#pragma once

#include "ZipXml.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>
#include <string>

// The whole content of a file the test wrote; a file that cannot be read fails the test.
inline QByteArray ReadAll(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// Whether the package written at `path` holds the part.
inline bool HasPart(const QString& path, const std::string& part) {
    const QByteArray bytes = ReadAll(path);
    return excel::zipxml::Package(std::string_view(bytes.constData(), bytes.size())).has(part);
}
