/*
 * Measures how far an estimated camera is from the true one, both parameter by parameter and as a
 * distance on the image. The parameter errors compare rotation, translation and focal length
 * separately. overlayErrorPixels instead projects the same points through both cameras, using
 * truthCamera and truthLens to bring the ground truth into the types that the projection works
 * with.
 */
#include "tools/pose_error.h"

#include <algorithm>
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
  // The product is the identity when both rotations agree, which gives an angle of 0.
  double D[9];
  mat3_transpose_multiply(estimated, truth, D);
  return mat3_rotation_angle(D) * 180.0 / kPi;
}

double translationErrorPercent(const double* estimated, const double* truth) {
  const double dx = estimated[0] - truth[0], dy = estimated[1] - truth[1], dz = estimated[2] - truth[2];
  // The error is relative to the true distance, which must not be zero: a truth of (0, 0, 100) and
  // an estimate of (3, 4, 100) give 5 percent.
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

Lens truthLens(const capture::GroundTruth& truth) {
  Lens lens;
  lens.fx = truth.f;
  lens.fy = truth.fy;
  lens.cx = truth.cx;
  lens.cy = truth.cy;
  for (int i = 0; i < 5; ++i) lens.k[i] = truth.k[i];
  lens.coefficients = 5;
  return lens;
}

namespace {

// The camera point of model point p (the calibration's axes); false behind.
bool cameraPoint(const CameraModel& c, const double p[3], double* x, double* y, double* w) {
  const double* R = c.rotation;
  *x = R[0] * p[0] + R[1] * p[1] + R[2] * p[2] + c.translation[0];
  *y = R[3] * p[0] + R[4] * p[1] + R[5] * p[2] + c.translation[1];
  *w = R[6] * p[0] + R[7] * p[1] + R[8] * p[2] + c.translation[2];
  // A w that is not a number fails the comparison as well, so callers can divide by w after a true
  // result.
  return *w > 0 && std::isfinite(*x) && std::isfinite(*y);
}

}  // namespace

double overlayErrorPixels(const CameraModel& estimated, const capture::GroundTruth& truth, const Lens* lens,
                          int width, int height) {
  const CameraModel t = truthCamera(truth);
  const double* R = t.rotation;
  const double* T = t.translation;
  // The camera's centre is -R^T T; its z in marker coordinates gives the side.
  const double side = -(R[2] * T[0] + R[5] * T[1] + R[8] * T[2]) >= 0 ? 1.0 : -1.0;
  // The probes lie 10 units off the marker plane on the camera's side. With R the identity and T =
  // (0, 0, 100) the camera's centre is at z = -100, so h is -10.
  const double h = 10.0 * side;
  const double probes[3][3] = {{0, 0, h}, {-12.5, 7.5, h}, {12.5, -7.5, h}};
  const Lens truthL = truthLens(truth);
  double worst = 0;
  for (const auto& p : probes) {
    double x, y, w;
    if (!cameraPoint(t, p, &x, &y, &w)) continue;
    double xd, yd, us, vs;
    if (!lens_distort(truthL, x / w, y / w, &xd, &yd)) continue;
    lens_normalised_to_pixel(truthL, xd, yd, &us, &vs);
    // With a lens, the true pixel is undistorted in place, because the estimate below is projected
    // without distortion.
    if (lens != nullptr && !lens_undistort_pixel(*lens, us, vs, &us, &vs)) continue;
    // The true camera sees this point but the estimate puts it behind itself, so no finite
    // distance would be fair.
    if (!cameraPoint(estimated, p, &x, &y, &w)) return INFINITY;
    double ue, ve;
    if (lens != nullptr) {
      ue = lens->cx + estimated.focalLength * x / w;
      ve = lens->cy + lens->fy * y / w;
    } else {
      ue = width / 2 + estimated.focalLength * x / w;
      ve = height / 2 + estimated.focalLength * y / w;
    }
    worst = std::max(worst, std::hypot(ue - us, ve - vs));
  }
  return worst;
}

}  // namespace evaluation
