/*
 * Hands the detector's marker points to the tracker once per processed frame, keeping the answer
 * in the tracker's cameraUsable. Setup, chain switch and reset all end in the tracker's own
 * reset(), and setup also marks the detector as having no marker.
 */
#include "app/frame/tracking_chain.h"

#include "tracking/camera_file.h"

namespace viewer {

void setupTracking(ViewerState& state) {
  // An x of -1 in point 0 stands for no marker yet; drawDetectionOverlays() tests the same value.
  state.detector.points.points[0].x = -1;
  state.tracker.reset();
}

bool markerFound(const ViewerState& state) { return state.detector.found(); }

bool updateTracking(ViewerState& state, int width, int height) {
  if (!markerFound(state) || width <= 0 || height <= 0) return false;
  double x[8], y[8];
  state.detector.trackedPoints(x, y);
  return state.tracker.step(x, y, width, height);
}

void trackFrame(ViewerState& state) {
  const bool usable = updateTracking(state, state.frame.width, state.frame.height);
  state.tracker.cameraUsable = usable;
}

bool startCameraLens(ViewerState& state, std::string* error) {
  if (!state.device) return true;
  int width = 0, height = 0;
  state.device->frameSize(&width, &height);
  if (width <= 0 || height <= 0) return true;  // fitted on the first frame
  const MarkerTracker& tracker = state.tracker;
  // --focal could only be bounded for every frame size; now the size is known.
  std::string what;
  // A camera file takes precedence: with one loaded, the known focal length is not checked here.
  if (!tracker.haveCameraFile && tracker.params.knownFocalLength > 0 &&
      !focal_length_plausible(tracker.params.knownFocalLength, "given with --focal", width, height, &what)) {
    *error = what;
    return false;
  }
  if (!tracker.haveCameraFile) return true;
  return state.tracker.fitLens(width, height, error);
}

void setTrackingChain(ViewerState& state, bool design) {
  state.tracker.params.design = design;
  // The wish is read from subpixelAsked because this line overwrites params.refine, so switching
  // to the default chain and back restores it.
  state.detector.params.refine = state.subpixelAsked || !design;
  setDefaultChainDetection(&state.detector.params, !design);
  state.tracker.reset();
}

void resetTracking(ViewerState& state) { state.tracker.reset(); }

}  // namespace viewer
