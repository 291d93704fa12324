#pragma once

#include "Workbook.h"

#include <string>
#include <string_view>

// The spreadsheet library writes a number cell with 16 significant digits, which is not enough for a
// double to read back the same. These put the exact text into the cells after the library is done.
namespace excel {

// The shortest text that reads back as the same double, with a "." whatever the locale says.
std::string ExactNumberText(double value);

// A worksheet part as the library wrote it for `sheet`, with the text of every number cell replaced by
// the exact text of the sheet's value. Raises WorkbookError when a number cell of the part holds no
// number in the sheet.
std::string WithExactNumbers(std::string_view part, const Sheet& sheet);

// Puts the exact numbers into every worksheet of the package at `path` that the library wrote from
// `book`. Raises WorkbookError when the package cannot be rewritten.
void WriteExactNumbers(const Workbook& book, const std::string& path);

} // namespace excel
