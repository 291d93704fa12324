#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// The texts of a window that do not read whole: a label, button, check box or group box whose caption
// is wider (or, wrapped, taller) than its control, a drop-down item wider than its list's field, or a
// caption that a sibling control covers. Each entry names the control and its text.
QStringList CutOrCoveredTexts(const QWidget* window);
