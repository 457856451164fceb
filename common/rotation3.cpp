/*
 * Builds and combines 3 x 3 rotations and reads the angle and axis back from them. The transpose
 * and both products fill a local array before writing the result, which is what lets the output be
 * one of the inputs. mat3_rotation_vector takes its angle from mat3_rotation_angle.
 */
#include "common/rotation3.h"

#include <algorithm>
#include <cmath>

void mat3_transpose(const double* src, double* dst) {
  double t[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t[j * 3 + i] = src[i * 3 + j];
  for (int i = 0; i < 9; ++i) dst[i] = t[i];
}

void mat3_multiply(const double* A, const double* B, double* C) {
  double t[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t[i * 3 + j] = A[i * 3] * B[j] + A[i * 3 + 1] * B[3 + j] + A[i * 3 + 2] * B[6 + j];
  for (int i = 0; i < 9; ++i) C[i] = t[i];
}

void mat3_transpose_multiply(const double* A, const double* B, double* C) {
  double t[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t[i * 3 + j] = A[i] * B[j] + A[3 + i] * B[3 + j] + A[6 + i] * B[6 + j];
  for (int i = 0; i < 9; ++i) C[i] = t[i];
}

void mat3_rotation_x(double angle, double* R) {
  const double c = std::cos(angle), s = std::sin(angle);
  const double m[9] = {1, 0, 0, 0, c, -s, 0, s, c};
  for (int i = 0; i < 9; ++i) R[i] = m[i];
}

void mat3_rotation_y(double angle, double* R) {
  const double c = std::cos(angle), s = std::sin(angle);
  const double m[9] = {c, 0, s, 0, 1, 0, -s, 0, c};
  for (int i = 0; i < 9; ++i) R[i] = m[i];
}

void mat3_rotation_z(double angle, double* R) {
  const double c = std::cos(angle), s = std::sin(angle);
  const double m[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) R[i] = m[i];
}

double mat3_rotation_angle(const double* R) {
  const double c = (R[0] + R[4] + R[8] - 1.0) / 2.0;
  if (std::isnan(c)) return c;
  // Rounding can leave c just above 1 for a near-identity matrix, where acos would return NaN; the
  // clamp gives angle 0 instead.
  return std::acos(std::clamp(c, -1.0, 1.0));
}

void mat3_rotation_vector(const double* R, double* omega) {
  const double angle = mat3_rotation_angle(R);
  const double s = std::sin(angle);
  // Avoids dividing by a vanishing sine; 0.5 is the limit of angle / (2 sin) at angle 0. For a
  // quarter turn about z, k = 1.571 / 2 and R[3] - R[1] = 2, so omega[2] = 1.571.
  const double k = s > 1e-9 ? angle / (2.0 * s) : 0.5;
  omega[0] = k * (R[7] - R[5]);
  omega[1] = k * (R[2] - R[6]);
  omega[2] = k * (R[3] - R[1]);
}
