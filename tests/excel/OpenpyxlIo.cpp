/*
 * Runs the openpyxl helper script under /usr/bin/python3 with a command and a workbook path,
 * waiting up to 60 seconds. A timeout or a non-zero exit fails the test, with stderr in the
 * message. Dump parses the printed text as a JSON object, and output that isn't one gives an empty
 * object.
 */
#include "OpenpyxlIo.h"

#include <QJsonDocument>
#include <QProcess>
#include <gtest/gtest.h>

namespace openpyxl {

QByteArray Run(const QString& command, const QString& path) {
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(OPENPYXL_IO), command, path});
    EXPECT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return python.readAllStandardOutput();
}

QJsonObject Dump(const QString& path) {
    const QJsonDocument document = QJsonDocument::fromJson(Run(QStringLiteral("dump"), path));
    EXPECT_TRUE(document.isObject());
    return document.object();
}

} // namespace openpyxl
