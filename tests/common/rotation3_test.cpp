/*
 * Checks the 3x3 matrix helpers against hand-worked results, with matrices held as nine doubles in
 * row order. Products and transposes are compared exactly, since small integers stay exact in
 * doubles. Rotations are built from an angle, then applied to axes or turned back into an angle
 * and a vector, within tolerances.
 */
#include "common/rotation3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double kPi = 3.14159265358979323846;

TEST(Mat3, MultiplyAndTransposeMayWriteOverAnInput) {
  double M[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  mat3_transpose(M, M);
  EXPECT_EQ(M[1], 4.0);
  EXPECT_EQ(M[3], 2.0);
  const double B[9] = {0, 1, 0, 1, 0, 0, 0, 0, 1};  // exchanges columns 0 and 1
  // The output is the left operand: storing the first result, 4, straight into M[0] would make the
  // next entry 4 instead of 1.
  mat3_multiply(M, B, M);
  const double expected[9] = {4, 1, 7, 5, 2, 8, 6, 3, 9};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(M[i], expected[i]) << i;

  // A^T B written over B: rows of the original A = {1..9} against the same exchange.
  const double A[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  double C[9] = {0, 1, 0, 1, 0, 0, 0, 0, 1};
  mat3_transpose_multiply(A, C, C);
  const double expectedTransposed[9] = {4, 1, 7, 5, 2, 8, 6, 3, 9};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(C[i], expectedTransposed[i]) << i;
}

// Each elementary rotation by +90 degrees takes one axis to the next, right-handed.
TEST(Mat3, ElementaryRotationsTurnEachAxisIntoTheNext) {
  struct Row {
    const char* name;
    void (*rotation)(double, double*);
    double from[3], to[3];
  };
  const Row rows[] = {
      {"x takes y to z", mat3_rotation_x, {0, 1, 0}, {0, 0, 1}},
      {"y takes z to x", mat3_rotation_y, {0, 0, 1}, {1, 0, 0}},
      {"z takes x to y", mat3_rotation_z, {1, 0, 0}, {0, 1, 0}},
  };
  for (const Row& r : rows) {
    double R[9];
    r.rotation(kPi / 2, R);
    for (int i = 0; i < 3; ++i) {
      const double v = R[3 * i] * r.from[0] + R[3 * i + 1] * r.from[1] + R[3 * i + 2] * r.from[2];
      // kPi / 2 is rounded, so its cosine is about 6e-17, not 0.
      EXPECT_NEAR(v, r.to[i], 1e-15) << r.name << " " << i;
    }
  }
}

TEST(Mat3, RotationAngleAndVector) {
  struct Row {
    const char* name;
    double axis[3];
    double angle;
  };
  const Row rows[] = {
      {"none", {0, 0, 1}, 0.0},
      {"small about z", {0, 0, 1}, 1e-7},
      {"0.1 about z", {0, 0, 1}, 0.1},
      {"2.5 about -y", {0, -1, 0}, 2.5},
  };
  for (const Row& r : rows) {
    double R[9];
    if (r.axis[2] != 0) {
      mat3_rotation_z(r.angle * r.axis[2], R);
    } else {
      // The axis sign goes into the angle: -y by 2.5 is built as y by -2.5, yet the angle read
      // back must be +2.5.
      mat3_rotation_y(r.angle * r.axis[1], R);
    }
    EXPECT_NEAR(mat3_rotation_angle(R), r.angle, 1e-7) << r.name;
    double omega[3];
    mat3_rotation_vector(R, omega);
    // For the 1e-7 row this tighter bound rejects a zero result, which the angle's tolerance would
    // admit.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(omega[i], r.axis[i] * r.angle, 1e-9) << r.name << " " << i;
  }
  // Rounding can put the trace just above 3: still angle 0, not NaN.
  const double overshoot[9] = {1 + 1e-15, 0, 0, 0, 1 + 1e-15, 0, 0, 0, 1 + 1e-15};
  EXPECT_EQ(mat3_rotation_angle(overshoot), 0.0);
  const double nan[9] = {std::numeric_limits<double>::quiet_NaN(), 0, 0, 0, 1, 0, 0, 0, 1};
  // Limiting the cosine's range must not turn NaN into a valid angle; isnan is needed because NaN
  // equals nothing.
  EXPECT_TRUE(std::isnan(mat3_rotation_angle(nan)));
}

}  // namespace
