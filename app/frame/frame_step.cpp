/*
 * Takes one frame from grab to tracked pose and turns the result into a log row. ViewerState
 * carries everything between the stages: the views' pixel processing leaves the marker points,
 * trackFrame() derives the camera from them, and frameRecord() copies both. A row therefore
 * belongs to one frame only if it is taken after frameStep() and before the next step.
 */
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

}  // namespace

bool idleStep(ViewerState& state, AfterViewFn afterView) {
  capture::CaptureDevice* device = state.device.get();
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

  device->grab(&state.frame.data, -1, kGrabTimeoutMs);

  processAndHandOver(state, *state.slots[0], afterView);
  if (state.threeViewMode) {
    processAndHandOver(state, *state.slots[1], afterView);
    processAndHandOver(state, *state.slots[2], afterView);
  }
  tickFrameTimer(state, clockSeconds());
  // A grab that timed out counts too, as its result is not examined: the number counts steps, not
  // distinct pictures.
  ++state.framesProcessed;
  return true;
}

bool frameStep(ViewerState& state, AfterViewFn afterView) {
  // The smoothers advance by one frame per call, so tracking must not run when no frame was
  // processed.
  if (!idleStep(state, afterView)) return false;
  trackFrame(state);
  return true;
}

bool scriptedRunStalled(const ViewerState& state, double now) {
  // A negative lastProgress disables the check. With 5.0 stored, 15.0 is not yet a stall but 15.5
  // is.
  return state.frameLimit > 0 && state.lastProgress >= 0.0 && now - state.lastProgress > kStallSeconds;
}

TrackLogRow frameRecord(const ViewerState& state) {
  TrackLogRow row;
  // idleStep() has already counted this frame, so the first row gets 0.
  row.frame = state.framesProcessed - 1;
  row.found = state.markerPoints.points[0].x != -1;
  for (int i = 0; i < 8; ++i) row.points[i] = state.markerPoints.points[i];
  if (state.subpixel) {
    row.refined = true;
    for (int i = 0; i < 8; ++i) {
      row.refinedPoints[i][0] = state.refinedPoints.x[i];
      row.refinedPoints[i][1] = state.refinedPoints.y[i];
    }
  }
  const capture::GroundTruth* truth = state.device ? state.device->groundTruth() : nullptr;
  if (truth != nullptr) {
    row.hasTruth = true;
    for (int i = 0; i < 8; ++i) {
      row.truth[i][0] = truth->points[i][0];
      row.truth[i][1] = truth->points[i][1];
    }
    row.truthFocal = truth->f;
    for (int i = 0; i < 9; ++i) row.truthRotation[i] = truth->r[i];
    for (int i = 0; i < 3; ++i) row.truthTranslation[i] = truth->t[i];
  }
  // While the focal length is still provisional or being averaged, the camera may be usable but
  // the row carries no pose.
  if (state.calibrated && usableCamera(state.camera)) {
    row.hasPose = true;
    row.focal = state.camera.focalLength;
    for (int i = 0; i < 9; ++i) row.rotation[i] = state.camera.rotation[i];
    for (int i = 0; i < 3; ++i) row.translation[i] = state.camera.translation[i];
    // Without a fitted camera file, focalY equals focal and the centre is halved in integers:
    // width 641 gives 320.
    projectionCamera(state, state.frame.width, state.frame.height, &row.focalY, &row.principalX, &row.principalY);
  }
  return row;
}

bool logFrame(const ViewerState& state) {
  if (!state.trackLog) return true;
  return state.trackLog->write(frameRecord(state));
}

}  // namespace viewer
