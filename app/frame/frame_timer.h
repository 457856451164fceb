// The frame timer: the time between two successive restarts, in seconds.
//
// `timerStart` of the state is the clock reading at the last restart, -1.0
// before the first one; the elapsed time is then -1.0 too, which the HUD
// shows as a rate of -1.00 on the first frame. The clock is monotonic, so a
// change of the wall clock never yields a negative or huge interval.
#pragma once

#include "app/frame/viewer_state.h"

namespace viewer {

// Seconds on a monotonic clock with sub-millisecond resolution.
double clockSeconds();

// now - timerStart, or -1.0 when the timer was never started.
double elapsedSeconds(const ViewerState& state, double now);

void restartTimer(ViewerState& state, double now);

// One tick per processed frame: frameInterval = elapsed time, restart,
// framesPerSecond = 1 / frameInterval. Both readings use the same `now`.
void tickFrameTimer(ViewerState& state, double now);

}  // namespace viewer
