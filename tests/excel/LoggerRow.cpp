/*
 * Writes one logger row through automation calls on a worksheet, sending each text either into its
 * cell as a number or onto it as a hidden comment.
 */
#include "LoggerRow.h"

namespace loggerrow {

using automation::Variant;

void WriteRow(const Variant& sheet, std::int32_t row, const QString& time,
              const std::vector<QString>& texts) {
    sheet.Put("Cells", Variant::ByRef(row), 1, time);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::int32_t column = static_cast<std::int32_t>(i) + 2;
        const Variant cell = sheet.Get("Cells", Variant::ByRef(row), column);
        const Variant range = sheet.Get("Range", cell, cell);
        bool isNumber = false;
        double value = texts[i].toDouble(&isNumber);
        if (isNumber) {
            sheet.Put("Cells", Variant::ByRef(row), column, Variant::ByRef(value));
            range.Call("ClearComments");
        } else {
            sheet.Put("Cells", Variant::ByRef(row), column, QString());
            // Cleared first, as AddComment throws on a cell that already has a comment.
            range.Call("ClearComments");
            range.Call("AddComment", texts[i]);
            range.Get("Comment").Put("Visible", false);
        }
    }
    // The counter is updated last, after the row it counts.
    sheet.Put("Cells", 2, 2, Variant::ByRef(row));
}

} // namespace loggerrow
