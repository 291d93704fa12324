#pragma once

#include "automation/Automation.h"

#include <QString>
#include <cstdint>
#include <vector>

// The spreadsheet calls of the logger, made on the stand-in through automation.
namespace loggerrow {

// Excel's value for a workbook of one worksheet.
inline constexpr std::int16_t OneWorksheet = -4167;

// One cycle's row as the logger writes it: the time, each text that reads as a number as a double, any
// other text as a hidden comment on an empty cell; then the row counter in B2.
void WriteRow(const automation::Variant& sheet, std::int32_t row, const QString& time,
              const std::vector<QString>& texts);

} // namespace loggerrow
