// The marker tracker: from the eight marker image points of each frame to the
// camera that draws on it, with everything the tracking keeps between frames.
//
// Image points are pixels in memory order (column, row; row 0 is the first
// row of the frame buffer, the bottom of the picture). The tracker centres
// them on the integer half of the frame size, so the calibration's image
// coordinates (u, v) are column - W/2 and row - H/2 with v growing up the
// picture, the same axes as the synthetic camera's ground truth. Marker,
// translation and clipping planes are marker units; the matrices are
// column-major (camera_matrices.h).
//
// One step():
//   1. centre the points; with a camera file undistort them first, centre
//      them on its principal point and scale rows by fx/fy; smooth them (the
//      first step after start or a reset creates the smoother and uses the
//      points as they are);
//   2. lay the 8 x 8 calibration grid over the marker through the homography;
//   3. calibrate: until the focal length is fixed, a full calibration of
//      every view. A view determines the focal length when the marker is
//      seen params.minCalibrationIncidence degrees or more from square on and
//      the focal length lies between params.minFocalPerWidth and
//      params.maxFocalPerWidth frame widths; it weighs sin^2 of that angle.
//      The first such view gives the camera as it is and,
//      params.fixIncidence degrees or more from square on (an ordinary
//      start), fixes the focal length. Otherwise the views that determine it
//      are averaged by weight and the camera fits rotation, translation and
//      depth with the mean, which is fixed once the weights sum to
//      params.focalWeightToFix (about 50 views at 40 degrees). Before any
//      such view (a head-on start) the camera tracks with a provisional focal
//      length, params.provisionalFieldOfView across the frame's width;
//      `focalProvisional` is set and standard error says so once. Once fixed,
//      calibrations fit rotation and translation only. With a known focal
//      length (params.knownFocalLength, params.knownFieldOfView, a camera
//      file) every calibration, the first included, keeps it and fits
//      rotation and translation only;
//   4. smooth the pose (created unfiltered on the first step, as the points);
//   5. build the projection for the frame's own size (near kCameraNear, far
//      kCameraFar; from fx, fy, cx, cy with a camera file) and the modelview.
// A failed step leaves the previous values in place. A camera is usable when
// its focal length is finite and positive and its rotation and translation
// are finite and within float range (OpenGL and the pose smoother work in
// single precision).
//
// The default chain (params.design false) keeps step 1's centred points and
// step 5, and between them:
//   2'. the pose of least reprojection error of the eight points (both planar
//       solutions, refined by Levenberg-Marquardt: pose_solver.h), the one
//       with the lower residual kept, or, when the two are alike, the one
//       nearer the last pose. A point farther than params.inlierPixels from
//       where that pose puts it makes the frame be solved again without each
//       point in turn: where seven points agree the pose rests on them and
//       `outlier` names the eighth; where no seven agree either (a lens that
//       is not given, a blurred picture) the pose rests on all eight.
//   3'. the focal length, unless known: every consistent view's estimate
//       with its spread (pose_solver.h's focal variant, on the points the
//       pose rests on), the best one per viewpoint (the marker's tilt in
//       10-degree steps and its direction in 30-degree steps: the frames of
//       a still view count once), combined by inverse variance in ln f;
//       settled (`calibrated`) once the combined relative spread is below
//       params.focalSettleSpread, and fixed from then on.
//       Before that the camera is drawn with the estimate once its spread is
//       below params.focalUseSpread, else with the provisional field of view
//       (`focalProvisional`, said once on standard error as above).
//   4'. the pose smoothed once, by a motion-adaptive low-pass (the One Euro
//       filter, motion_filter.h) at params.frameRate.
//
// State: public, as the viewer's panel, drawing and log read it and tests put
// the tracker into a given state. Ownership: the tracker owns both smoothers
// (released by reset() and the destructor). No OpenGL here.
#pragma once

#include <string>

#include "tracking/calibration.h"
#include "tracking/kalman.h"
#include "tracking/lens.h"
#include "tracking/motion_filter.h"

// A Kalman smoother and whether it has been started. Owns the filter
// (kalman_release); `started` may be set with no filter when its creation
// failed, in which case updates do nothing.
struct Smoother {
  KalmanFilter* filter = nullptr;
  bool started = false;

  Smoother() = default;
  Smoother(const Smoother&) = delete;
  Smoother& operator=(const Smoother&) = delete;
  ~Smoother() { release(); }
  // Frees the filter and clears the flag.
  void release() {
    kalman_release(filter);
    filter = nullptr;
    started = false;
  }
};

struct MarkerTrackerParams {
  // The original chain (the steps above: two Kalman smoothers, the grid and
  // the closed-form calibration) instead of the pose of least reprojection
  // error (see "The default chain" below).
  bool design = false;

  // The default chain.
  double frameRate = 30.0;  // frames per second: the motion filter's time step
  // The corners' noise per coordinate, pixels: the spread a view's focal
  // length estimate is judged by (refined corners at ordinary sensor noise
  // are 0.02 to 0.1 px off).
  double pointNoise = 0.1;
  // A point farther than this from where the pose puts it is an outlier
  // (a covered or misplaced corner), pixels.
  double inlierPixels = 2.0;
  // The focal length is settled once its relative spread is below this.
  double focalSettleSpread = 0.01;
  // Until then the views' estimate is drawn with once its spread is below
  // this; before, the provisional field of view.
  double focalUseSpread = 0.2;
  pose::MotionFilterParameters motion;

  // The original chain's smoothers: measurement noise of the points (pixels) and of the pose,
  // velocity noise per step (one frame).
  float pointMeasurementNoise = 0.5f;
  float pointVelocityNoise = 0.1f;
  double poseAngleNoise = 2.0;
  double poseTranslationNoise = 2.0;
  double poseAngleVelocityNoise = 0.05;
  double poseTranslationVelocityNoise = 0.05;
  // The focal length's calibration (step 3).
  double minCalibrationIncidence = 15.0;  // degrees
  double fixIncidence = 30.0;             // degrees
  double focalWeightToFix = 20.0;         // about 50 views at 40 degrees
  double minFocalPerWidth = 0.2;
  double maxFocalPerWidth = 5.0;
  double provisionalFieldOfView = 60.0;  // degrees across the width
  // A known focal length in pixels, or field of view in degrees across the
  // frame's width; 0: not known. A camera file's fx comes before both.
  double knownFocalLength = 0;
  double knownFieldOfView = 0;
};

constexpr int kGridRows = 8;
constexpr int kGridCols = 8;
constexpr int kGridPoints = kGridRows * kGridCols;

// What step() leaves for a frame, besides the matrices: the camera as the
// calibration's axes give it, the rest of the projection's camera (fy and
// the principal point in memory-order pixels) and the sheet's pose in the
// usual convention (sheet_pose.h).
struct TrackedCamera {
  bool usable = false;
  bool settled = false;  // the focal length is fixed
  CameraModel camera = {};
  double fy = 0, cx = 0, cy = 0;
  double sheetRotation[9] = {};
  double sheetTranslation[3] = {};
  double cameraCentre[3] = {};
};

class MarkerTracker {
 public:
  MarkerTrackerParams params;

  // Model points of the marker in marker units; the marker points relative to
  // the image centre in pixels (smoothed in place); the calibration grid; the
  // camera, focal length 0 until a first calibration; the OpenGL matrices.
  double markerModelX[8] = {};
  double markerModelY[8] = {};
  double centredX[8] = {};
  double centredY[8] = {};
  double gridX[kGridPoints] = {};
  double gridY[kGridPoints] = {};
  double gridU[kGridPoints] = {};
  double gridV[kGridPoints] = {};
  CameraModel camera = {};
  bool calibrated = false;  // the focal length is fixed (settled)
  // The focal lengths of views that determine it, weighted by how well each
  // does; the provisional focal length's flag and its advice, given once
  // (kept over resets).
  double focalWeightedSum = 0;
  double focalWeight = 0;
  bool focalProvisional = false;
  bool tiltAdviceGiven = false;
  // The camera file: its camera as the file gives it (row 0 at the top, its
  // own frame size) and its name; `lens` is that camera for the frame size in
  // use, in memory order (fitLens), width 0 until fitted.
  bool haveCameraFile = false;
  std::string cameraFilePath;
  Lens cameraFileLens;
  Lens lens;
  bool lensRefusalShown = false;  // a frame of another aspect ratio was reported
  Smoother pointFilter;  // of centredX, centredY
  Smoother poseFilter;   // of the camera's rotation and translation
  // The default chain: the motion filter, the views' focal lengths, the
  // steps taken, the last pose before smoothing, and the point left out of
  // this frame's pose (-1: none).
  pose::MotionFilter motionFilter;
  // Per viewpoint (the marker's tilt and its direction, in steps), the best
  // view's ln f and its weight (1 / relative variance).
  struct FocalView {
    int key = 0;
    double logFocal = 0;
    double weight = 0;
  };
  static constexpr int kMaxFocalViews = 108;
  FocalView focalViews[kMaxFocalViews];
  int focalViewCount = 0;
  long steps = 0;
  bool haveRawPose = false;
  double rawRotation[9] = {};
  int outlier = -1;
  // The last step gave a usable camera: projection and modelview hold its
  // matrices.
  bool cameraUsable = false;
  double projection[16] = {};
  double modelview[16] = {};

  MarkerTracker();
  MarkerTracker(const MarkerTracker&) = delete;
  MarkerTracker& operator=(const MarkerTracker&) = delete;

  // Reads a camera file (camera_file.h) for the tracking; false with a
  // message naming the file and what is wrong.
  bool loadCameraFile(const std::string& path, std::string* error);

  // Makes `lens` the camera file's lens for width x height frames (scaled to
  // that size, rows from the bottom); true at once when it already is or
  // there is no camera file. False, `lens` untouched, for a frame of another
  // aspect ratio, with the message naming the file and both sizes.
  bool fitLens(int width, int height, std::string* error);

  // The camera file's lens fitted to width x height frames; null without a
  // camera file or when it cannot be fitted to that size.
  const Lens* lensFor(int width, int height);

  // Steps 1 to 5 on the eight points x[i], y[i] of a frame of width x height
  // pixels. Returns whether the camera that results is usable (and sets
  // cameraUsable); false for a frame without size.
  bool step(const double* x, const double* y, int width, int height);

  // Step 4 on `camera`: starts the pose smoother unfiltered or updates it. A
  // pose that is not finite or beyond float range is not fed to it; a
  // smoother whose output is not finite is released, so the next call starts
  // it again from that call's pose (as after a reset).
  void smoothPose();

  // The known focal length in pixels for frames `width` pixels wide: the
  // camera file's fx once fitted to that width, else params.knownFocalLength,
  // else the one params.knownFieldOfView gives across that width; 0 when none.
  double knownFocalLength(int width) const;

  // The camera the projection is built for, besides fx: fy and the principal
  // point in memory-order pixels. With a camera file fitted to the frame its
  // values; otherwise the pinhole's, fy = f and (W/2, H/2) in whole pixels.
  void projectionCamera(int width, int height, double* fy, double* cx, double* cy) const;

  // The last step's camera for a frame of width x height (TrackedCamera).
  TrackedCamera tracked(int width, int height) const;

  // Not calibrated (the focal length's views forgotten), both smoothers
  // released and not started; the camera file and known focal length stay.
  void reset();

 private:
  void calibrateFocalLength(int width);
  bool stepDefault(int width);
  bool buildMatrices(int width, int height);
  bool solveFocal(int width, int skip, bool commit, double* rms);
  bool solvePose(double f, int skip, bool strict, double* rms, double* rotation, double* translation);
  double currentFocalLength(int width);
  double viewsFocalLength(double* spread) const;
  double provisionalFocalLength(int width);
  void adviseTiltOnce();
};

// Finite positive focal length; rotation and translation finite and within
// float range.
bool usableCamera(const CameraModel& camera);
