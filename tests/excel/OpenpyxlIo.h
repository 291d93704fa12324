#pragma once

#include <QJsonObject>
#include <QString>

// Workbooks exchanged with openpyxl, the spreadsheet library of Debian's Python, run as
// /usr/bin/python3 (the interpreter that has the Debian package) through openpyxl_io.py.
namespace openpyxl {

// Runs one command of openpyxl_io.py on the workbook at `path` and gives what it printed.
QByteArray Run(const QString& command, const QString& path);

// The workbook as openpyxl reads it: per sheet its name, values and comments; the shown comments.
QJsonObject Dump(const QString& path);

} // namespace openpyxl
