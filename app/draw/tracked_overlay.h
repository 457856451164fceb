// The overlays the tracked camera places on the picture: the model and, with
// --show-marker-frame, the marker frame.
//
// drawTrackedOverlays() reads what the frame step's tracking left in the state
// (state.tracker.cameraUsable, state.tracker.projection, state.tracker.modelview: a projection made
// for the frame's own size) and draws nothing when the camera is not usable.
// It draws into the part of the canvas where the detection view's picture
// lies (pictureViewport): the whole canvas in one-view mode, view 1's quarter
// (the top left) in three-view mode, less the bars that keep the frame's
// shape, so the overlays sit on the marker as that view shows it.
// Redrawing without a new frame draws the same picture: nothing here changes
// the tracking.
//
// Needs the canvas's context current. The enable state and the viewport are
// saved and restored; the matrices are left loaded.
#pragma once

#include "app/frame/viewer_state.h"

namespace viewer {

// The part {x, y, width, height} of a canvas of width x height pixels
// (origin at the bottom left) given to view `view` (0, 1, 2): the whole
// canvas in one-view mode (view 0 only); in three-view mode view 0 the top
// left quarter, view 1 the top right, view 2 the bottom right.
void viewRegion(bool threeViewMode, int view, int width, int height, int* region);

// Where a frameWidth x frameHeight picture lies in `region`: the largest
// rectangle of the frame's aspect ratio that fits, centred, the bars left
// and right or above and below split as evenly as whole pixels allow. The
// region itself when the shapes agree to the pixel (a 640 x 480 frame in an
// 800 x 600 canvas) or when there is no frame yet (a size not positive).
void pictureViewport(const int* region, int frameWidth, int frameHeight, int* viewport);

// pictureViewport() of the detection view's region.
void detectionViewport(bool threeViewMode, int width, int height, int frameWidth, int frameHeight, int* viewport);

void drawTrackedOverlays(ViewerState& state, int width, int height);

}  // namespace viewer
