#pragma once

#include "automation/Automation.h"

// The spreadsheet stand-in's automation server, registered as "Excel.Application" by linking the
// platform_excel target. It answers these members, and no others:
//   application: Visible (put), Workbooks (get), Quit
//   workbook collection: Open(path), Add(-4167: one worksheet)
//   workbook: WorkSheets (get; with an index or a name: one sheet), SaveAs(path), Save, Close(save changes)
//   sheet collection: Add(Before, After, Count, Type), Before and After omitted, Count 1, Type -4167;
//                     the new sheet goes before the active one and becomes active
//   worksheet: Cells(row, column) (get: a range; put: a value), Range("A1" or "A1:B2", or two cells)
//   range: its value as default member, Select, ClearComments, AddComment(text), Comment (get)
//   comment: Visible (put)
// Paths are Windows paths, mapped as the platform maps them. After Quit, or when a workbook has been
// closed, calls on its objects fail as calls to a server that has gone.
namespace excel {

inline constexpr const char* ProgId = "Excel.Application";

// A new application object; the registration calls it for every CreateOleObject.
automation::DispatchPtr CreateApplication();

} // namespace excel
