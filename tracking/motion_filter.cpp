/*
 * Smooths a stream of marker poses by blending each new measurement into a stored one, with a
 * weight that grows with the measured speed. An update turns the rotation matrix into a unit
 * quaternion, estimates velocity from consecutive raw measurements, picks the blend weight from
 * that velocity, and moves the filtered state toward the measurement. Rotation goes through the
 * quaternion logarithm and exponential so that a fraction of a turn can be taken. The caller's
 * filter record carries everything between calls, so samples must arrive in time order.
 */
#include "tracking/motion_filter.h"

#include <cmath>

namespace pose {
namespace {

constexpr double kPi = 3.14159265358979323846;

bool finite(const double* a, int n) {
  for (int i = 0; i < n; ++i) {
    if (!std::isfinite(a[i])) return false;
  }
  return true;
}

// The weight given to a new sample. At 1 Hz and a step of 1/30 s, 2 pi fc dt is 0.209, so alpha is
// 1 / (1 + 4.77) = 0.17; a longer step or a higher cutoff brings it nearer 1.
double alpha(double cutoff, double dt) { return 1.0 / (1.0 + 1.0 / (2.0 * kPi * cutoff * dt)); }

double norm3(const double* a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }

void normalise(double* q) {
  const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  for (int i = 0; i < 4; ++i) q[i] /= n;
}

// The unit quaternion of rotation R (w >= 0), from the largest of the four
// squared components (Shepperd), so no division by a small number.
void quaternionFromMatrix(const double* R, double* q) {
  const double trace = R[0] + R[4] + R[8];
  if (trace > 0) {
    // Here s is four times w, and the off-diagonal differences are 4wx, 4wy and 4wz, so dividing
    // by s leaves the components. The identity has trace 3, s = 4 and w = 1.
    const double s = 2.0 * std::sqrt(1.0 + trace);
    q[0] = 0.25 * s;
    q[1] = (R[7] - R[5]) / s;
    q[2] = (R[2] - R[6]) / s;
    q[3] = (R[3] - R[1]) / s;
  } else if (R[0] > R[4] && R[0] > R[8]) {
    const double s = 2.0 * std::sqrt(1.0 + R[0] - R[4] - R[8]);
    q[0] = (R[7] - R[5]) / s;
    q[1] = 0.25 * s;
    q[2] = (R[1] + R[3]) / s;
    q[3] = (R[2] + R[6]) / s;
  } else if (R[4] > R[8]) {
    const double s = 2.0 * std::sqrt(1.0 + R[4] - R[0] - R[8]);
    q[0] = (R[2] - R[6]) / s;
    q[1] = (R[1] + R[3]) / s;
    q[2] = 0.25 * s;
    q[3] = (R[5] + R[7]) / s;
  } else {
    const double s = 2.0 * std::sqrt(1.0 + R[8] - R[0] - R[4]);
    q[0] = (R[3] - R[1]) / s;
    q[1] = (R[2] + R[6]) / s;
    q[2] = (R[5] + R[7]) / s;
    q[3] = 0.25 * s;
  }
  if (q[0] < 0) {
    for (int i = 0; i < 4; ++i) q[i] = -q[i];
  }
  normalise(q);
}

void matrixFromQuaternion(const double* q, double* R) {
  const double w = q[0], x = q[1], y = q[2], z = q[3];
  R[0] = 1 - 2 * (y * y + z * z);
  R[1] = 2 * (x * y - w * z);
  R[2] = 2 * (x * z + w * y);
  R[3] = 2 * (x * y + w * z);
  R[4] = 1 - 2 * (x * x + z * z);
  R[5] = 2 * (y * z - w * x);
  R[6] = 2 * (x * z - w * y);
  R[7] = 2 * (y * z + w * x);
  R[8] = 1 - 2 * (x * x + y * y);
}

// c = a b (Hamilton product).
void multiply(const double* a, const double* b, double* c) {
  // The results go through locals so that c may be the same array as a or b.
  const double w = a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3];
  const double x = a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2];
  const double y = a[0] * b[2] - a[1] * b[3] + a[2] * b[0] + a[3] * b[1];
  const double z = a[0] * b[3] + a[1] * b[2] - a[2] * b[1] + a[3] * b[0];
  c[0] = w, c[1] = x, c[2] = y, c[3] = z;
}

// The rotation vector (axis times angle, angle in [0, pi]) of unit q: the
// shorter of the two arcs q and -q stand for.
void logarithm(const double* q, double* r) {
  const double sign = q[0] < 0 ? -1.0 : 1.0;
  const double w = sign * q[0];
  const double n = std::sqrt(q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  // angle = 2 atan2(n, w); angle / n tends to 2 / w as n -> 0.
  const double factor = n > 1e-12 ? 2.0 * std::atan2(n, w) / n : 2.0 / w;
  for (int i = 0; i < 3; ++i) r[i] = sign * factor * q[1 + i];
}

void exponential(const double* r, double* q) {
  const double angle = norm3(r);
  const double half = 0.5 * angle;
  const double s = angle > 1e-12 ? std::sin(half) / angle : 0.5;
  q[0] = std::cos(half);
  for (int i = 0; i < 3; ++i) q[1 + i] = s * r[i];
}

// The rotation vector of b a^-1: the turn from a to b in the camera's frame.
void difference(const double* a, const double* b, double* r) {
  // For a unit quaternion the conjugate is the inverse, so both inputs must be normalised.
  const double inverse[4] = {a[0], -a[1], -a[2], -a[3]};
  double d[4];
  multiply(b, inverse, d);
  logarithm(d, r);
}

double cutoffAlpha(const OneEuroParameters& p, double speed, double dt) {
  return alpha(p.minCutoff + p.beta * speed, dt);
}

}  // namespace

void motion_filter_reset(MotionFilter* filter) {
  // Saved first because the assignment below puts the default parameters back.
  const MotionFilterParameters parameters = filter->parameters;
  *filter = MotionFilter();
  filter->parameters = parameters;
}

bool motion_filter_update(MotionFilter* filter, double time, const double* rotation, const double* translation,
                          double* filteredRotation, double* filteredTranslation) {
  if (!finite(rotation, 9) || !finite(translation, 3)) return false;
  MotionFilter& f = *filter;
  double q[4];
  quaternionFromMatrix(rotation, q);
  // Finite matrix entries can still overflow when summed, so the quaternion is checked too, before
  // any state changes.
  if (!finite(q, 4)) return false;
  const double t[3] = {translation[0], translation[1], translation[2]};

  if (!f.started) {
    f.started = true;
    // A non-finite stamp must not be stored: every later difference from it would be non-finite as
    // well.
    f.time = std::isfinite(time) ? time : 0.0;
    for (int i = 0; i < 4; ++i) f.rotation[i] = f.rawRotation[i] = q[i];
    for (int i = 0; i < 3; ++i) {
      f.translation[i] = f.rawTranslation[i] = t[i];
      f.velocity[i] = f.angularVelocity[i] = 0;
    }
  } else {
    double dt = time - f.time;
    if (std::isfinite(dt) && dt > 0) {
      f.step = dt;
      f.time = time;
    } else {
      // The stored clock moves on even without a usable stamp. After stamps 1.0, 1.5 and 1.5 it
      // stands at 2.0, and the next stamp is compared with that.
      dt = f.step;
      f.time += dt;
    }

    // Translation: velocity from the raw difference, then the position.
    const double ad = alpha(f.parameters.translation.derivativeCutoff, dt);
    for (int i = 0; i < 3; ++i) {
      // Measured against the previous raw value, not the filtered one, whose lag would otherwise
      // read as motion.
      const double raw = (t[i] - f.rawTranslation[i]) / dt;
      f.velocity[i] += ad * (raw - f.velocity[i]);
    }
    // Uses the velocity just updated, so a sudden move raises the cutoff in the same sample.
    const double at = cutoffAlpha(f.parameters.translation, norm3(f.velocity), dt);
    for (int i = 0; i < 3; ++i) {
      f.translation[i] += at * (t[i] - f.translation[i]);
      f.rawTranslation[i] = t[i];
    }

    // Rotation: angular velocity from the raw turn, then a slerp by alpha.
    double turn[3];
    difference(f.rawRotation, q, turn);
    const double adr = alpha(f.parameters.rotation.derivativeCutoff, dt);
    for (int i = 0; i < 3; ++i) f.angularVelocity[i] += adr * (turn[i] / dt - f.angularVelocity[i]);
    const double ar = cutoffAlpha(f.parameters.rotation, norm3(f.angularVelocity), dt);
    double toward[3], partial[4], next[4];
    difference(f.rotation, q, toward);
    // Scaling the rotation vector keeps the axis and shortens the angle: 10 degrees away with ar =
    // 0.25 gives a turn of 2.5 degrees.
    for (int i = 0; i < 3; ++i) toward[i] *= ar;
    exponential(toward, partial);
    // The partial turn multiplies from the left because difference() yields b a^-1; the other
    // order would apply it about the wrong axes.
    multiply(partial, f.rotation, next);
    // Removes the rounding error that would otherwise build up in the stored quaternion over many
    // samples.
    normalise(next);
    for (int i = 0; i < 4; ++i) {
      f.rotation[i] = next[i];
      f.rawRotation[i] = q[i];
    }
  }
  matrixFromQuaternion(f.rotation, filteredRotation);
  for (int i = 0; i < 3; ++i) filteredTranslation[i] = f.translation[i];
  return true;
}

}  // namespace pose
