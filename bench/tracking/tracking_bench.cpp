// The tracking's per-frame work on a marker seen by a synthetic camera
// (f = 800, 100 units away, 640 x 480 frames, tilted 34 degrees so that the
// first view fixes the focal length), as the viewer runs it:
// MarkerTracker::step on the eight points in memory-order pixels, rounded to
// whole pixels as the identification gives them. The marker sways by a pixel
// from frame to frame so the smoothers keep working.
//
// BM_TrackingStep/0 is the original chain's step (--tracking design)
// without a camera file, /1 with one (a lens with k1 = -0.3, whose eight
// point undistortions come first); BM_DefaultTrackingStep the same for the
// default chain: its pose solver, the focal length's estimate while it is
// not settled (the whole-pixel corners of this still view never settle it
// to 1 %, so every step here pays for it), the motion filter. The parts'
// benchmarks run one call of the original chain's step each on the state a
// tracker left after its frames: point smoothing, the 8 x 8 grid,
// calibrate_next, pose smoothing.
#include <benchmark/benchmark.h>

#include <cmath>

#include "common/marker_geometry.h"
#include "common/rotation3.h"
#include "tracking/calibration.h"
#include "tracking/homography.h"
#include "tracking/kalman.h"
#include "tracking/marker_tracker.h"
#include "tracking/smoothing.h"

namespace {

constexpr int kPoints = marker::kPointCount;
constexpr int kFrames = 16;
constexpr int kWidth = 640, kHeight = 480;
constexpr double kFocal = 800.0;

struct Frames {
  double x[kFrames][kPoints];
  double y[kFrames][kPoints];
};

Frames makeFrames() {
  Frames frames{};
  for (int k = 0; k < kFrames; ++k) {
    const double angle = 0.35 + 0.002 * std::sin(k * 0.7);
    double R[9], Rx[9];
    mat3_rotation_z(angle, R);
    mat3_rotation_x(0.6, Rx);
    mat3_multiply(R, Rx, R);
    const double T[3] = {1.0 + 0.05 * std::cos(k * 0.9), 2.0, 100.0};
    for (int i = 0; i < kPoints; ++i) {
      const double X = marker::kPointX[i], Y = marker::kPointY[i];
      const double w = R[6] * X + R[7] * Y + T[2];
      frames.x[k][i] = std::round(kWidth / 2 + kFocal * (R[0] * X + R[1] * Y + T[0]) / w);
      frames.y[k][i] = std::round(kHeight / 2 + kFocal * (R[3] * X + R[4] * Y + T[1]) / w);
    }
  }
  return frames;
}

// A webcam-like lens for the frames' size (principal point at the centre).
Lens webcamLens() {
  Lens lens;
  lens.fx = lens.fy = kFocal;
  lens.cx = kWidth / 2;
  lens.cy = kHeight / 2;
  lens.k[0] = -0.3;
  lens.coefficients = 5;
  lens.width = kWidth;
  lens.height = kHeight;
  return lens;
}

// A tracker that has stepped through every frame once.
struct Tracked {
  const Frames frames = makeFrames();
  MarkerTracker tracker;
  explicit Tracked(bool cameraFile = false, bool design = true) {
    tracker.params.design = design;
    if (cameraFile) {
      tracker.haveCameraFile = true;
      tracker.cameraFilePath = "webcam";
      tracker.cameraFileLens = webcamLens();
    }
    for (int k = 0; k < kFrames; ++k) tracker.step(frames.x[k], frames.y[k], kWidth, kHeight);
  }
};

// range(0): a camera file; the chain, original or default, is the
// benchmark's own.
void trackingSteps(benchmark::State& state, bool design) {
  Tracked t(state.range(0) != 0, design);
  if (!t.tracker.cameraUsable || (design && !t.tracker.calibrated)) return state.SkipWithError("no camera");
  if (state.range(0) != 0 && t.tracker.lens.width != kWidth) return state.SkipWithError("the lens was not fitted");
  int k = 0;
  for (auto _ : state) {
    t.tracker.step(t.frames.x[k], t.frames.y[k], kWidth, kHeight);
    k = (k + 1) % kFrames;
    benchmark::DoNotOptimize(t.tracker.projection);
    benchmark::DoNotOptimize(t.tracker.modelview);
  }
  state.SetLabel(state.range(0) != 0 ? "camera file" : t.tracker.calibrated ? "pinhole, settled" : "pinhole, estimating f");
}

void BM_TrackingStep(benchmark::State& state) { trackingSteps(state, true); }
BENCHMARK(BM_TrackingStep)->Arg(0)->Arg(1);

void BM_DefaultTrackingStep(benchmark::State& state) { trackingSteps(state, false); }
BENCHMARK(BM_DefaultTrackingStep)->Arg(0)->Arg(1);

void BM_PointUpdate(benchmark::State& state) {
  Tracked t;
  MarkerTracker& tr = t.tracker;
  int k = 0;
  for (auto _ : state) {
    for (int i = 0; i < kPoints; ++i) {
      tr.centredX[i] = t.frames.x[k][i] - kWidth / 2;
      tr.centredY[i] = t.frames.y[k][i] - kHeight / 2;
    }
    k = (k + 1) % kFrames;
    benchmark::DoNotOptimize(
        smooth_points_update(kPoints, tr.centredX, tr.centredY, tr.params.pointVelocityNoise, 1, tr.pointFilter.filter));
  }
}
BENCHMARK(BM_PointUpdate);

void BM_CalibrationGrid(benchmark::State& state) {
  Tracked t;
  MarkerTracker& tr = t.tracker;
  for (auto _ : state) {
    benchmark::DoNotOptimize(build_calibration_grid(kPoints, tr.markerModelX, tr.markerModelY, tr.centredX,
                                                    tr.centredY, kGridRows, kGridCols, tr.gridX, tr.gridY,
                                                    tr.gridU, tr.gridV));
  }
}
BENCHMARK(BM_CalibrationGrid);

void BM_CalibrateNext(benchmark::State& state) {
  Tracked t;
  MarkerTracker& tr = t.tracker;
  const CameraModel start = tr.camera;
  for (auto _ : state) {
    tr.camera = start;
    benchmark::DoNotOptimize(calibrate_next(kGridPoints, tr.gridX, tr.gridY, tr.gridU, tr.gridV,
                                            tr.camera.focalLength, tr.camera.translation, tr.camera.rotation));
  }
}
BENCHMARK(BM_CalibrateNext);

void BM_PoseUpdate(benchmark::State& state) {
  Tracked t;
  MarkerTracker& tr = t.tracker;
  const CameraModel measured = tr.camera;
  for (auto _ : state) {
    tr.camera = measured;
    tr.smoothPose();
    benchmark::DoNotOptimize(tr.camera.rotation);
  }
}
BENCHMARK(BM_PoseUpdate);

}  // namespace
