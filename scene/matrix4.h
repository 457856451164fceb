// Matrix4, three-float vectors and (w, x, y, z) quaternions for the scene graph.
//
// Matrix4 holds 16 floats in OpenGL's column-major order: element (row r,
// column c) at index 4c + r. Every operation post-multiplies as OpenGL does
// (this = this * M), so a translate after a scale moves by the scaled amount.
// Default construction leaves the elements uninitialised; identity() sets them.
// Angles are degrees. Nothing here allocates or touches OpenGL.
#pragma once

struct Vec3 {
  float x, y, z;
};

struct Quat {
  float w, x, y, z;
};

// Degrees per unit of acos(w): a quaternion holds half its rotation angle.
constexpr double kQuatAngleScale = 114.59165149857508;
// Radians per degree as a single-precision constant (slightly below pi/180).
constexpr float kDegToRad = 0.017453279f;
// Half-angle radians per degree.
constexpr float kHalfDegToRad = 0.00872664f;

// Divides by the length when it exceeds 1e-7; shorter vectors stay unchanged.
Vec3 normalize(Vec3 v);
inline Vec3 operator-(Vec3 v) { return {-v.x, -v.y, -v.z}; }

// Quaternion of a rotation by angle degrees about the (normalised) axis.
Quat quatFromAngleAxis(float angle, float x, float y, float z);
// Angle in degrees = acos(w) * kQuatAngleScale; the axis is (x, y, z) as stored.
float quatAngle(const Quat& q);

struct Matrix4 {
  float m[16];

  Matrix4& identity();
  Matrix4& set(const float* values);
  Matrix4& multiply(const Matrix4& rhs);
  Matrix4& multiply(const float* rhs);
  Matrix4& translate(float x, float y, float z);
  Matrix4& translate(const Vec3& v) { return translate(v.x, v.y, v.z); }
  Matrix4& scale(float x, float y, float z);
  Matrix4& scale(const Vec3& v) { return scale(v.x, v.y, v.z); }
  // The rotation glRotate defines for the angle and the axis after normalize.
  Matrix4& rotate(float angle, float x, float y, float z);
  Matrix4& rotateQuaternion(const Quat& q);

  float at(int row, int col) const { return m[4 * col + row]; }
  const float* data() const { return m; }
};
