#include "Messages.h"

#include "Clock.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cmath>
#include <optional>
#include <poll.h>

namespace vcl {
namespace {

// The longest single wait, so that a change of the local clock is seen soon.
constexpr double kLongestWaitMs = 100.0;

// How long to wait for the clock to read later than deadline; 0 when it does.
int MillisecondsUntilPast(double deadline) {
    double left = (deadline - Now()) * kMillisecondsPerDay;
    if (left < 0) return 0;
    // One more millisecond, so that the clock is past the deadline, not on it.
    return static_cast<int>(std::ceil(std::min(left, kLongestWaitMs))) + 1;
}

// Without an application there are no window events: wait on the descriptor.
void WaitWithoutEventLoop(int fd, int waitMs) {
    pollfd entry{fd, POLLIN, 0};
    poll(&entry, fd >= 0 ? 1 : 0, waitMs);
}

} // namespace

void ProcessMessages() {
    if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void WaitForInputOrMessage(int fd, double deadline) {
    int waitMs = MillisecondsUntilPast(deadline);
    if (waitMs == 0) return;
    if (!QCoreApplication::instance()) return WaitWithoutEventLoop(fd, waitMs);
    // The notifier and the timer only wake the event loop; whatever wakes
    // it is handled by the one round of processing below.
    std::optional<QSocketNotifier> readable;
    if (fd >= 0) readable.emplace(fd, QSocketNotifier::Read);
    QTimer deadlineTimer;
    deadlineTimer.setTimerType(Qt::PreciseTimer);
    deadlineTimer.setSingleShot(true);
    deadlineTimer.start(waitMs);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

} // namespace vcl
