#pragma once

#include "automation/Variant.h"

// The export of every polling cycle as one row of a workbook, driven through automation while the run
// goes on: the session's objects and flags. The handlers are TForm1's (F1Excel.cpp).
namespace F1 {

extern automation::Variant ExcelApp;   // the application, empty outside a session
extern automation::Variant ExcelBook;  // the workbook being written
extern automation::Variant ExcelSheet; // the worksheet being written
extern bool ExcelOpen;                 // a session is running
extern bool ExcelFailed;               // a call failed during a session: no further call until the end
extern double LastBookSave;            // calendar clock at the session's start or its last periodic save

// Past this row a new sheet is added.
inline constexpr int LastSheetRow = 65500;
// Points beyond this one are not exported (the sheet's columns B to IT).
inline constexpr int MaxExportedPoints = 253;
// The periodic save: a day fraction (298.08 s).
inline constexpr double BookSaveInterval = 0.00345;

} // namespace F1
