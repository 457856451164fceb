/*
 * Runs the viewer's MarkerTracker behind the public Tracker. Both step() forms bring their points
 * to bottom-up rows and meet in stepBottomUp(), which applies the parameters, steps the tracker
 * and copies its camera into a Pose. What is remembered between frames lives in the MarkerTracker
 * inside Impl.
 */
#include "arviewer/tracker.h"

#include "library/internal.h"
#include "tracking/marker_tracker.h"

namespace arviewer {

// The public `original` switch is the viewer's `design`. A new public parameter needs a line here
// to reach the tracker.
void detail::applyTrackerParams(const TrackerParams& p, MarkerTrackerParams* q) {
  q->design = p.original;
  q->frameRate = p.frameRate;
  q->minCalibrationIncidence = p.minCalibrationIncidence;
  q->fixIncidence = p.fixIncidence;
  q->focalWeightToFix = p.focalWeightToFix;
  q->minFocalPerWidth = p.minFocalPerWidth;
  q->maxFocalPerWidth = p.maxFocalPerWidth;
  q->provisionalFieldOfView = p.provisionalFieldOfView;
  q->knownFocalLength = p.knownFocalLength;
  q->knownFieldOfView = p.knownFieldOfView;
}

struct Tracker::Impl {
  MarkerTracker tracker;
};

Tracker::Tracker(const TrackerParams& p) : params(p), impl_(new Impl) {}
Tracker::~Tracker() = default;
Tracker::Tracker(Tracker&&) noexcept = default;
Tracker& Tracker::operator=(Tracker&&) noexcept = default;

bool Tracker::loadCameraFile(const std::string& path, std::string* error) {
  std::string message;
  const bool ok = impl_->tracker.loadCameraFile(path, &message);
  if (!ok && error != nullptr) *error = message;
  return ok;
}

// Resets the tracker in place; a new Impl, as Detector::reset() makes, would also lose the loaded
// camera file.
void Tracker::reset() { impl_->tracker.reset(); }

namespace {

// The viewer's tracking chain on bottom-up points: a step when a marker is
// known, no camera otherwise.
Pose stepBottomUp(MarkerTracker& t, const TrackerParams& params, bool found, const double* x, const double* y,
                  int width, int height, RowOrder rows) {
  detail::applyTrackerParams(params, &t.params);
  // The order matters: without a marker or with an empty frame size, t.step() is not called and
  // its smoothers get no points.
  const bool usable = found && width > 0 && height > 0 && t.step(x, y, width, height);
  // Stored even when no step ran, so the flag does not keep the previous frame's answer.
  t.cameraUsable = usable;
  const TrackedCamera c = t.tracked(width, height);
  Pose pose;
  pose.usable = c.usable;
  pose.settled = c.settled;
  pose.outlier = t.outlier;
  // Judged from the camera's values and not from this step, so it can be true while usable is
  // false.
  pose.hasCamera = usableCamera(c.camera);
  pose.focalLength = c.camera.focalLength;
  for (int i = 0; i < 9; ++i) pose.rotation[i] = c.camera.rotation[i];
  for (int i = 0; i < 3; ++i) pose.translation[i] = c.camera.translation[i];
  pose.fy = c.fy;
  pose.cx = c.cx;
  // Only the principal point follows the caller's row order; rotation and translation are copied
  // as the tracker gives them.
  pose.cy = rows == RowOrder::kTopFirst ? (height - 1) - c.cy : c.cy;
  for (int i = 0; i < 9; ++i) pose.sheetRotation[i] = c.sheetRotation[i];
  for (int i = 0; i < 3; ++i) {
    pose.sheetTranslation[i] = c.sheetTranslation[i];
    pose.cameraCentre[i] = c.cameraCentre[i];
  }
  return pose;
}

}  // namespace

Pose Tracker::step(const Detection& d) {
  // Takes bottomUpY rather than y, which would need a second subtraction and could change the last
  // digit.
  return stepBottomUp(impl_->tracker, params, d.found, d.x, d.bottomUpY, d.width, d.height, d.rows);
}

Pose Tracker::step(const double x[8], const double y[8], int width, int height, RowOrder rows) {
  double bottomUp[8];
  // With height 480, a top-first y of 0 becomes 479. The points are then passed as found, since
  // there is no detection to say otherwise.
  for (int i = 0; i < 8; ++i) bottomUp[i] = rows == RowOrder::kTopFirst ? (height - 1) - y[i] : y[i];
  return stepBottomUp(impl_->tracker, params, true, x, bottomUp, width, height, rows);
}

}  // namespace arviewer
