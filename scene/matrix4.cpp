/*
 * Builds and combines column-major transforms. Each of translate, scale and rotate fills a
 * temporary matrix from the identity and hands it to multiply, which does the arithmetic in one
 * place. The operations return *this, so calls can be chained, and the last one chained is the
 * first to act on a point.
 */
#include "scene/matrix4.h"

#include <cmath>
#include <cstring>

Vec3 normalize(Vec3 v) {
  const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  // A zero vector would otherwise divide by zero. (3, 0, 4) has length 5 and becomes (0.6, 0,
  // 0.8).
  if (len > 1e-7f) {
    v.x /= len;
    v.y /= len;
    v.z /= len;
  }
  return v;
}

Quat quatFromAngleAxis(float angle, float x, float y, float z) {
  const float half = angle * kHalfDegToRad;
  const Vec3 a = normalize({x, y, z});
  const float s = std::sin(half);
  // For 90 degrees about (0, 0, 2) the axis becomes (0, 0, 1) and the result is about (0.707, 0,
  // 0, 0.707).
  return {std::cos(half), a.x * s, a.y * s, a.z * s};
}

float quatAngle(const Quat& q) {
  // acos of a w that rounding pushed past 1 would be NaN.
  const double w = q.w > 1.0f ? 1.0 : (q.w < -1.0f ? -1.0 : double(q.w));
  return float(std::acos(w) * kQuatAngleScale);
}

Matrix4& Matrix4::identity() {
  // The diagonal of a 4 by 4 matrix lies at indices 0, 5, 10 and 15, the multiples of 5.
  for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
  return *this;
}

Matrix4& Matrix4::set(const float* values) {
  std::memmove(m, values, sizeof m);
  return *this;
}

Matrix4& Matrix4::multiply(const float* rhs) {
  float a[16];
  // The loops overwrite m while they still need its old values, so they read from this copy.
  std::memcpy(a, m, sizeof a);
  float b[16];
  std::memcpy(b, rhs, sizeof b);  // rhs may alias this
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      float s = 0.0f;
      for (int i = 0; i < 4; ++i) s += a[4 * i + r] * b[4 * c + i];
      m[4 * c + r] = s;
    }
  }
  return *this;
}

Matrix4& Matrix4::multiply(const Matrix4& rhs) { return multiply(rhs.m); }

Matrix4& Matrix4::translate(float x, float y, float z) {
  Matrix4 t;
  t.identity();
  // Indices 12 to 14 are the top three rows of the last column. After scale(2, 2, 2), translate(1,
  // 0, 0) leaves 2 in m[12].
  t.m[12] = x;
  t.m[13] = y;
  t.m[14] = z;
  return multiply(t);
}

Matrix4& Matrix4::scale(float x, float y, float z) {
  Matrix4 s;
  s.identity();
  s.m[0] = x;
  s.m[5] = y;
  s.m[10] = z;
  return multiply(s);
}

// glRotate's matrix: c*I + (1-c)*a*a^T + s*[a]x for the unit axis a.
Matrix4& Matrix4::rotate(float angle, float x, float y, float z) {
  const Vec3 a = normalize({x, y, z});
  const float rad = angle * kDegToRad;
  const float c = std::cos(rad), s = std::sin(rad), t = 1.0f - c;
  Matrix4 r;
  r.identity();
  r.m[0] = a.x * a.x * t + c;
  r.m[1] = a.y * a.x * t + a.z * s;
  r.m[2] = a.x * a.z * t - a.y * s;
  r.m[4] = a.x * a.y * t - a.z * s;
  r.m[5] = a.y * a.y * t + c;
  r.m[6] = a.y * a.z * t + a.x * s;
  r.m[8] = a.x * a.z * t + a.y * s;
  r.m[9] = a.y * a.z * t - a.x * s;
  r.m[10] = a.z * a.z * t + c;
  return multiply(r);
}

// rotate normalises the axis, so the sine factor in x, y, z drops out. The identity quaternion has
// a zero axis but angle 0, which gives the identity matrix.
Matrix4& Matrix4::rotateQuaternion(const Quat& q) { return rotate(quatAngle(q), q.x, q.y, q.z); }
