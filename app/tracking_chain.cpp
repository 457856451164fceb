/*
 * Setup and reset both clear the calibration, but only setupTracking() writes the no-marker value
 * into markerX[0], leaving reset to keep the points.
 */
#include "app/tracking_chain.h"

#include "app/model_overlay.h"

namespace viewer {

void setupTracking(ViewerState& state) {
  state.markerX[0] = -1;
  state.calibrated = false;
}

void trackMarker(ViewerState& state) {
  if (state.markerX[0] == -1) return;
}

void resetTracking(ViewerState& state) { state.calibrated = false; }

void releaseTracking(ViewerState& state) { (void)state; }

}  // namespace viewer
