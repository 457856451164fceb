// The overlays the tracked camera places on the picture: the model and, with
// --show-marker-frame, the marker frame.
//
// drawTrackedOverlays() reads what the frame step's tracking left in the state
// (state.tracker.cameraUsable, state.tracker.projection, state.tracker.modelview: a projection made
// for the frame's own size) and draws nothing when the camera is not usable.
// It draws into the part of the canvas where the detection view's picture
// lies: the whole canvas in one-view mode, view 1's quarter (the top left) in
// three-view mode, so the overlays sit on the marker as that view shows it.
// Redrawing without a new frame draws the same picture: nothing here changes
// the tracking.
//
// Needs the canvas's context current. The enable state and the viewport are
// saved and restored; the matrices are left loaded.
#pragma once

#include "app/frame/viewer_state.h"

namespace viewer {

// The viewport {x, y, width, height} of the detection view's picture in a
// canvas of width x height pixels (origin at the bottom left).
void detectionViewport(bool threeViewMode, int width, int height, int* viewport);

void drawTrackedOverlays(ViewerState& state, int width, int height);

}  // namespace viewer
