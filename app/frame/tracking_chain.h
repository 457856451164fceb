// The viewer's side of the marker tracking: the detector's points handed to
// the tracker (tracking/marker_tracker.h) once per processed frame, the
// frame step's last stage; drawing only reads what it leaves.
//
// The points are the detector's last marker (the refined ones with
// --subpixel, its params.refine), in memory-order pixels; before the first
// identification there is no camera.
#pragma once

#include <string>

#include "app/frame/viewer_state.h"

namespace viewer {

// Start-up: no marker found yet, the tracker as new (its camera file and
// known focal length kept).
void setupTracking(ViewerState& state);

// True once view processing has identified a marker.
bool markerFound(const ViewerState& state);

// The tracker's step for a frame of width x height pixels on the detector's
// points. Does nothing and returns false before the first identification;
// otherwise returns whether the camera that results is usable.
bool updateTracking(ViewerState& state, int width, int height);

// updateTracking() for the frame just processed; the tracker's cameraUsable
// is its answer, which the drawing reads.
void trackFrame(ViewerState& state);

// At start, once the device is live: the camera file's lens fitted to its
// frame size (true when it has none yet; the first frame fits it then), and
// a focal length given with --focal checked against that size (false, with
// the message, when no camera of that frame size has it).
bool startCameraLens(ViewerState& state, std::string* error);

// The tracking chain: the original one (`design`: whole-pixel corners unless
// --subpixel was asked for) or the default one (always sub-pixel corners).
// The t key switches it live; the tracking starts again.
void setTrackingChain(ViewerState& state, bool design);

// The reset key: not calibrated (the focal length's views forgotten), both
// smoothers released and not started. Marker points, filter settings and
// views stay as they are.
void resetTracking(ViewerState& state);

}  // namespace viewer
