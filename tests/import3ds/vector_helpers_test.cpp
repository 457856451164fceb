/*
 * Checks the vector, matrix and camera helpers against small values worked out by hand. Matrices
 * are flat row-major arrays with the translation in elements 3, 7 and 11. Several cases pass one
 * array as both input and output, which pins down that a helper may overwrite its own operand.
 */
#include "import3ds/vector_helpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Reads as many elements of got as want lists, so got must hold at least that many; any beyond
// them go unchecked.
void expectNear(const float* got, std::initializer_list<float> want, float tol = 1e-6f) {
  int i = 0;
  for (float w : want) {
    EXPECT_NEAR(got[i], w, tol) << "element " << i;
    ++i;
  }
}

TEST(Vec3, SubCrossDot) {
  const float x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
  float out[3];
  expectNear(vec3_cross(out, x, y), {0, 0, 1});
  const float a[3] = {3, -2, 7};
  expectNear(vec3_sub(out, a, a), {0, 0, 0});
  EXPECT_FLOAT_EQ(vec3_dot(a, a), 62.0f);
}

TEST(Vec3, OutputMayAliasAnInput) {
  float a[3] = {1, 2, 3};
  const float b[3] = {4, 5, 6};
  vec3_cross(a, a, b);  // (2*6-3*5, 3*4-1*6, 1*5-2*4)
  expectNear(a, {-3, 6, -3});
  float c[3] = {1, 2, 3};
  // Here the output is the second operand: (4-1, 5-2, 6-3).
  vec3_sub(c, b, c);
  expectNear(c, {3, 3, 3});
}

TEST(Mat4, InvertTranslation) {
  const float m[16] = {1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7, 0, 0, 0, 1};
  float inv[16];
  mat4_invert(m, inv);
  expectNear(inv, {1, 0, 0, -5, 0, 1, 0, -6, 0, 0, 1, -7, 0, 0, 0, 1});
}

TEST(Mat4, InvertTimesMatrixIsIdentityAndInPlaceWorks) {
  const float m[16] = {2, 1, 0, 3, 0, 3, 1, -1, 1, 0, 4, 2, 0, 0, 0, 1};
  float inv[16];
  mat4_invert(m, inv);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      float s = 0;
      // Row r of m times column c of inv, so the product checked is m * inv.
      for (int k = 0; k < 4; ++k) s += m[4 * r + k] * inv[4 * k + c];
      EXPECT_NEAR(s, r == c ? 1.0f : 0.0f, 1e-5f) << r << "," << c;
    }
  float same[16];
  for (int i = 0; i < 16; ++i) same[i] = m[i];
  mat4_invert(same, same);
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(same[i], inv[i]);
}

TEST(Mat4, SingularGivesNonFiniteNotAnError) {
  // Row 1 is twice row 0, so the determinant is 0; one infinite or NaN element is enough to pass.
  const float m[16] = {1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1};
  float inv[16];
  mat4_invert(m, inv);
  bool nonFinite = false;
  for (float v : inv) nonFinite = nonFinite || !std::isfinite(v);
  EXPECT_TRUE(nonFinite);
}

TEST(Mat4, TransformReadsRowMajor) {
  const float m[16] = {1, 0, 0, 5, 0, 2, 0, 6, 0, 0, 3, 7, 0, 0, 0, 1};
  float v[4] = {1, 1, 1, 1};
  float out[4];
  mat4_transform(out, v, m);
  // Column-vector convention: x = 1*1 + 5*1 = 6, y = 2 + 6 = 8, z = 3 + 7 = 10.
  expectNear(out, {6, 8, 10, 1});
  mat4_transform(v, v, m);
  expectNear(v, {6, 8, 10, 1});
}

TEST(Mat3, AxisAngleQuarterTurnAboutZ) {
  const float z[3] = {0, 0, 1};
  float r[9];
  // The angle is in radians, and the first column (0, 1, 0) shows +x turning to +y.
  expectNear(mat3_from_axis_angle(r, z, 1.5707963f), {0, -1, 0, 1, 0, 0, 0, 0, 1});
}

TEST(CameraUp, Table) {
  struct Row {
    const char* name;
    float from[3], to[3], roll, want[3];
  };
  // Roll is in degrees: looking along -z, 90 takes the up vector from +y to +x.
  const Row rows[] = {
      {"looking -z, no roll", {0, 0, 0}, {0, 0, -1}, 0, {0, 1, 0}},
      {"looking -z, roll 90", {0, 0, 0}, {0, 0, -1}, 90, {1, 0, 0}},
      {"looking straight up", {0, 0, 0}, {0, 5, 0}, 0, {0, 0, -1}},
      {"looking down keeps +y", {1, 1, 1}, {1, -4, 1}, 0, {0, 1, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    float out[3];
    camera_up_vector(row.from, row.to, row.roll, out);
    expectNear(out, {row.want[0], row.want[1], row.want[2]}, 1e-5f);
  }
}

}  // namespace
