#pragma once

#include "Workbook.h"

#include <string_view>

namespace excel {

// Reads an Office Open XML spreadsheet: every worksheet with its numbers, texts (shared and inline
// strings, rich text read as plain text), Booleans and comments with their visibility. A file that is
// no such spreadsheet raises WorkbookError, and so does one that holds anything this stand-in could not
// write back unchanged (formulas, error values, merged cells, charts and other drawings besides the
// comments, pivot tables, tables, hyperlinks, defined names, validation, conditional formats, macros,
// protection, external links...), so that saving never drops part of a user's workbook. Formatting
// (fonts, number formats, widths) is read past and not kept.
Workbook ReadWorkbook(std::string_view bytes);
Workbook ReadWorkbookFile(const QString& path);

} // namespace excel
