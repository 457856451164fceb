/*
 * Measures how far an estimated camera, or a track of per-frame values, lies from a known truth,
 * and gives plain numbers for it. The single-pose errors compare two rotations, translations or
 * focal lengths directly. The overlay error goes through pixels instead: overlayProbes sends model
 * points through both the true and the estimated camera, and overlayErrorPixels reduces the pairs
 * to the worst distance. The track measures work on whole sequences, and sinusoidLag rests on two
 * calls of fitSinusoid. The functions share no state, and results that cannot be formed mostly
 * come back as NAN, INFINITY or -1, so callers have to test for these.
 */
#include "tools/pose_error.h"

#include <algorithm>
#include <cmath>

#include "common/rotation3.h"

namespace evaluation {
namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

// Carries only the pinhole part with the single focal length truth.f; the separate fy, the centre
// and the distortion go through truthLens.
CameraModel truthCamera(const capture::GroundTruth& truth) {
  CameraModel c{};
  c.focalLength = truth.f;
  for (int i = 0; i < 3; ++i) c.translation[i] = truth.t[i];
  for (int i = 0; i < 9; ++i) c.rotation[i] = truth.r[i];
  return c;
}

double rotationErrorDegrees(const double* estimated, const double* truth) {
  double D[9];
  // Equal rotations make D the identity, so the angle left in D is exactly the disagreement
  // between the two.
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
  // A NaN in w fails the comparison too, so a non-finite pose counts as behind the camera.
  return *w > 0 && std::isfinite(*x) && std::isfinite(*y);
}

}  // namespace

OverlayProbes overlayProbes(const CameraModel& estimated, const capture::GroundTruth& truth, const Lens* lens,
                            int width, int height) {
  OverlayProbes out;
  const CameraModel t = truthCamera(truth);
  const double* R = t.rotation;
  const double* T = t.translation;
  // The camera's centre is -R^T T; its z in marker coordinates gives the side.
  const double side = -(R[2] * T[0] + R[5] * T[1] + R[8] * T[2]) >= 0 ? 1.0 : -1.0;
  // The sign puts the probes between the marker plane and the camera. With R the identity and T =
  // (0, 0, 500) the camera's centre is at z = -500, so h = -10 and the middle probe has depth w =
  // 490.
  const double h = 10.0 * side;
  const double probes[3][3] = {{0, 0, h}, {-12.5, 7.5, h}, {12.5, -7.5, h}};
  const Lens truthL = truthLens(truth);
  for (int k = 0; k < 3; ++k) {
    const double* p = probes[k];
    double x, y, w;
    // Leaving the loop body here keeps valid[k] false, so a probe the true camera cannot show is
    // not held against the estimate.
    if (!cameraPoint(t, p, &x, &y, &w)) continue;
    double xd, yd, us, vs;
    if (!lens_distort(truthL, x / w, y / w, &xd, &yd)) continue;
    lens_normalised_to_pixel(truthL, xd, yd, &us, &vs);
    if (lens != nullptr && !lens_undistort_pixel(*lens, us, vs, &us, &vs)) continue;
    out.valid[k] = true;
    out.shown[k][0] = us;
    out.shown[k][1] = vs;
    // valid[k] and the shown place are already set and stay; only the drawn place is lost, and the
    // remaining probes are still worked out.
    if (!cameraPoint(estimated, p, &x, &y, &w)) {
      out.behind = true;
      out.drawn[k][0] = out.drawn[k][1] = NAN;
      continue;
    }
    double ue, ve;
    if (lens != nullptr) {
      ue = lens->cx + estimated.focalLength * x / w;
      ve = lens->cy + lens->fy * y / w;
    } else {
      // Integer division: a width of 641 gives a centre column of 320, not 320.5.
      ue = width / 2 + estimated.focalLength * x / w;
      ve = height / 2 + estimated.focalLength * y / w;
    }
    out.drawn[k][0] = ue;
    out.drawn[k][1] = ve;
  }
  return out;
}

double overlayErrorPixels(const CameraModel& estimated, const capture::GroundTruth& truth, const Lens* lens,
                          int width, int height) {
  const OverlayProbes probes = overlayProbes(estimated, truth, lens, width, height);
  // Must come before the loop: a probe behind the camera has NAN as its drawn place, and
  // std::max(worst, NAN) keeps worst, which would hide it.
  if (probes.behind) return INFINITY;
  double worst = 0;
  for (int k = 0; k < 3; ++k) {
    if (!probes.valid[k]) continue;
    const double* d = probes.drawn[k];
    const double* s = probes.shown[k];
    worst = std::max(worst, std::hypot(d[0] - s[0], d[1] - s[1]));
  }
  return worst;
}

// Takes a copy, so sorting leaves the caller's order alone. The values must be free of NaN, which
// std::sort cannot order.
double quantile(std::vector<double> v, double q) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  // Ranks count from 1: five values at q = 0.5 give ceil(2.5) = 3, hence index 2, the median. At q
  // = 0 the rank is 0 and the smallest value is taken.
  const std::size_t rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(v.size())));
  return v[std::min(v.size() - 1, rank == 0 ? 0 : rank - 1)];
}

double overshootPixels(const double from[2], const double to[2], const std::vector<std::array<double, 2>>& drawn) {
  const double dx = to[0] - from[0], dy = to[1] - from[1];
  const double length = std::hypot(dx, dy);
  if (!(length > 0) || drawn.empty()) return NAN;
  double most = 0;
  for (const auto& d : drawn) {
    // Projection on the motion, so sideways error does not count: from (0, 0) to (10, 0), a point
    // drawn at (12, 5) is 2 past.
    const double along = ((d[0] - to[0]) * dx + (d[1] - to[1]) * dy) / length;
    if (along > most) most = along;
  }
  return most;
}

long settleFrames(const std::vector<double>& errors, double limit) {
  long n = static_cast<long>(errors.size());
  while (n > 0 && errors[static_cast<std::size_t>(n - 1)] < limit) --n;
  // The scan runs back from the end and stops at the last frame not below the limit. Errors 5, 1,
  // 3, 0.5, 0.4 with limit 2 give 3; if nothing was stripped, the last frame itself is too large.
  if (errors.empty() || n == static_cast<long>(errors.size())) return -1;
  return n;
}

double shiftLagFrames(const std::vector<double>& truth, const std::vector<double>& tracked, long from, long to,
                      double maxLag) {
  const long last = static_cast<long>(truth.size()) - 1;
  const auto truthAt = [&](double x, double* v) {
    if (x < 0 || x > static_cast<double>(last)) return false;
    // At x = last the index is held one lower and f becomes 1, so i + 1 stays inside the track.
    const long i = std::min(static_cast<long>(std::floor(x)), std::max(0L, last - 1));
    const double f = x - static_cast<double>(i);
    const double a = truth[static_cast<std::size_t>(i)];
    // On a whole frame (f == 0) a is used alone, because a NaN neighbour times 0 would still be
    // NaN and lose a good frame.
    const double b = last > 0 ? truth[static_cast<std::size_t>(i + 1)] : a;
    *v = f == 0 ? a : a + (b - a) * f;
    return std::isfinite(*v);
  };
  const long steps = static_cast<long>(std::lround(maxLag * 100));
  double best = NAN, bestCost = INFINITY;
  std::vector<double> diff;
  // Counting in whole hundredths keeps rounding from building up and makes the zero shift exact;
  // maxLag = 2.5 tries 501 shifts.
  for (long s = -steps; s <= steps; ++s) {
    const double tau = static_cast<double>(s) / 100;
    diff.clear();
    for (long k = std::max(0L, from); k < to && k < static_cast<long>(tracked.size()); ++k) {
      double t;
      if (!std::isfinite(tracked[static_cast<std::size_t>(k)]) || !truthAt(static_cast<double>(k) - tau, &t)) continue;
      diff.push_back(tracked[static_cast<std::size_t>(k)] - t);
    }
    // The cost is a mean, so a shift with only a few overlapping frames could otherwise win by
    // chance. A window of 20 frames needs at least 10.
    if (diff.empty() || 2 * static_cast<long>(diff.size()) < to - from) continue;
    double mean = 0;
    for (double d : diff) mean += d;
    mean /= static_cast<double>(diff.size());
    // For a fixed shift the best offset is the mean difference, so the remaining cost is the
    // variance and no search over the offset is needed.
    double cost = 0;
    for (double d : diff) cost += (d - mean) * (d - mean);
    cost /= static_cast<double>(diff.size());
    // Strictly less, so among equal costs the most negative shift is kept.
    if (cost < bestCost) {
      bestCost = cost;
      best = tau;
    }
  }
  return best;
}

Sinusoid fitSinusoid(const std::vector<double>& track, double periodFrames) {
  // Normal equations of the three unknowns (a, b, c) over the basis
  // (sin, cos, 1), solved by Cramer's rule.
  double M[3][3] = {}, r[3] = {};
  long n = 0;
  for (std::size_t k = 0; k < track.size(); ++k) {
    if (!std::isfinite(track[k])) continue;
    // Uses the frame index, not the count of used frames, so gaps do not shift the phase.
    const double angle = 2 * kPi * static_cast<double>(k) / periodFrames;
    const double basis[3] = {std::sin(angle), std::cos(angle), 1.0};
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) M[i][j] += basis[i] * basis[j];
      r[i] += basis[i] * track[k];
    }
    ++n;
  }
  Sinusoid fit;
  if (n < 3) return fit;
  const auto det3 = [](const double A[3][3]) {
    return A[0][0] * (A[1][1] * A[2][2] - A[1][2] * A[2][1]) - A[0][1] * (A[1][0] * A[2][2] - A[1][2] * A[2][0]) +
           A[0][2] * (A[1][0] * A[2][1] - A[1][1] * A[2][0]);
  };
  const double d = det3(M);
  // Rejects frames that cannot separate the three unknowns, such as a period of 2, where the sine
  // is practically 0 on every frame; a NaN determinant is caught as well.
  if (!(std::fabs(d) > 1e-12)) return fit;
  double x[2];
  // Only a and b are solved; the constant takes part in the fit but is not returned.
  for (int u = 0; u < 2; ++u) {
    double A[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) A[i][j] = j == u ? r[i] : M[i][j];
    x[u] = det3(A) / d;
  }
  // a sin + b cos = A sin(angle + phase) with A cos(phase) = a, A sin(phase) = b.
  fit.amplitude = std::hypot(x[0], x[1]);
  fit.phase = std::atan2(x[1], x[0]);
  return fit;
}

void sinusoidLag(const std::vector<double>& truth, const std::vector<double>& tracked, double periodFrames,
                 double* lagFrames, double* gain) {
  const Sinusoid a = fitSinusoid(truth, periodFrames), b = fitSinusoid(tracked, periodFrames);
  // tracked(k) ~ truth(k - lag): phase_b = phase_a - 2 pi lag / P.
  double turn = (a.phase - b.phase) / (2 * kPi);
  // A turn of 0.75 becomes -0.25, which at a period of 20 frames is a lead of 5; both 0.5 and -0.5
  // end as 0.5.
  turn -= std::ceil(turn - 0.5);  // into (-1/2, 1/2]
  *lagFrames = turn * periodFrames;
  *gain = b.amplitude / a.amplitude;
}

RotationSteps rotationSteps(const std::vector<std::array<double, 9>>& rotations, double limitDegrees) {
  RotationSteps out;
  for (std::size_t k = 1; k < rotations.size(); ++k) {
    if (std::isnan(rotations[k - 1][0]) || std::isnan(rotations[k][0])) continue;
    const double step = rotationErrorDegrees(rotations[k - 1].data(), rotations[k].data());
    ++out.steps;
    // Written as a negation so that the first step replaces the initial NAN, which a plain step >
    // largest never would.
    if (!(step <= out.largest)) out.largest = step;
    if (step > limitDegrees) ++out.over;
  }
  return out;
}

}  // namespace evaluation
