#include "tools/pose_error.h"

#include <cmath>

#include "common/rotation3.h"

namespace evaluation {
namespace {

constexpr double kPi = 3.14159265358979323846;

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
  mat3_transpose_multiply(estimated, truth, D);
  return mat3_rotation_angle(D) * 180.0 / kPi;
}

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
  mat3_transpose_multiply(reference, rotation, D);
  mat3_rotation_vector(D, omega);
}

}  // namespace evaluation
