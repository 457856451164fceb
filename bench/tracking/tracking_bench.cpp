// The tracking chain's per-frame work on a marker seen by a synthetic camera
// (f = 800, 100 units away), as the application runs it: point smoothing, the
// 8 x 8 grid, calibrate_next, pose smoothing and both OpenGL matrices. The
// marker sways by a pixel from frame to frame so the filters keep working.
#include <benchmark/benchmark.h>

#include <cmath>

#include "common/marker_geometry.h"
#include "common/rotation3.h"
#include "tracking/calibration.h"
#include "tracking/camera_matrices.h"
#include "tracking/homography.h"
#include "tracking/kalman.h"
#include "tracking/smoothing.h"

namespace {

constexpr int kPoints = marker::kPointCount;
// Must equal the 8 x 8 passed to build_calibration_grid, since it sizes the grid arrays and is the
// point count given to the calibration.
constexpr int kGrid = 64;
constexpr int kFrames = 16;

struct Frames {
  double x[kFrames][kPoints];
  double y[kFrames][kPoints];
};

// Projects the marker's eight points through a pinhole camera for 16 slightly different poses. The
// sines and cosines make the sequence the same on every run.
Frames makeFrames() {
  Frames frames{};
  const double f = 800.0;
  for (int k = 0; k < kFrames; ++k) {
    const double angle = 0.35 + 0.002 * std::sin(k * 0.7);
    double R[9], Rx[9];
    mat3_rotation_z(angle, R);
    mat3_rotation_x(0.5, Rx);
    // R becomes Rz * Rx: the marker is tilted by 0.5 about x, then turned about z. Passing R as
    // both input and output works because mat3_multiply builds the product in a temporary.
    mat3_multiply(R, Rx, R);
    // At depth 100 with f = 800 one unit covers about 8 px, so a sway of 0.05 moves the points by
    // about 0.4 px either way before rounding.
    const double T[3] = {1.0 + 0.05 * std::cos(k * 0.9), 2.0, 100.0};
    for (int i = 0; i < kPoints; ++i) {
      const double X = marker::kPointX[i], Y = marker::kPointY[i];
      // Model points have z = 0, so the third column of R drops out. The depth is 100 + 0.479 * Y
      // here, about 96.4 to 103.6 for Y = -7.5 to 7.5, and never nears zero.
      const double w = R[6] * X + R[7] * Y + T[2];
      // The chain works on integer pixels relative to the image centre.
      frames.x[k][i] = std::round(f * (R[0] * X + R[1] * Y + T[0]) / w);
      frames.y[k][i] = std::round(f * (R[3] * X + R[4] * Y + T[1]) / w);
    }
  }
  return frames;
}

struct Chain {
  double cx[kPoints], cy[kPoints];
  double gridX[kGrid], gridY[kGrid], gridU[kGrid], gridV[kGrid];
  CameraModel camera{};
  double projection[16], modelview[16];
  // Both filters are created in the constructor and released in the destructor; a copied Chain
  // would release them twice.
  KalmanFilter* points = nullptr;
  KalmanFilter* pose = nullptr;

  // The first frame: filters created from it, full calibration.
  explicit Chain(const Frames& frames) {
    // The order matters: the grid is built from these points, the calibration needs the grid, and
    // the pose filter starts from the calibrated rotation and translation.
    for (int i = 0; i < kPoints; ++i) cx[i] = frames.x[0][i], cy[i] = frames.y[0][i];
    points = smooth_points_create(kPoints, cx, cy, 0.5f);
    build_calibration_grid(kPoints, marker::kPointX, marker::kPointY, cx, cy, 8, 8, gridX, gridY,
                           gridU, gridV);
    // The focal length is passed by address here but by value to calibrate_next, so the value
    // found on frame 0 holds for the whole run.
    calibrate_first(kGrid, gridX, gridY, gridU, gridV, &camera.focalLength, camera.translation,
                    camera.rotation);
    pose = smooth_pose_create(2.0, 2.0, camera.rotation, camera.translation);
  }
  ~Chain() {
    kalman_release(points);
    kalman_release(pose);
  }

  // Refills cx and cy with the unsmoothed points of frame k, so an iteration doesn't start from
  // what the previous one left in them.
  void load(const Frames& frames, int k) {
    for (int i = 0; i < kPoints; ++i) cx[i] = frames.x[k][i], cy[i] = frames.y[k][i];
  }
};

// Runs the stages in their dependent order, each passing its results on through the members of c.
// The filters and the camera carry over between iterations, as they would between video frames.
void BM_TrackingStep(benchmark::State& state) {
  const Frames frames = makeFrames();
  Chain c(frames);
  int k = 0;
  for (auto _ : state) {
    c.load(frames, k);
    // Steps through 0 to 15 and wraps to 0, so any number of iterations stays within the prepared
    // frames.
    k = (k + 1) % kFrames;
    smooth_points_update(kPoints, c.cx, c.cy, 0.1f, 1, c.points);
    build_calibration_grid(kPoints, marker::kPointX, marker::kPointY, c.cx, c.cy, 8, 8, c.gridX,
                           c.gridY, c.gridU, c.gridV);
    calibrate_next(kGrid, c.gridX, c.gridY, c.gridU, c.gridV, c.camera.focalLength,
                   c.camera.translation, c.camera.rotation);
    smooth_pose_update(0.05, 0.05, c.camera.rotation, c.camera.translation, 1.0, c.pose);
    build_projection(c.camera.focalLength, kCameraNear, kCameraFar, 800, 600, c.projection);
    build_modelview(c.camera.translation, c.camera.rotation, c.modelview);
    // Nothing else reads the two matrices, so without these calls the compiler could drop work
    // that leads only to them.
    benchmark::DoNotOptimize(c.projection);
    benchmark::DoNotOptimize(c.modelview);
  }
}
BENCHMARK(BM_TrackingStep);

// Loads a new frame each time so that the filter keeps getting changed input; the small copy in
// load is timed with it.
void BM_PointUpdate(benchmark::State& state) {
  const Frames frames = makeFrames();
  Chain c(frames);
  int k = 0;
  for (auto _ : state) {
    c.load(frames, k);
    k = (k + 1) % kFrames;
    benchmark::DoNotOptimize(smooth_points_update(kPoints, c.cx, c.cy, 0.1f, 1, c.points));
  }
}
BENCHMARK(BM_PointUpdate);

// Repeats the grid on frame 0's points, which the constructor loaded and the loop never replaces.
void BM_CalibrationGrid(benchmark::State& state) {
  const Frames frames = makeFrames();
  Chain c(frames);
  for (auto _ : state) {
    benchmark::DoNotOptimize(build_calibration_grid(kPoints, marker::kPointX, marker::kPointY, c.cx,
                                                    c.cy, 8, 8, c.gridX, c.gridY, c.gridU,
                                                    c.gridV));
  }
}
BENCHMARK(BM_CalibrationGrid);

// The grid stays that of frame 0, but translation and rotation are not reset: whatever one call
// leaves in them is what the next one starts from.
void BM_CalibrateNext(benchmark::State& state) {
  const Frames frames = makeFrames();
  Chain c(frames);
  for (auto _ : state) {
    benchmark::DoNotOptimize(calibrate_next(kGrid, c.gridX, c.gridY, c.gridU, c.gridV,
                                            c.camera.focalLength, c.camera.translation,
                                            c.camera.rotation));
  }
}
BENCHMARK(BM_CalibrateNext);

void BM_PoseUpdate(benchmark::State& state) {
  const Frames frames = makeFrames();
  Chain c(frames);
  const CameraModel measured = c.camera;
  for (auto _ : state) {
    // Restores the measured pose before each update, so the filter gets the same measurement every
    // time and never its own output. The copy is included in the timing.
    c.camera = measured;
    benchmark::DoNotOptimize(
        smooth_pose_update(0.05, 0.05, c.camera.rotation, c.camera.translation, 1.0, c.pose));
  }
}
BENCHMARK(BM_PoseUpdate);

}  // namespace
