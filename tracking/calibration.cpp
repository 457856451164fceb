#include "tracking/calibration.h"

#include <cmath>

#include "tracking/solvers.h"

namespace {

constexpr int kLinearCapacity = 128;  // points of stage 1
constexpr int kDepthCapacity = 64;    // points of stage 4 and the final fit (2 rows each)
constexpr double kVanishing = 1e-8;

// a1..a5 of the last successful stage 1 on this thread.
thread_local double gCoefficients[5] = {0.0, 0.0, 0.0, 0.0, 0.0};

bool validPoints(int N, int capacity, const double* X, const double* Y, const double* u,
                 const double* v) {
  return N >= 1 && N <= capacity && X != nullptr && Y != nullptr && u != nullptr && v != nullptr;
}

// The sign ambiguity of stage 3 (r3 = +sqrt) chose the mirror pose: flipping
// the third column's first two entries and the third row's first two keeps R
// orthonormal and turns the sign of every w_i, hence of f.
void flipDepthSign(double* rotation) {
  rotation[2] = -rotation[2];
  rotation[5] = -rotation[5];
  rotation[6] = -rotation[6];
  rotation[7] = -rotation[7];
}

// sqrt of a squared length that rounding may have pushed just below 0.
double sqrtClamped(double s) { return s > 0.0 ? std::sqrt(s) : 0.0; }

}  // namespace

void calib_coefficients(double* a) {
  for (int i = 0; i < 5; ++i) a[i] = gCoefficients[i];
}

void calib_set_coefficients(const double* a) {
  for (int i = 0; i < 5; ++i) gCoefficients[i] = a[i];
}

int calib_linear_stage(int N, const double* X, const double* Y, const double* u, const double* v) {
  if (!validPoints(N, kLinearCapacity, X, Y, u, v)) return 0;
  double A[kLinearCapacity * kDesignStride];
  double b[kLinearCapacity];
  for (int i = 0; i < N; ++i) {
    double* row = A + i * kDesignStride;
    row[0] = X[i] * v[i];
    row[1] = Y[i] * v[i];
    row[2] = v[i];
    row[3] = -X[i] * u[i];
    row[4] = -Y[i] * u[i];
    b[i] = u[i];
  }
  if (solve_least_squares(N, 5, A, b) == 0) return 0;
  for (int i = 0; i < 5; ++i) gCoefficients[i] = b[i];
  return 1;
}

int calib_translation_xy(int N, const double* X, const double* Y, const double* u, const double* v,
                         double* translation) {
  if (!validPoints(N, N, X, Y, u, v) || translation == nullptr) return 0;
  const double a1 = gCoefficients[0], a2 = gCoefficients[1], a3 = gCoefficients[2];
  const double a4 = gCoefficients[3], a5 = gCoefficients[4];
  auto small = [](double a) { return std::fabs(a) < kVanishing; };

  // Ty^2 from the 2 x 2 block [a1 a2; a4 a5] = [r1 r2; r4 r5] / Ty, whose rows
  // are parts of orthonormal rows; special forms when two entries vanish.
  double denominator = 0.0;
  double numerator = 1.0;
  if (small(a1) && small(a2)) {
    denominator = a4 * a4 + a5 * a5;
  } else if (small(a4) && small(a5)) {
    denominator = a1 * a1 + a2 * a2;
  } else if (small(a1) && small(a4)) {
    denominator = a2 * a2 + a5 * a5;
  } else if (small(a2) && small(a5)) {
    denominator = a1 * a1 + a4 * a4;
  } else {
    const double S = a1 * a1 + a2 * a2 + a4 * a4 + a5 * a5;
    const double D = a1 * a5 - a4 * a2;
    // S >= 2|D| holds exactly; rounding may leave S^2 - 4D^2 slightly negative.
    numerator = S - sqrtClamped(S * S - 4.0 * D * D);
    denominator = 2.0 * D * D;
  }
  if (denominator == 0.0) return 0;
  const double tySquared = numerator / denominator;
  if (!(tySquared > 0.0) || !std::isfinite(tySquared)) return 0;

  int k = 0;
  double farthest = u[0] * u[0] + v[0] * v[0];
  for (int i = 1; i < N; ++i) {
    const double d = u[i] * u[i] + v[i] * v[i];
    if (d > farthest) {
      farthest = d;
      k = i;
    }
  }
  // The farthest point has the most reliable signs: its predicted camera
  // coordinates x', y' must lie on the same side of the axes as its image.
  double Ty = std::sqrt(tySquared);
  const double xk = Ty * (a1 * X[k] + a2 * Y[k] + a3);
  const double yk = Ty * (a4 * X[k] + a5 * Y[k] + 1.0);
  if ((xk > 0.0) != (u[k] > 0.0) || (yk > 0.0) != (v[k] > 0.0)) Ty = -Ty;
  translation[0] = a3 * Ty;
  translation[1] = Ty;
  return 1;
}

void calib_rotation(const double* translation, double* rotation) {
  const double Ty = translation[1];
  const double r1 = gCoefficients[0] * Ty;
  const double r2 = gCoefficients[1] * Ty;
  const double r3 = sqrtClamped(1.0 - r1 * r1 - r2 * r2);
  const double r4 = gCoefficients[3] * Ty;
  const double r5 = gCoefficients[4] * Ty;
  double r6 = sqrtClamped(1.0 - r4 * r4 - r5 * r5);
  // Rows 0 and 1 are orthogonal: r3*r6 = -(r1*r4 + r2*r5) fixes r6's sign
  // relative to r3.
  if (r1 * r4 + r2 * r5 > 0.0) r6 = -r6;
  rotation[0] = r1;
  rotation[1] = r2;
  rotation[2] = r3;
  rotation[3] = r4;
  rotation[4] = r5;
  rotation[5] = r6;
  rotation[6] = r2 * r6 - r3 * r5;
  rotation[7] = r3 * r4 - r1 * r6;
  rotation[8] = r1 * r5 - r2 * r4;
}

int calib_focal_depth(int N, const double* X, const double* Y, const double* u, const double* v,
                      double* focalLength, double* translation, const double* rotation) {
  if (!validPoints(N, kDepthCapacity, X, Y, u, v) || focalLength == nullptr ||
      translation == nullptr || rotation == nullptr)
    return 0;
  const double* r = rotation;
  double A[2 * kDepthCapacity * kDesignStride];
  double b[2 * kDepthCapacity];
  for (int i = 0; i < N; ++i) {
    const double x = r[0] * X[i] + r[1] * Y[i] + translation[0];
    const double y = r[3] * X[i] + r[4] * Y[i] + translation[1];
    const double w = r[6] * X[i] + r[7] * Y[i];
    double* rowU = A + i * kDesignStride;
    double* rowV = A + (N + i) * kDesignStride;
    rowU[0] = x;
    rowU[1] = -u[i];
    b[i] = w * u[i];
    rowV[0] = y;
    rowV[1] = -v[i];
    b[N + i] = w * v[i];
  }
  if (solve_least_squares(2 * N, 2, A, b) == 0) return 0;
  *focalLength = b[0];
  translation[2] = b[1];
  return 1;
}

int calib_depth_fixed_focal(int N, const double* X, const double* Y, const double* u,
                            const double* v, double focalLength, const double* rotation,
                            double* translation) {
  if (!validPoints(N, kDepthCapacity, X, Y, u, v) || rotation == nullptr || translation == nullptr)
    return 0;
  const double* r = rotation;
  const double f = focalLength;
  double A[2 * kDepthCapacity * kDesignStride];
  double b[2 * kDepthCapacity];
  for (int i = 0; i < N; ++i) {
    const double x = r[0] * X[i] + r[1] * Y[i] + translation[0];
    const double y = r[3] * X[i] + r[4] * Y[i] + translation[1];
    const double w = r[6] * X[i] + r[7] * Y[i];
    A[i * kDesignStride] = -u[i];
    b[i] = w * u[i] - f * x;
    A[(N + i) * kDesignStride] = -v[i];
    b[N + i] = w * v[i] - f * y;
  }
  if (solve_least_squares(2 * N, 1, A, b) == 0) return 0;
  translation[2] = b[0];
  return 1;
}

int calibrate_first(int N, const double* X, const double* Y, const double* u, const double* v,
                    double* focalLength, double* translation, double* rotation) {
  if (focalLength == nullptr || translation == nullptr || rotation == nullptr) return 0;
  if (calib_linear_stage(N, X, Y, u, v) == 0) return 0;
  if (calib_translation_xy(N, X, Y, u, v, translation) == 0) return 0;
  calib_rotation(translation, rotation);
  if (calib_focal_depth(N, X, Y, u, v, focalLength, translation, rotation) == 0) return 0;
  if (*focalLength < 0.0) {
    flipDepthSign(rotation);
    calib_focal_depth(N, X, Y, u, v, focalLength, translation, rotation);
  }
  return 1;
}

int calibrate_next(int N, const double* X, const double* Y, const double* u, const double* v,
                   double focalLength, double* translation, double* rotation) {
  if (translation == nullptr || rotation == nullptr) return 0;
  if (calib_linear_stage(N, X, Y, u, v) == 0) return 0;
  if (calib_translation_xy(N, X, Y, u, v, translation) == 0) return 0;
  calib_rotation(translation, rotation);
  double estimated = 0.0;
  if (calib_focal_depth(N, X, Y, u, v, &estimated, translation, rotation) == 0) return 0;
  if (estimated < 0.0) flipDepthSign(rotation);
  return calib_depth_fixed_focal(N, X, Y, u, v, focalLength, rotation, translation);
}
