// Views of the marker through a known lens, for the lens calibration's tests
// and benchmark: the exact corners and edge samples, moved through the lens,
// with Gaussian noise.
//
// A pose: the camera at distance D from the marker's centre, tilted by `tilt`
// from its normal towards the direction `yaw`, rolled by `roll`, then turned
// about its own axes by panX (about y) and panY (about x) degrees so that the
// marker moves off the frame's centre.
#pragma once

#include <cmath>
#include <random>
#include <vector>

#include "common/marker_geometry.h"
#include "common/rotation3.h"
#include "tracking/lens.h"
#include "tracking/lens_calibration.h"

namespace lens_views {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180;

struct Pose {
  double R[9];
  double t[3];
};

inline Pose makePose(double distance, double tiltDeg, double yawDeg, double rollDeg, double panXDeg, double panYDeg) {
  const double tilt = tiltDeg * kDeg, yaw = yawDeg * kDeg, roll = rollDeg * kDeg;
  const double C[3] = {distance * std::sin(tilt) * std::sin(yaw), -distance * std::sin(tilt) * std::cos(yaw),
                       distance * std::cos(tilt)};
  const double n = std::sqrt(C[0] * C[0] + C[1] * C[1] + C[2] * C[2]);
  const double ew[3] = {-C[0] / n, -C[1] / n, -C[2] / n};
  const double h[3] = {std::sin(yaw), -std::cos(yaw), 0};
  const double hw = h[0] * ew[0] + h[1] * ew[1] + h[2] * ew[2];
  double ey[3] = {h[0] - hw * ew[0], h[1] - hw * ew[1], h[2] - hw * ew[2]};
  const double ny = std::sqrt(ey[0] * ey[0] + ey[1] * ey[1] + ey[2] * ey[2]);
  for (double& e : ey) e /= ny;
  const double ex[3] = {ey[1] * ew[2] - ey[2] * ew[1], ey[2] * ew[0] - ey[0] * ew[2], ey[0] * ew[1] - ey[1] * ew[0]};
  Pose p;
  for (int i = 0; i < 3; ++i) {
    p.R[i] = std::cos(roll) * ex[i] + std::sin(roll) * ey[i];
    p.R[3 + i] = -std::sin(roll) * ex[i] + std::cos(roll) * ey[i];
    p.R[6 + i] = ew[i];
  }
  double Ry[9], Rx[9], Q[9];
  mat3_rotation_y(panXDeg * kDeg, Ry);
  mat3_rotation_x(panYDeg * kDeg, Rx);
  mat3_multiply(Ry, Rx, Q);
  mat3_multiply(Q, p.R, p.R);
  for (int i = 0; i < 3; ++i) p.t[i] = -(p.R[3 * i] * C[0] + p.R[3 * i + 1] * C[1] + p.R[3 * i + 2] * C[2]);
  return p;
}

// The pixel of marker-frame point (X, Y, Z); false behind the camera.
inline bool projectPoint(const Lens& lens, const double* R, const double* t, double X, double Y, double Z, double* u,
                         double* v) {
  const double x = R[0] * X + R[1] * Y + R[2] * Z + t[0];
  const double y = R[3] * X + R[4] * Y + R[5] * Z + t[1];
  const double w = R[6] * X + R[7] * Y + R[8] * Z + t[2];
  if (!(w > 0)) return false;
  double xd, yd;
  if (!lens_distort(lens, x / w, y / w, &xd, &yd)) return false;
  lens_normalised_to_pixel(lens, xd, yd, u, v);
  return true;
}

// The view of `pose` with noise of the given standard deviations; false when
// part of the marker falls outside the frame.
inline bool makeView(const Lens& lens, const Pose& pose, double cornerNoise, double sampleNoise,
                     int samplesPerSide, std::mt19937* rng, CalibrationView* view) {
  std::normal_distribution<double> cn(0.0, cornerNoise > 0 ? cornerNoise : 1.0);
  std::normal_distribution<double> sn(0.0, sampleNoise > 0 ? sampleNoise : 1.0);
  auto inside = [&](double u, double v) { return u >= 2 && v >= 2 && u <= lens.width - 3 && v <= lens.height - 3; };
  for (int i = 0; i < 8; ++i) {
    double u, v;
    if (!projectPoint(lens, pose.R, pose.t, marker::kPointX[i], marker::kPointY[i], 0, &u, &v) || !inside(u, v))
      return false;
    view->x[i] = u + (cornerNoise > 0 ? cn(*rng) : 0.0);
    view->y[i] = v + (cornerNoise > 0 ? cn(*rng) : 0.0);
  }
  view->samples = 0;
  for (int s = 0; s < 8; ++s) {
    const int q = s / 4 * 4, k = s % 4, a = q + k, b = q + (k + 1) % 4;
    for (int j = 0; j < samplesPerSide && view->samples < kCalibrationMaxSamples; ++j) {
      const double tau = 0.1 + 0.8 * (j + 0.5) / samplesPerSide;
      const double X = marker::kPointX[a] + tau * (marker::kPointX[b] - marker::kPointX[a]);
      const double Y = marker::kPointY[a] + tau * (marker::kPointY[b] - marker::kPointY[a]);
      double u, v;
      if (!projectPoint(lens, pose.R, pose.t, X, Y, 0, &u, &v)) return false;
      const int n = view->samples++;
      view->sx[n] = u + (sampleNoise > 0 ? sn(*rng) : 0.0);
      view->sy[n] = v + (sampleNoise > 0 ? sn(*rng) : 0.0);
      view->side[n] = static_cast<unsigned char>(s);
    }
  }
  return true;
}

// The kind of view set a test asks for.
struct SetSpec {
  int count;
  double minTilt, maxTilt;  // degrees
  double pan;               // largest pan, degrees (0: the marker stays in the middle)
  double minDistance, maxDistance;
  unsigned seed;
};

// `count` views (fewer when poses keep falling outside the frame), with
// their poses when `poses` is given.
inline std::vector<CalibrationView> makeSet(const Lens& lens, const SetSpec& spec, double cornerNoise,
                                            double sampleNoise, int samplesPerSide,
                                            std::vector<Pose>* poses = nullptr) {
  std::mt19937 rng(spec.seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<CalibrationView> views;
  for (int attempt = 0; attempt < 50 * spec.count && static_cast<int>(views.size()) < spec.count; ++attempt) {
    const double tilt = spec.minTilt + (spec.maxTilt - spec.minTilt) * unit(rng);
    const double yaw = 360 * unit(rng);
    const double roll = -20 + 40 * unit(rng);
    const double distance = spec.minDistance + (spec.maxDistance - spec.minDistance) * unit(rng);
    const double px = spec.pan * (2 * unit(rng) - 1), py = 0.75 * spec.pan * (2 * unit(rng) - 1);
    const Pose pose = makePose(distance, tilt, yaw, roll, px, py);
    CalibrationView view;
    if (!makeView(lens, pose, cornerNoise, sampleNoise, samplesPerSide, &rng, &view)) continue;
    views.push_back(view);
    if (poses) poses->push_back(pose);
  }
  return views;
}

// A typical webcam lens at 640 x 480: k1 = -0.3, the principal point 12 px
// right of and 8 px below the centre.
inline Lens webcamLens() {
  Lens lens;
  lens.fx = 700;
  lens.fy = 703;
  lens.cx = 319.5 + 12;
  lens.cy = 239.5 - 8;
  lens.k[kLensK1] = -0.3;
  lens.k[kLensK2] = 0.12;
  lens.k[kLensP1] = 0.001;
  lens.k[kLensP2] = -0.0007;
  lens.coefficients = 5;
  lens.width = 640;
  lens.height = 480;
  return lens;
}

}  // namespace lens_views
