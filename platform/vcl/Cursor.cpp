#include "Cursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace vcl {
namespace {

ScreenCursor& Current() {
    static ScreenCursor cursor = ScreenCursor::Default;
    return cursor;
}

} // namespace

// The application keeps at most one override cursor of ours, so that setting the cursor twice needs
// only one step back to the default.
void SetScreenCursor(ScreenCursor cursor) {
    const bool overridden = Current() != ScreenCursor::Default;
    Current() = cursor;
    if (cursor == ScreenCursor::Default) {
        if (overridden) QGuiApplication::restoreOverrideCursor();
        return;
    }
    const QCursor shape(cursor == ScreenCursor::HourGlass ? Qt::WaitCursor : Qt::ArrowCursor);
    if (overridden)
        QGuiApplication::changeOverrideCursor(shape);
    else
        QGuiApplication::setOverrideCursor(shape);
}

ScreenCursor CurrentScreenCursor() {
    return Current();
}

} // namespace vcl
