/*
 * Each metric comes from the test override when one is set. Otherwise it is read from Qt's primary
 * screen, and it is an empty size or rect when there is no primary screen.
 */
#include "Screen.h"

#include <QGuiApplication>
#include <QScreen>
#include <optional>

namespace vcl {
namespace {

struct Metrics {
    QSize primary;
    QRect desktop;
};

std::optional<Metrics>& MetricsOverride() {
    static std::optional<Metrics> metrics;
    return metrics;
}

} // namespace

QSize PrimaryScreenSize() {
    if (MetricsOverride()) return MetricsOverride()->primary;
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize();
}

QRect DesktopRect() {
    if (MetricsOverride()) return MetricsOverride()->desktop;
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->virtualGeometry() : QRect();
}

void SetScreenMetrics(QSize primary, QRect desktop) {
    MetricsOverride() = Metrics{primary, desktop};
}

void ResetScreenMetrics() {
    MetricsOverride().reset();
}

} // namespace vcl
