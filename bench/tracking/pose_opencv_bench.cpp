// The planar pose solver beside OpenCV's solvePnP on the same noisy views
// (pose_views.h), one thread each: IPPE alone, and IPPE followed by OpenCV's
// Levenberg-Marquardt refinement (solvePnPRefineLM), the true least-squares
// optimum to compare the residual with. The counter "rms" is the mean
// reprojection error over the views, pixels; "worse" (ours only) the largest
// excess of our residual over OpenCV's refined one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <vector>

#include "common/marker_geometry.h"
#include "pose_views.h"
#include "tracking/pose_solver.h"

namespace {

using bench_pose::kFocal;
using bench_pose::kPoints;
using bench_pose::kViews;

struct CvViews {
  std::vector<cv::Point3d> object;
  std::vector<std::vector<cv::Point2d>> image;
  cv::Mat K, distortion;
};

// The same pinhole for OpenCV: u = f x / z + 0, no distortion. Its image
// axes' directions do not matter to the solution (the marker points and the
// pixels are given in the same frame as ours).
CvViews cvViews(const bench_pose::Views& views) {
  CvViews c;
  for (int i = 0; i < kPoints; ++i) c.object.emplace_back(marker::kPointX[i], marker::kPointY[i], 0.0);
  for (int k = 0; k < kViews; ++k) {
    std::vector<cv::Point2d> points;
    for (int i = 0; i < kPoints; ++i) points.emplace_back(views.u[k][i], views.v[k][i]);
    c.image.push_back(points);
  }
  c.K = (cv::Mat_<double>(3, 3) << kFocal, 0, 0, 0, kFocal, 0, 0, 0, 1);
  c.distortion = cv::Mat::zeros(1, 4, CV_64F);
  return c;
}

double cvRms(const CvViews& c, int k, const cv::Mat& rvec, const cv::Mat& tvec) {
  std::vector<cv::Point2d> projected;
  cv::projectPoints(c.object, rvec, tvec, c.K, c.distortion, projected);
  double sum = 0;
  for (int i = 0; i < kPoints; ++i) {
    const cv::Point2d d = projected[i] - c.image[k][i];
    sum += d.dot(d);
  }
  return std::sqrt(sum / kPoints);
}

void BM_PlanarPoseOurs(benchmark::State& state) {
  cv::setNumThreads(1);
  const bench_pose::Views views = bench_pose::makeViews();
  const CvViews c = cvViews(views);
  int k = 0;
  for (auto _ : state) {
    pose::PlanarPose solutions[2];
    benchmark::DoNotOptimize(pose::solve_planar_pose(kPoints, marker::kPointX, marker::kPointY, views.u[k],
                                                     views.v[k], kFocal, 0, 0, solutions));
    benchmark::DoNotOptimize(solutions);
    k = (k + 1) % kViews;
  }
  double sum = 0, worse = -1e300;
  for (int j = 0; j < kViews; ++j) {
    pose::PlanarPose solutions[2];
    pose::solve_planar_pose(kPoints, marker::kPointX, marker::kPointY, views.u[j], views.v[j], kFocal, 0, 0,
                            solutions);
    cv::Mat rvec, tvec;
    cv::solvePnP(c.object, c.image[j], c.K, c.distortion, rvec, tvec, false, cv::SOLVEPNP_IPPE);
    cv::solvePnPRefineLM(c.object, c.image[j], c.K, c.distortion, rvec, tvec);
    sum += solutions[0].rms;
    worse = std::max(worse, solutions[0].rms - cvRms(c, j, rvec, tvec));
  }
  state.counters["rms"] = sum / kViews;
  state.counters["worse"] = worse;
}
BENCHMARK(BM_PlanarPoseOurs);

void BM_OpenCvIppe(benchmark::State& state) {
  cv::setNumThreads(1);
  const CvViews c = cvViews(bench_pose::makeViews());
  int k = 0;
  cv::Mat rvec, tvec;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        cv::solvePnP(c.object, c.image[k], c.K, c.distortion, rvec, tvec, false, cv::SOLVEPNP_IPPE));
    k = (k + 1) % kViews;
  }
  double sum = 0;
  for (int j = 0; j < kViews; ++j) {
    cv::solvePnP(c.object, c.image[j], c.K, c.distortion, rvec, tvec, false, cv::SOLVEPNP_IPPE);
    sum += cvRms(c, j, rvec, tvec);
  }
  state.counters["rms"] = sum / kViews;
}
BENCHMARK(BM_OpenCvIppe);

void BM_OpenCvIppeRefined(benchmark::State& state) {
  cv::setNumThreads(1);
  const CvViews c = cvViews(bench_pose::makeViews());
  int k = 0;
  cv::Mat rvec, tvec;
  for (auto _ : state) {
    cv::solvePnP(c.object, c.image[k], c.K, c.distortion, rvec, tvec, false, cv::SOLVEPNP_IPPE);
    cv::solvePnPRefineLM(c.object, c.image[k], c.K, c.distortion, rvec, tvec);
    benchmark::DoNotOptimize(rvec);
    k = (k + 1) % kViews;
  }
  double sum = 0;
  for (int j = 0; j < kViews; ++j) {
    cv::solvePnP(c.object, c.image[j], c.K, c.distortion, rvec, tvec, false, cv::SOLVEPNP_IPPE);
    cv::solvePnPRefineLM(c.object, c.image[j], c.K, c.distortion, rvec, tvec);
    sum += cvRms(c, j, rvec, tvec);
  }
  state.counters["rms"] = sum / kViews;
}
BENCHMARK(BM_OpenCvIppeRefined);

// Both IPPE solutions and the residual of each, as ours gives them.
void BM_OpenCvIppeGeneric(benchmark::State& state) {
  cv::setNumThreads(1);
  const CvViews c = cvViews(bench_pose::makeViews());
  int k = 0;
  std::vector<cv::Mat> rvecs, tvecs;
  cv::Mat errors;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cv::solvePnPGeneric(c.object, c.image[k], c.K, c.distortion, rvecs, tvecs, false,
                                                 cv::SOLVEPNP_IPPE, cv::noArray(), cv::noArray(), errors));
    k = (k + 1) % kViews;
  }
}
BENCHMARK(BM_OpenCvIppeGeneric);

}  // namespace
