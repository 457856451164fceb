#include "app/frame/frame_timer.h"

#include <chrono>

namespace viewer {

double clockSeconds() {
  using Clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

double elapsedSeconds(const ViewerState& state, double now) {
  if (state.timer.timerStart == -1.0) return -1.0;
  return now - state.timer.timerStart;
}

void restartTimer(ViewerState& state, double now) { state.timer.timerStart = now; }

void tickFrameTimer(ViewerState& state, double now) {
  state.timer.frameInterval = elapsedSeconds(state, now);
  restartTimer(state, now);
  // Two ticks at the same reading have no rate; keep the last one shown.
  if (state.timer.frameInterval != 0.0) state.timer.framesPerSecond = static_cast<float>(1.0 / state.timer.frameInterval);
}

}  // namespace viewer
