/*
 * Measures how far an estimated camera lies from a known one. Rotations are compared through the
 * product of one matrix's transpose with the other, which is the identity when they agree;
 * translation and focal length are compared relative to the true value.
 */
#include "app/pose_error.h"

#include <algorithm>
#include <cmath>

namespace viewer {
namespace {

constexpr double kPi = 3.14159265358979323846;

// C = A^T B for row-major 3 x 3 matrices.
void transposeTimes(const double* A, const double* B, double* C) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) C[3 * i + j] = A[i] * B[j] + A[3 + i] * B[3 + j] + A[6 + i] * B[6 + j];
}

}  // namespace

CameraModel truthCamera(const capture::GroundTruth& truth) {
  CameraModel c{};
  c.focalLength = truth.f;
  for (int i = 0; i < 3; ++i) c.translation[i] = truth.t[i];
  for (int i = 0; i < 9; ++i) c.rotation[i] = truth.r[i];
  return c;
}

double rotationErrorDegrees(const double* estimated, const double* truth) {
  double D[9];
  transposeTimes(estimated, truth, D);
  // trace = 1 + 2 cos(angle); rounding can take it just outside [-1, 3].
  const double c = (D[0] + D[4] + D[8] - 1.0) / 2.0;
  // NaN is returned before std::clamp(), whose ordering comparisons do not suit it. A quarter turn
  // has trace 1, so c is 0 and the result 90 degrees.
  if (std::isnan(c)) return c;
  return std::acos(std::clamp(c, -1.0, 1.0)) * 180.0 / kPi;
}

// With truth (0, 0, 500) and estimate (3, 4, 500) the result is 1 percent. The true vector must
// not be zero.
double translationErrorPercent(const double* estimated, const double* truth) {
  const double dx = estimated[0] - truth[0], dy = estimated[1] - truth[1], dz = estimated[2] - truth[2];
  const double norm = std::sqrt(truth[0] * truth[0] + truth[1] * truth[1] + truth[2] * truth[2]);
  return 100.0 * std::sqrt(dx * dx + dy * dy + dz * dz) / norm;
}

double focalErrorPercent(double estimated, double truth) {
  return 100.0 * std::fabs(estimated - truth) / truth;
}

void relativeRotationVector(const double* reference, const double* rotation, double* omega) {
  double D[9];
  transposeTimes(reference, rotation, D);
  const double c = std::clamp((D[0] + D[4] + D[8] - 1.0) / 2.0, -1.0, 1.0);
  const double angle = std::acos(c);
  // The skew part of D is sin(angle) [axis]x; near 0 the ratio tends to 1/2.
  const double s = std::sin(angle);
  // A quarter turn about z has D[3] - D[1] = 2 and k = 0.785, giving omega[2] = 1.571 radians.
  const double k = s > 1e-9 ? angle / (2.0 * s) : 0.5;
  omega[0] = k * (D[7] - D[5]);
  omega[1] = k * (D[2] - D[6]);
  omega[2] = k * (D[3] - D[1]);
}

}  // namespace viewer
