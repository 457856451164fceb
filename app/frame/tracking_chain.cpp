#include "app/frame/tracking_chain.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "imageproc/marker_points.h"
#include "tracking/camera_file.h"
#include "tracking/camera_matrices.h"
#include "tracking/homography.h"
#include "tracking/smoothing.h"

namespace viewer {
namespace {

// Noise parameters of the smoothers: measurement noise of the points (pixels)
// and of the pose, velocity noise per step, and the step length (one frame).
constexpr float kPointMeasurementNoise = 0.5f;
constexpr float kPointVelocityNoise = 0.1f;
constexpr double kPoseAngleNoise = 2.0;
constexpr double kPoseTranslationNoise = 2.0;
constexpr double kPoseAngleVelocityNoise = 0.05;
constexpr double kPoseTranslationVelocityNoise = 0.05;

// The focal length's calibration (calibrateFocalLength below).
constexpr double kMinCalibrationIncidence = 15.0;  // degrees
constexpr double kFixIncidence = 30.0;             // degrees
constexpr double kFocalWeightToFix = 20.0;         // about 50 views at 40 degrees
constexpr double kMinFocalPerWidth = 0.2;
constexpr double kMaxFocalPerWidth = 5.0;
constexpr double kProvisionalFieldOfView = 60.0;  // degrees across the width

// The identified marker points, in memory-order pixels.
int markerPointX(const ViewerState& state, int i) { return state.markerPoints.points[i].x; }
int markerPointY(const ViewerState& state, int i) { return state.markerPoints.points[i].y; }

bool allFinite(const double* v, int n) {
  for (int i = 0; i < n; ++i) {
    if (!std::isfinite(v[i])) return false;
  }
  return true;
}

bool usableFocalLength(double f) { return std::isfinite(f) && f > 0.0; }

// The smoothers work in single precision: a value beyond float range would
// enter them as infinity.
bool withinFloatRange(const double* v, int n) {
  for (int i = 0; i < n; ++i) {
    if (!(std::fabs(v[i]) <= static_cast<double>(std::numeric_limits<float>::max()))) return false;
  }
  return true;
}

constexpr double kPi = 3.14159265358979323846;

// How well a full calibration's view determines the focal length. Seen
// square on, every point of the marker lies at the same depth and the focal
// length and the depth trade against each other freely; the view says more
// the further the marker turns away, the spread of the estimate shrinking
// about as 1 / sin of that angle, so its weight is sin^2 (the inverse of the
// variance). A view below kMinCalibrationIncidence, or a focal length no
// camera of that frame width has (a field of view across the width outside
// about 11 to 136 degrees), weighs nothing. *incidence receives the angle.
double focalViewWeight(const CameraModel& trial, int width, double* incidence) {
  *incidence = 0;
  const double f = trial.focalLength;
  if (!usableFocalLength(f) || f < kMinFocalPerWidth * width || f > kMaxFocalPerWidth * width) return 0.0;
  const double cosIncidence = std::fabs(trial.rotation[8]);
  if (!(cosIncidence <= 1.0)) return 0.0;
  *incidence = std::acos(cosIncidence) * 180.0 / kPi;
  if (*incidence < kMinCalibrationIncidence) return 0.0;
  return 1.0 - cosIncidence * cosIncidence;
}

// Until the focal length is fixed: a full calibration of every view. The
// first view that determines the focal length gives the camera as it is,
// and fixes the focal length when it is kFixIncidence or more from square
// on (an ordinary start). After a start square on or nearly so, the views
// that determine it are averaged, weighted, and the camera fits rotation,
// translation and depth with that mean, fixed once the weights reach
// kFocalWeightToFix; before any such view, with a provisional focal length
// (kProvisionalFieldOfView across the width).
void calibrateFocalLength(ViewerState& state, int width) {
  CameraModel& camera = state.camera;
  CameraModel trial = camera;
  const int ok = calibrate_first(kGridPoints, state.gridX, state.gridY, state.gridU, state.gridV,
                                 &trial.focalLength, trial.translation, trial.rotation);
  double incidence = 0;
  const double weight = ok == 1 ? focalViewWeight(trial, width, &incidence) : 0.0;
  if (weight > 0) {
    const bool first = state.focalWeight <= 0;
    // The provisional focal length put the marker at a depth off by as much;
    // the pose smoother starts again rather than creep from there.
    if (state.focalProvisional) state.poseFilter.release();
    state.focalProvisional = false;
    state.focalWeightedSum += weight * trial.focalLength;
    state.focalWeight += weight;
    if (first) {
      camera = trial;
      state.calibrated = incidence >= kFixIncidence;
      return;
    }
  }
  double f = 0;
  if (state.focalWeight > 0) {
    f = state.focalWeightedSum / state.focalWeight;
  } else {
    f = 0.5 * width / std::tan(0.5 * kProvisionalFieldOfView * kPi / 180.0);
    if (!state.focalProvisional && !state.tiltAdviceGiven) {
      std::fprintf(stderr,
                   "arviewer: the marker is seen square on, which does not tell the camera's focal length; tilt "
                   "the marker to calibrate (until then a %g-degree field of view is assumed)\n",
                   kProvisionalFieldOfView);
      state.tiltAdviceGiven = true;
    }
    state.focalProvisional = true;
  }
  if (calibrate_next(kGridPoints, state.gridX, state.gridY, state.gridU, state.gridV, f, camera.translation,
                     camera.rotation) == 1) {
    camera.focalLength = f;
  }
  state.calibrated = state.focalWeight >= kFocalWeightToFix;
}

}  // namespace

bool loadCameraFile(ViewerState& state, const std::string& path, std::string* error) {
  Lens lens;
  CameraFileFormat format;
  if (!read_camera_file(path, &lens, &format, error)) return false;
  state.haveCameraFile = true;
  state.cameraFilePath = path;
  state.cameraFileLens = lens;
  state.lens = Lens{};
  return true;
}

bool fitLensToFrame(ViewerState& state, int width, int height, std::string* error) {
  if (!state.haveCameraFile) return true;
  if (state.lens.width == width && state.lens.height == height && width > 0) return true;
  Lens lens;
  if (!lens_for_frame(state.cameraFileLens, state.cameraFilePath, width, height, &lens, error)) return false;
  state.lens = lens;
  return true;
}

bool startCameraLens(ViewerState& state, std::string* error) {
  if (!state.device) return true;
  int width = 0, height = 0;
  state.device->frameSize(&width, &height);
  if (width <= 0 || height <= 0) return true;  // fitted on the first frame
  // --focal could only be bounded for every frame size; now the size is known.
  std::string what;
  if (!state.haveCameraFile && state.knownFocalLength > 0 &&
      !focal_length_plausible(state.knownFocalLength, "given with --focal", width, height, &what)) {
    *error = what;
    return false;
  }
  if (!state.haveCameraFile) return true;
  return fitLensToFrame(state, width, height, error);
}

void projectionCamera(const ViewerState& state, int width, int height, double* fy, double* cx, double* cy) {
  if (state.haveCameraFile && state.lens.width == width && state.lens.height == height) {
    *fy = state.lens.fy;
    *cx = state.lens.cx;
    *cy = state.lens.cy;
  } else {
    *fy = state.camera.focalLength;
    *cx = width / 2;
    *cy = height / 2;
  }
}

double knownFocalLength(const ViewerState& state, int width) {
  if (state.haveCameraFile) return state.lens.width == width ? state.lens.fx : 0.0;
  if (usableFocalLength(state.knownFocalLength)) return state.knownFocalLength;
  const double fov = state.knownFieldOfView;
  if (!(fov > 0.0 && fov < 180.0) || width <= 0) return 0.0;
  // The frame's width spans the field of view: W / 2 = f tan(fov / 2).
  const double f = 0.5 * width / std::tan(0.5 * fov * kPi / 180.0);
  return usableFocalLength(f) ? f : 0.0;
}

void setupTracking(ViewerState& state) {
  state.markerPoints.points[0].x = -1;
  setupMarkerModel(state.markerModelX, state.markerModelY);
  state.calibrated = false;
  state.cameraUsable = false;
  state.focalWeightedSum = 0;
  state.focalWeight = 0;
  state.focalProvisional = false;
}

bool markerFound(const ViewerState& state) { return markerPointX(state, 0) != -1; }

bool usableCamera(const CameraModel& camera) {
  return usableFocalLength(camera.focalLength) && withinFloatRange(camera.rotation, 9) &&
         withinFloatRange(camera.translation, 3);
}

void smoothPose(ViewerState& state) {
  CameraModel& camera = state.camera;
  // A pose that is not finite, or too large for the smoother's single
  // precision, would stay in the smoother's state for good; it is shown as no
  // camera for this frame and not fed to the smoother.
  if (withinFloatRange(camera.rotation, 9) && withinFloatRange(camera.translation, 3)) {
    Smoother& pose = state.poseFilter;
    if (!pose.started) {
      pose.filter = smooth_pose_create(kPoseAngleNoise, kPoseTranslationNoise, camera.rotation,
                                       camera.translation);
      pose.started = true;
    } else {
      smooth_pose_update(kPoseAngleVelocityNoise, kPoseTranslationVelocityNoise, camera.rotation,
                         camera.translation, 1.0, pose.filter);
    }
    // A smoother whose arithmetic overflowed answers NaN from then on: it is
    // dropped, and the next frame starts it again from that frame's pose, as
    // after the reset key (the calibration is kept).
    if (!allFinite(camera.rotation, 9) || !allFinite(camera.translation, 3)) pose.release();
  }
}

bool updateTracking(ViewerState& state, int width, int height) {
  if (!markerFound(state) || width <= 0 || height <= 0) return false;

  // Integer halves, as the identification's points are whole pixels: for an
  // even size the centre lies on a pixel boundary, the principal point of the
  // calibration.
  const int halfW = width / 2;
  const int halfH = height / 2;
  for (int i = 0; i < 8; ++i) {
    state.centredX[i] = static_cast<double>(markerPointX(state, i)) - halfW;
    state.centredY[i] = static_cast<double>(markerPointY(state, i)) - halfH;
  }
  if (state.subpixel) {
    // Pixel centres are whole coordinates in both, so the same halves apply.
    for (int i = 0; i < 8; ++i) {
      state.centredX[i] = state.refinedPoints.x[i] - halfW;
      state.centredY[i] = state.refinedPoints.y[i] - halfH;
    }
  }
  if (state.haveCameraFile) {
    // The points as an ideal camera with the file's fx, fy, cx, cy would see
    // them, then centred on its principal point with the rows scaled to fx:
    // the calibration's square-pixel camera of focal length fx.
    std::string error;
    if (!fitLensToFrame(state, width, height, &error)) {
      // Frames whose size was not known at start: said once, and no camera.
      if (!state.lensRefusalShown) std::fprintf(stderr, "arviewer: %s\n", error.c_str());
      state.lensRefusalShown = true;
      return false;
    }
    const Lens& lens = state.lens;
    double x[8], y[8];
    for (int i = 0; i < 8; ++i) {
      const double u = state.subpixel ? state.refinedPoints.x[i] : markerPointX(state, i);
      const double v = state.subpixel ? state.refinedPoints.y[i] : markerPointY(state, i);
      // A point the lens cannot undistort leaves the previous camera.
      if (!lens_undistort_pixel(lens, u, v, &x[i], &y[i])) return false;
    }
    for (int i = 0; i < 8; ++i) {
      state.centredX[i] = x[i] - lens.cx;
      state.centredY[i] = (y[i] - lens.cy) * lens.fx / lens.fy;
    }
  }

  Smoother& points = state.pointFilter;
  if (!points.started) {
    points.filter = smooth_points_create(8, state.centredX, state.centredY, kPointMeasurementNoise);
    points.started = true;
  } else {
    smooth_points_update(8, state.centredX, state.centredY, kPointVelocityNoise, 1, points.filter);
  }

  // A failed grid keeps the previous one, and with it the previous camera.
  build_calibration_grid(8, state.markerModelX, state.markerModelY, state.centredX, state.centredY,
                         kGridRows, kGridCols, state.gridX, state.gridY, state.gridU, state.gridV);

  CameraModel& camera = state.camera;
  const double known = knownFocalLength(state, width);
  if (!state.calibrated && known > 0) {
    // With the focal length known the first calibration is a later one:
    // rotation, translation and depth only.
    const int ok = calibrate_next(kGridPoints, state.gridX, state.gridY, state.gridU, state.gridV, known,
                                  camera.translation, camera.rotation);
    state.calibrated = ok == 1;
    if (state.calibrated) camera.focalLength = known;
  } else if (!state.calibrated) {
    calibrateFocalLength(state, width);
  } else {
    // A camera file's fx follows the frame's size should it change.
    if (state.haveCameraFile) camera.focalLength = known;
    calibrate_next(kGridPoints, state.gridX, state.gridY, state.gridU, state.gridV,
                   camera.focalLength, camera.translation, camera.rotation);
  }

  // Until a calibration has given a camera there is no pose to smooth: the
  // smoother starts unfiltered with the first real one.
  if (usableFocalLength(camera.focalLength)) smoothPose(state);

  if (!usableCamera(camera)) return false;
  if (state.haveCameraFile) {
    const Lens& lens = state.lens;
    build_projection_principal(lens.fx, lens.fy, lens.cx, lens.cy, kCameraNear, kCameraFar, width, height,
                               state.projection);
  } else {
    build_projection(camera.focalLength, kCameraNear, kCameraFar, width, height, state.projection);
  }
  build_modelview(camera.translation, camera.rotation, state.modelview);
  return allFinite(state.projection, 16) && allFinite(state.modelview, 16);
}

void trackFrame(ViewerState& state) {
  state.cameraUsable = updateTracking(state, state.frame.width, state.frame.height);
}

void resetTracking(ViewerState& state) {
  state.calibrated = false;
  state.cameraUsable = false;
  state.focalWeightedSum = 0;
  state.focalWeight = 0;
  state.focalProvisional = false;
  state.poseFilter.release();
  state.pointFilter.release();
}

void releaseTracking(ViewerState& state) {
  state.pointFilter.release();
  state.poseFilter.release();
}

}  // namespace viewer
