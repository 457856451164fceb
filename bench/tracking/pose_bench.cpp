// The planar pose solver and the motion filter on the eight marker points
// (pose_views.h), beside the closed-form calibrate_next on the same points and
// on the tracking chain's 8 x 8 grid built from them.
// The counter "rms" is the mean reprojection error over the views, pixels.
#include <benchmark/benchmark.h>

#include <cmath>

#include "common/marker_geometry.h"
#include "pose_views.h"
#include "tracking/calibration.h"
#include "tracking/homography.h"
#include "tracking/motion_filter.h"
#include "tracking/pose_solver.h"

namespace {

using bench_pose::kFocal;
using bench_pose::kPoints;
using bench_pose::kViews;

double reprojection(const double* R, const double* t, const double* u, const double* v) {
  double sum = 0;
  for (int i = 0; i < kPoints; ++i) {
    const double X = marker::kPointX[i], Y = marker::kPointY[i];
    const double w = R[6] * X + R[7] * Y + t[2];
    const double du = kFocal * (R[0] * X + R[1] * Y + t[0]) / w - u[i];
    const double dv = kFocal * (R[3] * X + R[4] * Y + t[1]) / w - v[i];
    sum += du * du + dv * dv;
  }
  return std::sqrt(sum / kPoints);
}

void BM_PlanarPose(benchmark::State& state) {
  const bench_pose::Views views = bench_pose::makeViews();
  int k = 0;
  for (auto _ : state) {
    pose::PlanarPose solutions[2];
    benchmark::DoNotOptimize(pose::solve_planar_pose(kPoints, marker::kPointX, marker::kPointY, views.u[k],
                                                     views.v[k], kFocal, 0, 0, solutions));
    benchmark::DoNotOptimize(solutions);
    k = (k + 1) % kViews;
  }
  double sum = 0;
  for (int j = 0; j < kViews; ++j) {
    pose::PlanarPose solutions[2];
    pose::solve_planar_pose(kPoints, marker::kPointX, marker::kPointY, views.u[j], views.v[j], kFocal, 0, 0,
                            solutions);
    sum += solutions[0].rms;
  }
  state.counters["rms"] = sum / kViews;
}
BENCHMARK(BM_PlanarPose);

void BM_PlanarPoseFocal(benchmark::State& state) {
  const bench_pose::Views views = bench_pose::makeViews();
  int k = 0;
  for (auto _ : state) {
    pose::PlanarPose solutions[2];
    benchmark::DoNotOptimize(pose::solve_planar_pose_focal(kPoints, marker::kPointX, marker::kPointY, views.u[k],
                                                           views.v[k], 0.9 * kFocal, 0, 0, 0.0, solutions));
    benchmark::DoNotOptimize(solutions);
    k = (k + 1) % kViews;
  }
}
BENCHMARK(BM_PlanarPoseFocal);

// The closed form on the same eight points (the tracking chain runs it on the
// 64-point grid instead).
void BM_CalibrateNextEightPoints(benchmark::State& state) {
  const bench_pose::Views views = bench_pose::makeViews();
  int k = 0;
  double R[9], t[3] = {0, 0, 0};
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        calibrate_next(kPoints, marker::kPointX, marker::kPointY, views.u[k], views.v[k], kFocal, t, R));
    benchmark::DoNotOptimize(R);
    k = (k + 1) % kViews;
  }
  double sum = 0;
  for (int j = 0; j < kViews; ++j) {
    calibrate_next(kPoints, marker::kPointX, marker::kPointY, views.u[j], views.v[j], kFocal, t, R);
    sum += reprojection(R, t, views.u[j], views.v[j]);
  }
  state.counters["rms"] = sum / kViews;
}
BENCHMARK(BM_CalibrateNextEightPoints);

// The tracking chain's way: the 8 x 8 grid from the points' homography, then
// calibrate_next on its 64 correspondences; the residual on the eight points.
void BM_GridCalibrateNext(benchmark::State& state) {
  const bench_pose::Views views = bench_pose::makeViews();
  double gridX[64], gridY[64], gridU[64], gridV[64];
  auto solve = [&](int k, double* t, double* R) {
    build_calibration_grid(kPoints, marker::kPointX, marker::kPointY, views.u[k], views.v[k], 8, 8, gridX, gridY,
                           gridU, gridV);
    return calibrate_next(64, gridX, gridY, gridU, gridV, kFocal, t, R);
  };
  int k = 0;
  double R[9], t[3] = {0, 0, 0};
  for (auto _ : state) {
    benchmark::DoNotOptimize(solve(k, t, R));
    benchmark::DoNotOptimize(R);
    k = (k + 1) % kViews;
  }
  double sum = 0;
  for (int j = 0; j < kViews; ++j) {
    solve(j, t, R);
    sum += reprojection(R, t, views.u[j], views.v[j]);
  }
  state.counters["rms"] = sum / kViews;
}
BENCHMARK(BM_GridCalibrateNext);

void BM_MotionFilter(benchmark::State& state) {
  const bench_pose::Views views = bench_pose::makeViews();
  pose::MotionFilter filter;
  int k = 0;
  double time = 0, R[9], t[3];
  for (auto _ : state) {
    benchmark::DoNotOptimize(pose::motion_filter_update(&filter, time, views.R[k], views.t[k], R, t));
    benchmark::DoNotOptimize(R);
    time += 1.0 / 30.0;
    k = (k + 1) % kViews;
  }
}
BENCHMARK(BM_MotionFilter);

}  // namespace
