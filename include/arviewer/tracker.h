// The marker tracker: from the eight points of each frame (detector.h) to
// the camera that sees the marker, and the printed sheet's pose. It runs the
// viewer's own tracking: the same code, the same poses from the same points.
//
// Per step, by default: the pose of least reprojection error of the eight
// points (both planar solutions refined, the one with the lower residual
// kept, or, when the two are alike, the one nearer the last pose); a point
// that does not agree with the other seven (a covered corner) left out; the
// focal length, unless known, estimated from every view with its spread and
// settled once the views together give it within 1 %; the pose smoothed once
// by a motion-adaptive low-pass at params.frameRate.
//
// With params.original, the viewer's original chain (its --tracking design):
// the points are smoothed, an 8 x 8 grid is laid over the marker
// through their homography, and the camera is calibrated from it: until the
// focal length is fixed, from every view that determines it (the marker seen
// params.minCalibrationIncidence degrees or more from square on; the first
// one params.fixIncidence degrees or more fixes it, otherwise the views are
// averaged until their weights, sin^2 of the angle each, sum to
// params.focalWeightToFix); before any such view with a provisional focal
// length of params.provisionalFieldOfView degrees across the width. A known
// focal length (a camera file's fx, params.knownFocalLength,
// params.knownFieldOfView) is kept from the first step. Then the pose is
// smoothed. With a camera file the points are undistorted through its lens
// first.
//
// Axes of Pose: `rotation` and `translation` are the calibration's (the
// viewer's track log's f, r0..r8, t0..t2): a marker point (X, Y) is the
// camera point R (X, Y, 0) + T, seen at image coordinates whose v grows up
// the picture. `sheetRotation` and `sheetTranslation` are the usual
// computer-vision pose, x_cam = R X + t, camera x right, y down the picture,
// z forward; sheet X along the long side away from the hole, Z out of the
// printed face, Y = Z x X, origin at the marker's centre. `cameraCentre` is
// the camera's centre in the sheet's frame. Rotations are row-major, marker
// units throughout.
//
// State: what the tracking keeps between frames (the focal length's views,
// the smoothers); reset() forgets it, the camera file stays. A step on a
// detection without a marker gives no camera and leaves the rest as it was,
// as the viewer does. Ownership: movable, not copyable, one thread at a
// time. Failure: a step that gives no usable camera answers usable = false
// with the last camera's values; nothing throws except std::bad_alloc.
#pragma once

#include <memory>
#include <string>

#include "arviewer/detector.h"
#include "arviewer/export.h"
#include "arviewer/frame.h"

namespace arviewer {

struct TrackerParams {
  bool original = false;     // the original chain (see above)
  double frameRate = 30.0;   // frames per second: the smoothing's time step
  // The original chain's focal length:
  double minCalibrationIncidence = 15.0;  // degrees
  double fixIncidence = 30.0;             // degrees
  double focalWeightToFix = 20.0;         // about 50 views at 40 degrees
  double minFocalPerWidth = 0.2;          // a view's focal length, in frame widths,
  double maxFocalPerWidth = 5.0;          // outside which it determines nothing
  double provisionalFieldOfView = 60.0;   // degrees across the width
  // A known focal length in pixels, or field of view in degrees across the
  // width; 0: not known. A camera file's fx comes before both.
  double knownFocalLength = 0;
  double knownFieldOfView = 0;
};

struct Pose {
  bool usable = false;     // this step gave a usable camera
  bool settled = false;    // the focal length is settled (or known)
  int outlier = -1;        // the point this step's pose left out, -1: none
  bool hasCamera = false;  // the values below are a usable camera (this step's or an earlier one's)
  double focalLength = 0;  // pixels
  double rotation[9] = {};
  double translation[3] = {};
  // The rest of the camera: the vertical focal length and the principal
  // point, pixels in the row order of the step.
  double fy = 0, cx = 0, cy = 0;
  double sheetRotation[9] = {};
  double sheetTranslation[3] = {};
  double cameraCentre[3] = {};
};

class ARVIEWER_API Tracker {
 public:
  // Read by every step(); may be changed between frames.
  TrackerParams params;

  explicit Tracker(const TrackerParams& params = TrackerParams());
  ~Tracker();
  Tracker(Tracker&&) noexcept;
  Tracker& operator=(Tracker&&) noexcept;
  Tracker(const Tracker&) = delete;
  Tracker& operator=(const Tracker&) = delete;

  // Tracks with the lens of the camera file `path` (lens.h) from the next
  // step on; false with a message naming the file and what is wrong.
  bool loadCameraFile(const std::string& path, std::string* error);

  // One frame: the detection's points, as above.
  Pose step(const Detection& detection);
  // One frame from points of one's own: x[i], y[i] (i = 0..7 in the order of
  // marker.h) in a width x height frame's pixels in row order `rows`.
  Pose step(const double x[8], const double y[8], int width, int height, RowOrder rows);

  // Forgets the focal length's views and the smoothers.
  void reset();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace arviewer
