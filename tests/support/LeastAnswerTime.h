#pragma once

// The least answer time, in milliseconds, that an instrument holding its answer back `delayMs` after
// the request came gives. The ticks count from the end of the write and the delay from the request's
// arrival, which comes before the write has returned: a tick or two on a quiet machine, several
// milliseconds on a loaded one. A count halved or started in the wrong place falls far below.
constexpr int LeastAnswerTimeMs(int delayMs) {
    return delayMs * 3 / 4;
}
