// The marker tracking chain: from the eight identified marker image points to
// the OpenGL camera, once per processed frame (the frame step's last stage);
// drawing only reads what it leaves.
//
// State: the tracking fields of ViewerState (viewer_state.h). Image points are
// pixels in memory order (column, row; row 0 is the first row of the frame
// buffer, the bottom of the picture); the chain centres them on the integer
// half of the frame size, so the calibration's image coordinates (u, v) are
// column - W/2 and row - H/2 with v growing up the picture, the same axes as
// the synthetic camera's ground truth. Marker, translation and clipping
// planes are marker units; the matrices are column-major (camera_matrices.h).
//
// One step, after the first identification:
//   1. centre the points (the refined ones with state.subpixel); with a
//      camera file (--camera) undistort them first, centre them on its
//      principal point and scale rows by fx/fy; smooth them (the first step
//      after start or a reset creates the smoother and uses the points as
//      they are);
//   2. lay the 8 x 8 calibration grid over the marker through the homography;
//   3. calibrate: until the focal length is fixed, a full calibration of
//      every view. A view determines the focal length when the marker is
//      seen 15 degrees or more from square on and the focal length lies
//      between 0.2 and 5 frame widths; it weighs sin^2 of that angle. The
//      first such view gives the camera as it is and, 30 degrees or more from
//      square on (an ordinary start), fixes the focal length. Otherwise the
//      views that determine it are averaged by weight and the camera fits
//      rotation, translation and depth with the mean, which is fixed once the
//      weights sum to 20 (about 50 views at 40 degrees). Before any such view
//      (a head-on start) the camera tracks with a provisional focal length,
//      a 60-degree field of view across the frame's width;
//      state.focalProvisional is set (the panel asks for the marker to be
//      tilted) and standard error says so once. Once fixed, calibrations fit
//      rotation and translation only.
//      With a known focal length (--focal, --fov) every calibration, the
//      first included, keeps it and fits rotation and translation only;
//   4. smooth the pose (created unfiltered on the first step, as the points);
//   5. build the projection for the frame's own size (near 10, far 300;
//      from fx, fy, cx, cy with a camera file, camera_matrices.h) and
//      the modelview; the drawing puts it on the frame's picture, whole window
//      in one-view mode, view 1's quarter in three-view mode.
// A failed step leaves the previous values in place. A camera is usable when
// its focal length is finite and positive and its rotation and translation
// are finite and within float range; with no usable camera nothing is loaded
// or drawn for that frame.
//
// updateTracking() is that step for a given frame size; trackFrame() runs it
// on the frame just processed and keeps its answer in state.cameraUsable.
#pragma once

#include <string>

#include "app/frame/viewer_state.h"
#include "tracking/calibration.h"

namespace viewer {

constexpr int kGridRows = 8;
constexpr int kGridCols = 8;
constexpr int kGridPoints = kGridRows * kGridCols;

// Start-up: no marker found yet, the marker's model points, not calibrated.
void setupTracking(ViewerState& state);

// True once view processing has identified a marker.
bool markerFound(const ViewerState& state);

// The chain's steps 1 to 5 for a frame of width x height pixels. Does nothing
// and returns false before the first identification or for a frame without
// size; otherwise returns whether the camera that results is usable (and the
// projection and modelview hold its matrices).
bool updateTracking(ViewerState& state, int width, int height);

// Step 4 on state.camera: starts the pose smoother unfiltered or updates it.
// A pose that is not finite or beyond float range (the smoother's precision)
// is not fed to it; a smoother whose output is not finite is released, so the
// next call starts it again from that call's pose (as after the reset key).
void smoothPose(ViewerState& state);

// The known focal length in pixels for frames `width` pixels wide: the
// camera file's fx once fitted to that width, else state.knownFocalLength,
// else the one state.knownFieldOfView gives across that width; 0 when none
// is set.
double knownFocalLength(const ViewerState& state, int width);

// --camera FILE: reads the camera file into state (haveCameraFile); false
// with a message naming the file and what is wrong.
bool loadCameraFile(ViewerState& state, const std::string& path, std::string* error);

// Makes state.lens the camera file's lens for width x height frames (scaled
// to that size, rows from the bottom); true at once when it already is or
// there is no camera file. False, state.lens untouched, for a frame of
// another aspect ratio, with the message naming the file and both sizes.
bool fitLensToFrame(ViewerState& state, int width, int height, std::string* error);

// At start, once the device is live: fitLensToFrame for its frame size
// (true when it has none yet; the first frame fits it then), and a focal
// length given with --focal checked against that size (false, with the
// message, when no camera of that frame size has it).
bool startCameraLens(ViewerState& state, std::string* error);

// The camera the projection is built for, besides fx (the focal length):
// fy and the principal point (cx, cy) in memory-order pixels. With a camera
// file fitted to the frame its values; otherwise the pinhole's, fy = f and
// (W/2, H/2) in whole pixels.
void projectionCamera(const ViewerState& state, int width, int height, double* fy, double* cx, double* cy);

// Finite positive focal length; rotation and translation finite and within
// float range (OpenGL and the pose smoother work in single precision).
bool usableCamera(const CameraModel& camera);

// updateTracking() for the frame just processed; state.cameraUsable is its
// answer, which the drawing reads.
void trackFrame(ViewerState& state);

// The reset key: not calibrated (the focal length's views forgotten), both
// smoothers released and not started.
// Marker points, filter settings and views stay as they are.
void resetTracking(ViewerState& state);

// Exit: releases both smoothers.
void releaseTracking(ViewerState& state);

}  // namespace viewer
