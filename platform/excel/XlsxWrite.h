#pragma once

#include "Workbook.h"

namespace excel {

// Writes the workbook as an Office Open XML spreadsheet at `path`, whatever its extension: into a
// temporary file in the same folder, synced and then renamed over the old file, so a crash or a full
// disk leaves the previous workbook whole. Raises WorkbookError when the file cannot be written.
void WriteWorkbook(const Workbook& book, const QString& path);

} // namespace excel
