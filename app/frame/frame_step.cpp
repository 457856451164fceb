#include "app/frame/frame_step.h"

#include <chrono>
#include <thread>

#include "app/frame/frame_timer.h"
#include "app/frame/tracking_chain.h"
#include "app/frame/view_processing.h"

namespace viewer {
namespace {

void processAndHandOver(ViewerState& state, ImageSlot& slot, AfterViewFn afterView) {
  processViewPixels(state, slot);
  if (afterView != nullptr) afterView(state, slot);
}

// A file source at its end: the window's views of its last frame follow
// the keys (filters, views) as before, without the frame counting as new.
void redisplayLastFrame(ViewerState& state, AfterViewFn afterView) {
  if (afterView == nullptr) return;
  processAndHandOver(state, *state.slots[0], afterView);
  if (state.panel.threeViewMode) {
    processAndHandOver(state, *state.slots[1], afterView);
    processAndHandOver(state, *state.slots[2], afterView);
  }
}

}  // namespace

bool idleStep(ViewerState& state, AfterViewFn afterView) {
  capture::CaptureDevice* device = state.device.get();
  if (device != nullptr) {
    state.deviceTrouble = device->trouble();
    const long restarts = device->restarts();
    if (restarts != state.deviceRestarts) {
      // A camera that came back: the marker must be found again.
      state.deviceRestarts = restarts;
      resetTracking(state);
    }
  }
  if (device == nullptr || device->queryLive(-1) == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kNotLiveMs));
    return false;
  }
  int width = 0;
  int height = 0;
  device->frameSize(&width, &height);
  state.frame.width = width;
  state.frame.height = height;
  // No size yet (or no memory for it): nothing to grab into.
  if (!ensureViewBuffers(state, width, height)) return false;
  prepareViews(state, width, height);

  // Only a new frame is processed: a time-out, a frame the device dropped
  // as damaged or repeated, and the end of a file leave the previous one,
  // which is neither counted, tracked, logged nor recorded again. A device
  // that holds the new frame whole in a buffer of its own hands it over for
  // the frame's buffer rather than copying it.
  if (device->grabFrame(&state.frame.data, static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3,
                        kGrabTimeoutMs) != 1) {
    if (device->finished() && state.framesProcessed > 0) redisplayLastFrame(state, afterView);
    return false;
  }

  processAndHandOver(state, *state.slots[0], afterView);
  if (state.panel.threeViewMode) {
    processAndHandOver(state, *state.slots[1], afterView);
    processAndHandOver(state, *state.slots[2], afterView);
  }
  tickFrameTimer(state, clockSeconds());
  ++state.framesProcessed;
  return true;
}

bool sourceStalled(const ViewerState& state, double now) {
  return state.lastProgress >= 0.0 && now - state.lastProgress > kStallSeconds;
}

bool scriptedRunStalled(const ViewerState& state, double now) { return state.frameLimit > 0 && sourceStalled(state, now); }

}  // namespace viewer
