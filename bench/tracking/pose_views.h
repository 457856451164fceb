// Noisy views of the marker's eight points for the pose benchmarks: a camera
// of f = 800 px at 60 to 100 units, the marker tilted 25 to 40 degrees and
// swaying from view to view, the points jittered by 0.3 px per coordinate
// (centred memory-order pixels, as the tracking chain passes them).
#pragma once

#include <cmath>
#include <cstdint>
#include <random>

#include "common/marker_geometry.h"
#include "common/rotation3.h"

namespace bench_pose {

constexpr int kPoints = marker::kPointCount;
constexpr int kViews = 64;
constexpr double kFocal = 800.0;
constexpr double kNoise = 0.3;

struct Views {
  double u[kViews][kPoints];
  double v[kViews][kPoints];
  double R[kViews][9];
  double t[kViews][3];
};

inline Views makeViews() {
  Views views{};
  std::mt19937 engine(99);
  auto gaussian = [&engine]() {
    const double a = (engine() + 0.5) / 4294967296.0, b = (engine() + 0.5) / 4294967296.0;
    return std::sqrt(-2.0 * std::log(a)) * std::cos(6.283185307179586 * b);
  };
  for (int k = 0; k < kViews; ++k) {
    double* R = views.R[k];
    double Rx[9], Ry[9];
    mat3_rotation_z(0.3 + 0.4 * std::sin(0.37 * k), R);
    mat3_rotation_x(0.45 + 0.15 * std::cos(0.23 * k), Rx);
    mat3_rotation_y(0.2 * std::sin(0.51 * k), Ry);
    mat3_multiply(R, Rx, R);
    mat3_multiply(R, Ry, R);
    double* t = views.t[k];
    t[0] = 3.0 * std::cos(0.3 * k);
    t[1] = -2.0 + std::sin(0.2 * k);
    t[2] = 80.0 + 20.0 * std::sin(0.11 * k);
    for (int i = 0; i < kPoints; ++i) {
      const double X = marker::kPointX[i], Y = marker::kPointY[i];
      const double w = R[6] * X + R[7] * Y + t[2];
      views.u[k][i] = kFocal * (R[0] * X + R[1] * Y + t[0]) / w + kNoise * gaussian();
      views.v[k][i] = kFocal * (R[3] * X + R[4] * Y + t[1]) / w + kNoise * gaussian();
    }
  }
  return views;
}

}  // namespace bench_pose
