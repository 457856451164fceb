#include "tracking/marker_tracker.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <limits>

#include "common/marker_geometry.h"
#include "tracking/camera_file.h"
#include "tracking/camera_matrices.h"
#include "tracking/homography.h"
#include "tracking/pose_solver.h"
#include "tracking/sheet_pose.h"
#include "tracking/smoothing.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

bool allFinite(const double* v, int n) {
  for (int i = 0; i < n; ++i) {
    if (!std::isfinite(v[i])) return false;
  }
  return true;
}

bool usableFocalLength(double f) { return std::isfinite(f) && f > 0.0; }

// The focal length, pixels, that spans `fov` degrees across `width` pixels:
// W / 2 = f tan(fov / 2).
double focalForFieldOfView(int width, double fov) { return 0.5 * width / std::tan(0.5 * fov * kPi / 180.0); }

// The smoothers work in single precision: a value beyond float range would
// enter them as infinity.
bool withinFloatRange(const double* v, int n) {
  for (int i = 0; i < n; ++i) {
    if (!(std::fabs(v[i]) <= static_cast<double>(std::numeric_limits<float>::max()))) return false;
  }
  return true;
}

// How well a full calibration's view determines the focal length. Seen
// square on, every point of the marker lies at the same depth and the focal
// length and the depth trade against each other freely; the view says more
// the further the marker turns away, the spread of the estimate shrinking
// about as 1 / sin of that angle, so its weight is sin^2 (the inverse of the
// variance). A view below the minimum incidence, or a focal length no camera
// of that frame width has, weighs nothing. *incidence receives the angle.
double focalViewWeight(const MarkerTrackerParams& p, const CameraModel& trial, int width, double* incidence) {
  *incidence = 0;
  const double f = trial.focalLength;
  if (!usableFocalLength(f) || f < p.minFocalPerWidth * width || f > p.maxFocalPerWidth * width) return 0.0;
  const double cosIncidence = std::fabs(trial.rotation[8]);
  if (!(cosIncidence <= 1.0)) return 0.0;
  *incidence = std::acos(cosIncidence) * 180.0 / kPi;
  if (*incidence < p.minCalibrationIncidence) return 0.0;
  return 1.0 - cosIncidence * cosIncidence;
}

}  // namespace

bool usableCamera(const CameraModel& camera) {
  return usableFocalLength(camera.focalLength) && withinFloatRange(camera.rotation, 9) &&
         withinFloatRange(camera.translation, 3);
}

MarkerTracker::MarkerTracker() {
  for (int i = 0; i < marker::kPointCount; ++i) {
    markerModelX[i] = marker::kPointX[i];
    markerModelY[i] = marker::kPointY[i];
  }
}

// Until the focal length is fixed: a full calibration of every view, as in
// the header's step 3.
void MarkerTracker::calibrateFocalLength(int width) {
  CameraModel trial = camera;
  const int ok = calibrate_first(kGridPoints, gridX, gridY, gridU, gridV, &trial.focalLength, trial.translation,
                                 trial.rotation);
  double incidence = 0;
  const double weight = ok == 1 ? focalViewWeight(params, trial, width, &incidence) : 0.0;
  if (weight > 0) {
    const bool first = focalWeight <= 0;
    // The provisional focal length put the marker at a depth off by as much;
    // the pose smoother starts again rather than creep from there.
    if (focalProvisional) poseFilter.release();
    focalProvisional = false;
    focalWeightedSum += weight * trial.focalLength;
    focalWeight += weight;
    if (first) {
      camera = trial;
      calibrated = incidence >= params.fixIncidence;
      return;
    }
  }
  double f = 0;
  if (focalWeight > 0) {
    f = focalWeightedSum / focalWeight;
  } else {
    f = focalForFieldOfView(width, params.provisionalFieldOfView);
    if (!focalProvisional) adviseTiltOnce();
    focalProvisional = true;
  }
  if (calibrate_next(kGridPoints, gridX, gridY, gridU, gridV, f, camera.translation, camera.rotation) == 1) {
    camera.focalLength = f;
  }
  calibrated = focalWeight >= params.focalWeightToFix;
}

bool MarkerTracker::loadCameraFile(const std::string& path, std::string* error) {
  Lens fileLens;
  CameraFileFormat format;
  if (!read_camera_file(path, &fileLens, &format, error)) return false;
  haveCameraFile = true;
  cameraFilePath = path;
  cameraFileLens = fileLens;
  lens = Lens{};
  return true;
}

bool MarkerTracker::fitLens(int width, int height, std::string* error) {
  if (!haveCameraFile) return true;
  if (lens.width == width && lens.height == height && width > 0) return true;
  Lens fitted;
  if (!lens_for_frame(cameraFileLens, cameraFilePath, width, height, &fitted, error)) return false;
  lens = fitted;
  return true;
}

const Lens* MarkerTracker::lensFor(int width, int height) {
  std::string unused;
  return haveCameraFile && fitLens(width, height, &unused) ? &lens : nullptr;
}

void MarkerTracker::projectionCamera(int width, int height, double* fy, double* cx, double* cy) const {
  if (haveCameraFile && lens.width == width && lens.height == height) {
    *fy = lens.fy;
    *cx = lens.cx;
    *cy = lens.cy;
  } else {
    *fy = camera.focalLength;
    *cx = width / 2;
    *cy = height / 2;
  }
}

double MarkerTracker::knownFocalLength(int width) const {
  if (haveCameraFile) return lens.width == width ? lens.fx : 0.0;
  if (usableFocalLength(params.knownFocalLength)) return params.knownFocalLength;
  const double fov = params.knownFieldOfView;
  if (!(fov > 0.0 && fov < 180.0) || width <= 0) return 0.0;
  // The frame's width spans the field of view: W / 2 = f tan(fov / 2).
  const double f = focalForFieldOfView(width, fov);
  return usableFocalLength(f) ? f : 0.0;
}

void MarkerTracker::smoothPose() {
  // A pose that is not finite, or too large for the smoother's single
  // precision, would stay in the smoother's state for good; it is shown as no
  // camera for this frame and not fed to the smoother.
  if (withinFloatRange(camera.rotation, 9) && withinFloatRange(camera.translation, 3)) {
    Smoother& pose = poseFilter;
    if (!pose.started) {
      pose.filter = smooth_pose_create(params.poseAngleNoise, params.poseTranslationNoise, camera.rotation,
                                       camera.translation);
      pose.started = true;
    } else {
      smooth_pose_update(params.poseAngleVelocityNoise, params.poseTranslationVelocityNoise, camera.rotation,
                         camera.translation, 1.0, pose.filter);
    }
    // A smoother whose arithmetic overflowed answers NaN from then on: it is
    // dropped, and the next frame starts it again from that frame's pose, as
    // after a reset (the calibration is kept).
    if (!allFinite(camera.rotation, 9) || !allFinite(camera.translation, 3)) pose.release();
  }
}

bool MarkerTracker::step(const double* x, const double* y, int width, int height) {
  cameraUsable = false;
  if (width <= 0 || height <= 0) return false;

  // Integer halves, as the identification's points are whole pixels: for an
  // even size the centre lies on a pixel boundary, the principal point of the
  // calibration. Sub-pixel points have their pixel centres at whole
  // coordinates too, so the same halves apply.
  const int halfW = width / 2;
  const int halfH = height / 2;
  for (int i = 0; i < 8; ++i) {
    centredX[i] = x[i] - halfW;
    centredY[i] = y[i] - halfH;
  }
  if (haveCameraFile) {
    // The points as an ideal camera with the file's fx, fy, cx, cy would see
    // them, then centred on its principal point with the rows scaled to fx:
    // the calibration's square-pixel camera of focal length fx.
    std::string error;
    if (!fitLens(width, height, &error)) {
      // Frames whose size was not known at start: said once, and no camera.
      if (!lensRefusalShown) std::fprintf(stderr, "arviewer: %s\n", error.c_str());
      lensRefusalShown = true;
      return false;
    }
    double ux[8], uy[8];
    for (int i = 0; i < 8; ++i) {
      // A point the lens cannot undistort leaves the previous camera.
      if (!lens_undistort_pixel(lens, x[i], y[i], &ux[i], &uy[i])) return false;
    }
    for (int i = 0; i < 8; ++i) {
      centredX[i] = ux[i] - lens.cx;
      centredY[i] = (uy[i] - lens.cy) * lens.fx / lens.fy;
    }
  }

  if (!params.design) return stepDefault(width) && buildMatrices(width, height);

  if (!pointFilter.started) {
    pointFilter.filter = smooth_points_create(8, centredX, centredY, params.pointMeasurementNoise);
    pointFilter.started = true;
  } else {
    smooth_points_update(8, centredX, centredY, params.pointVelocityNoise, 1, pointFilter.filter);
  }

  // A failed grid keeps the previous one, and with it the previous camera.
  build_calibration_grid(8, markerModelX, markerModelY, centredX, centredY, kGridRows, kGridCols, gridX, gridY,
                         gridU, gridV);

  const double known = knownFocalLength(width);
  if (!calibrated && known > 0) {
    // With the focal length known the first calibration is a later one:
    // rotation, translation and depth only.
    const int ok = calibrate_next(kGridPoints, gridX, gridY, gridU, gridV, known, camera.translation,
                                  camera.rotation);
    calibrated = ok == 1;
    if (calibrated) camera.focalLength = known;
  } else if (!calibrated) {
    calibrateFocalLength(width);
  } else {
    // A camera file's fx follows the frame's size should it change.
    if (haveCameraFile) camera.focalLength = known;
    calibrate_next(kGridPoints, gridX, gridY, gridU, gridV, camera.focalLength, camera.translation,
                   camera.rotation);
  }

  // Until a calibration has given a camera there is no pose to smooth: the
  // smoother starts unfiltered with the first real one.
  if (usableFocalLength(camera.focalLength)) smoothPose();

  return buildMatrices(width, height);
}

bool MarkerTracker::buildMatrices(int width, int height) {
  if (!usableCamera(camera)) return false;
  if (haveCameraFile) {
    build_projection_principal(lens.fx, lens.fy, lens.cx, lens.cy, kCameraNear, kCameraFar, width, height,
                               projection);
  } else {
    build_projection(camera.focalLength, kCameraNear, kCameraFar, width, height, projection);
  }
  build_modelview(camera.translation, camera.rotation, modelview);
  cameraUsable = allFinite(projection, 16) && allFinite(modelview, 16);
  return cameraUsable;
}

// The advice to tilt the marker, said once (kept over resets).
void MarkerTracker::adviseTiltOnce() {
  if (tiltAdviceGiven) return;
  std::fprintf(stderr,
               "arviewer: the marker is seen square on, which does not tell the camera's focal length; tilt "
               "the marker to calibrate (until then a %g-degree field of view is assumed)\n",
               params.provisionalFieldOfView);
  tiltAdviceGiven = true;
}

double MarkerTracker::provisionalFocalLength(int width) {
  focalProvisional = true;
  return focalForFieldOfView(width, params.provisionalFieldOfView);
}

namespace {

// The marker points without point `skip` (-1: all eight), as the solver
// takes them; returns their count.
int pointsWithout(const MarkerTracker& t, int skip, double* X, double* Y, double* u, double* v) {
  int n = 0;
  for (int i = 0; i < 8; ++i) {
    if (i == skip) continue;
    X[n] = t.markerModelX[i], Y[n] = t.markerModelY[i], u[n] = t.centredX[i], v[n] = t.centredY[i];
    ++n;
  }
  return n;
}

// The viewpoint a view's focal length is filed under: the marker's tilt in
// steps of 10 degrees and, once tilted, the direction of its normal in the
// picture in steps of 30. Frames of one still view say the same thing again
// and count once.
int viewpointKey(const double* rotation) {
  const double nx = rotation[2], ny = rotation[5], nz = rotation[8];
  const double tilt = std::acos(std::fmin(1.0, std::fabs(nz))) * 180.0 / kPi;
  const int tiltBin = std::min(8, static_cast<int>(tilt / 10.0));
  const int azimuthBin = tilt < 5.0 ? 0 : std::min(11, static_cast<int>((std::atan2(ny, nx) * 180.0 / kPi + 180.0) / 30.0));
  return tiltBin * 12 + azimuthBin;
}

}  // namespace

// This view's focal length with its spread, from all points but `skip`,
// filed under its viewpoint, and what the views say together recomputed
// (inverse variance in ln f over the viewpoints). False, adding nothing,
// when no pose with any focal length puts every one of those points within
// params.inlierPixels of it (the points do not agree), or when the estimate
// is one no camera of this frame width has or has no finite spread.
bool MarkerTracker::solveFocal(int width, int skip, bool commit, double* rmsOut) {
  double X[8], Y[8], u[8], v[8];
  const int n = pointsWithout(*this, skip, X, Y, u, v);
  pose::PlanarPose solutions[2];
  double unused = 0;
  const double start = viewsFocalLength(&unused);
  int count = pose::solve_planar_pose_focal(n, X, Y, u, v, start, 0, 0, params.pointNoise, solutions);
  // A start from the views so far that leads nowhere: from the homography.
  if (count < 1 && start > 0) count = pose::solve_planar_pose_focal(n, X, Y, u, v, 0, 0, 0, params.pointNoise, solutions);
  if (count < 1) return false;
  const int best = pose::choose_planar_pose(solutions, count, haveRawPose ? rawRotation : nullptr);
  const pose::PlanarPose& view = solutions[best < 0 ? 0 : best];
  for (int i = 0; i < n; ++i) {
    double pu = 0, pv = 0;
    if (!pose::planar_pose_project(view, 0, 0, X[i], Y[i], &pu, &pv) ||
        !(std::hypot(pu - u[i], pv - v[i]) <= params.inlierPixels))
      return false;
  }
  if (rmsOut != nullptr) *rmsOut = view.rms;
  if (!commit) return true;
  const double f = view.focalLength;
  if (!usableFocalLength(f) || f < params.minFocalPerWidth * width || f > params.maxFocalPerWidth * width)
    return true;  // the points agree, but this view does not tell f
  // The spread from the corners' noise as given, or from the view's own
  // residual where that is larger (corners worse than the noise says: a
  // steep or far view, a soft picture).
  double spread = view.focalSigma / f;
  if (n * 2 > 7) {
    const double fromResidual = view.rms * std::sqrt(2.0 * n / (2.0 * n - 7.0));
    if (fromResidual > params.pointNoise && params.pointNoise > 0) spread *= fromResidual / params.pointNoise;
  }
  if (!(spread > 0) || !std::isfinite(spread)) return true;
  // No view is trusted beyond a tenth of the settling spread: the corners'
  // bias does not average away.
  const double floor = 0.1 * params.focalSettleSpread;
  const double weight = 1.0 / std::fmax(spread * spread, floor * floor);
  const int key = viewpointKey(view.rotation);
  FocalView* slot = nullptr;
  for (int i = 0; i < focalViewCount; ++i) {
    if (focalViews[i].key == key) slot = &focalViews[i];
  }
  if (slot == nullptr) {
    if (focalViewCount >= kMaxFocalViews) return true;
    slot = &focalViews[focalViewCount++];
    slot->key = key;
    slot->weight = 0;
  }
  if (weight > slot->weight) {
    slot->weight = weight;
    slot->logFocal = std::log(f);
  }
  return true;
}

// What the views say together: the inverse-variance mean in ln f, with its
// relative spread 1 / sqrt(the summed weights); 0 with an infinite spread
// before any view.
double MarkerTracker::viewsFocalLength(double* spread) const {
  double information = 0, informationLog = 0;
  for (int i = 0; i < focalViewCount; ++i) {
    information += focalViews[i].weight;
    informationLog += focalViews[i].weight * focalViews[i].logFocal;
  }
  *spread = information > 0 ? 1.0 / std::sqrt(information) : INFINITY;
  return information > 0 ? std::exp(informationLog / information) : 0.0;
}

// The pose for focal length f on all points but `skip`, the solution chosen
// as the header says; false when there is none, or, with `strict`, when a
// point it rests on lies farther than params.inlierPixels from it.
bool MarkerTracker::solvePose(double f, int skip, bool strict, double* rms, double* rotation,
                              double* translation) {
  double X[8], Y[8], u[8], v[8];
  const int n = pointsWithout(*this, skip, X, Y, u, v);
  pose::PlanarPose solutions[2];
  const int count = pose::solve_planar_pose(n, X, Y, u, v, f, 0, 0, solutions);
  if (count < 1) return false;
  const int chosen = pose::choose_planar_pose(solutions, count, haveRawPose ? rawRotation : nullptr);
  if (chosen < 0) return false;
  const pose::PlanarPose& p = solutions[chosen];
  for (int i = 0; strict && i < n; ++i) {
    double pu = 0, pv = 0;
    if (!pose::planar_pose_project(p, 0, 0, X[i], Y[i], &pu, &pv) ||
        !(std::hypot(pu - u[i], pv - v[i]) <= params.inlierPixels))
      return false;
  }
  *rms = p.rms;
  std::memcpy(rotation, p.rotation, 9 * sizeof(double));
  std::memcpy(translation, p.translation, 3 * sizeof(double));
  return true;
}

// The focal length the pose is solved with now: known, settled, the views'
// estimate once its spread allows, or the provisional one.
double MarkerTracker::currentFocalLength(int width) {
  const double known = knownFocalLength(width);
  if (known > 0) {
    calibrated = true;
    focalProvisional = false;
    return known;
  }
  if (calibrated) return camera.focalLength;
  double spread = 0;
  const double estimate = viewsFocalLength(&spread);
  calibrated = spread < params.focalSettleSpread;
  if (spread < params.focalUseSpread) {
    focalProvisional = false;
    return estimate;
  }
  return provisionalFocalLength(width);
}

// Steps 2' to 4' on the centred points (see the header).
bool MarkerTracker::stepDefault(int width) {
  outlier = -1;
  ++steps;
  const bool estimating = !calibrated && !(knownFocalLength(width) > 0);
  double f = currentFocalLength(width);
  int skip = -1;
  bool agreed = false;
  // Judged with the focal length free below: where no points agreed then,
  // the view adds nothing (a free fit did not agree with all or seven of
  // them) and is not fitted again afterwards.
  const bool judgedFree = estimating && focalProvisional;
  if (judgedFree) {
    // Before any view has told the focal length, whether the points agree is
    // judged with it free: the provisional one would make a good view look
    // inconsistent. Where all eight do not, the seven that agree best.
    agreed = solveFocal(width, -1, true, nullptr);
    if (!agreed) {
      double best = INFINITY;
      for (int k = 0; k < 8; ++k) {
        double r = 0;
        if (solveFocal(width, k, false, &r) && r < best) {
          best = r;
          skip = k;
        }
      }
      agreed = skip >= 0 && solveFocal(width, skip, true, nullptr);
      if (!agreed) skip = -1;
    }
    f = currentFocalLength(width);
  }
  if (!usableFocalLength(f)) return false;

  // The pose on the points that agreed above; otherwise on all eight, or,
  // where they do not agree with this focal length but seven do, on those
  // seven (the eighth is the outlier: a free focal length would bend to
  // it); where no seven agree either (a lens that is not given, a blurred
  // picture), on all eight again.
  double rms = 0, rotation[9], translation[3];
  if (agreed) {
    if (!solvePose(f, skip, false, &rms, rotation, translation)) return false;
  } else if (!solvePose(f, -1, true, &rms, rotation, translation)) {
    double best = INFINITY;
    for (int k = 0; k < 8; ++k) {
      double r = 0, R[9], t[3];
      if (!solvePose(f, k, true, &r, R, t) || !(r < best)) continue;
      best = r;
      skip = k;
      rms = r;
      std::memcpy(rotation, R, sizeof R);
      std::memcpy(translation, t, sizeof t);
    }
    if (skip < 0 && !solvePose(f, -1, false, &rms, rotation, translation)) return false;
  }
  // Until settled, the view (without its outlier) adds to the focal length;
  // the pose follows a changed estimate at once.
  if (estimating && !judgedFree) {
    solveFocal(width, skip, true, nullptr);
    const double g = currentFocalLength(width);
    double r = 0, R[9], t[3];
    if (usableFocalLength(g) && g != f && solvePose(g, skip, false, &r, R, t)) {
      f = g;
      rms = r;
      std::memcpy(rotation, R, sizeof R);
      std::memcpy(translation, t, sizeof t);
    }
  }
  // Said once, when a view has been seen and still does not tell it.
  if (focalProvisional) adviseTiltOnce();
  outlier = skip;
  std::memcpy(rawRotation, rotation, sizeof rawRotation);
  haveRawPose = true;

  motionFilter.parameters = params.motion;
  const double rate = params.frameRate > 0 && std::isfinite(params.frameRate) ? params.frameRate : 30.0;
  if (!pose::motion_filter_update(&motionFilter, static_cast<double>(steps) / rate, rotation, translation,
                                  camera.rotation, camera.translation))
    return false;
  camera.focalLength = f;
  return true;
}

TrackedCamera MarkerTracker::tracked(int width, int height) const {
  TrackedCamera t;
  t.usable = cameraUsable;
  t.settled = calibrated;
  t.camera = camera;
  projectionCamera(width, height, &t.fy, &t.cx, &t.cy);
  sheet::sheetPose(camera.rotation, camera.translation, t.sheetRotation, t.sheetTranslation, t.cameraCentre);
  return t;
}

void MarkerTracker::reset() {
  pose::motion_filter_reset(&motionFilter);
  focalViewCount = 0;
  haveRawPose = false;
  outlier = -1;
  calibrated = false;
  cameraUsable = false;
  focalWeightedSum = 0;
  focalWeight = 0;
  focalProvisional = false;
  poseFilter.release();
  pointFilter.release();
}
