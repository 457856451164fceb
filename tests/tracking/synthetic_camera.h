// A synthetic camera for the calibration tests: the 8 x 8 grid over the
// marker's extent, projected with u = f*x/w, v = f*y/w.
#pragma once

#include <cmath>

#include "common/rotation3.h"

namespace synthetic {

constexpr double kPi = 3.14159265358979323846;

struct Camera {
  double f;
  double T[3];
  double R[9];
};

// R = Rz(zDegrees) * Rx(xDegrees), row-major.
inline void rotationZX(double zDegrees, double xDegrees, double* R) {
  double Rx[9];
  mat3_rotation_z(zDegrees * kPi / 180, R);
  mat3_rotation_x(xDegrees * kPi / 180, Rx);
  mat3_multiply(R, Rx, R);
}

inline Camera camera(double f, double tx, double ty, double tz, double zDegrees, double xDegrees) {
  Camera c{f, {tx, ty, tz}, {}};
  rotationZX(zDegrees, xDegrees, c.R);
  return c;
}

struct Grid {
  static constexpr int kCount = 64;
  double X[kCount], Y[kCount], u[kCount], v[kCount];
};

inline Grid project(const Camera& c) {
  Grid g{};
  for (int r = 0; r < 8; ++r)
    for (int col = 0; col < 8; ++col) {
      const int k = r * 8 + col;
      g.X[k] = -12.5 + r * 25.0 / 7.0;
      g.Y[k] = -7.5 + col * 15.0 / 7.0;
      const double x = c.R[0] * g.X[k] + c.R[1] * g.Y[k] + c.T[0];
      const double y = c.R[3] * g.X[k] + c.R[4] * g.Y[k] + c.T[1];
      const double w = c.R[6] * g.X[k] + c.R[7] * g.Y[k] + c.T[2];
      g.u[k] = c.f * x / w;
      g.v[k] = c.f * y / w;
    }
  return g;
}

}  // namespace synthetic
