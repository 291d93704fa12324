#pragma once

#include <QRect>
#include <QSize>

namespace vcl {

// The screen object's metrics that the programs place their windows by: the primary screen's size and
// the desktop, the virtual screen that holds all monitors.
QSize PrimaryScreenSize();
QRect DesktopRect();

// Tests set the metrics they need; ResetScreenMetrics() goes back to the real screens.
void SetScreenMetrics(QSize primary, QRect desktop);
void ResetScreenMetrics();

} // namespace vcl
