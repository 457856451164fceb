/*
 * Tests the Kalman filter on cases small enough to work out by hand. A filter is created with its
 * sizes, given its model matrices, then run through kalman_predict followed by kalman_correct,
 * which relies on the predicted state and covariance. makeFilter() does the attaching for the
 * numeric tests, while the creation test uses a filter with nothing attached.
 */
#include "tracking/kalman.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

#include "tracking/matrix.h"

namespace {

// Values go in row by row: {1, 1, 0, 1} as a 2 x 2 matrix is [[1, 1], [0, 1]]. The list must not
// be longer than rows * cols.
float* filled(int rows, int cols, std::initializer_list<float> values) {
  float* p = mat_alloc(rows, cols);
  int i = 0;
  for (float v : values) p[i++] = v;
  return p;
}

// Braces fill the members in this order, so swapping two of them changes the meaning of the tests
// without a compile error. The lists only refer to their values; makeFilter copies them while the
// call lasts.
struct Attached {
  std::initializer_list<float> x, A, H, R, Q, P;
};

KalmanFilter* makeFilter(int n, int m, const Attached& a) {
  KalmanFilter* f = kalman_create(n, m);
  if (f == nullptr) return nullptr;
  f->state = filled(n, 1, a.x);
  f->transition = filled(n, n, a.A);
  f->observation = filled(m, n, a.H);
  f->measurementNoise = filled(m, m, a.R);
  f->processNoise = filled(n, n, a.Q);
  f->covariance = filled(n, n, a.P);
  return f;
}

TEST(KalmanCreate, SizesAndRefusals) {
  KalmanFilter* f = kalman_create(32, 16);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->stateSize, 32);
  EXPECT_EQ(f->measurementSize, 16);
  // Creation provides the working matrices such as the gain but leaves the model ones null for the
  // caller to attach.
  EXPECT_EQ(f->state, nullptr);
  EXPECT_NE(f->gain, nullptr);
  kalman_predict(f);  // nothing attached yet: must not touch anything
  kalman_release(f);

  EXPECT_EQ(kalman_create(2, 3), nullptr) << "a measurement longer than the state does not fit";
  EXPECT_EQ(kalman_create(0, 0), nullptr);
  EXPECT_EQ(kalman_create(3, 0), nullptr);
  kalman_release(nullptr);
}

// Worked through: P- = 1, S = 1 + 1 = 2, K = 1 / 2, state 0 + 0.5 * 2 = 1, covariance (1 - 0.5) *
// 1 = 0.5 and distance 2 * 2 / 2 = 2. Floats hold these numbers exactly, so plain equality is
// right.
TEST(KalmanFilter, ScalarPredictAndCorrect) {
  KalmanFilter* f = makeFilter(1, 1, {{0}, {1}, {1}, {1}, {0}, {1}});
  ASSERT_NE(f, nullptr);
  kalman_predict(f);
  EXPECT_EQ(f->predictedCovariance[0], 1.0f);
  const float z = 2.0f;
  kalman_correct(f, &z);
  EXPECT_EQ(f->innovationInverse[0], 0.5f) << "S = 2";
  EXPECT_EQ(f->gain[0], 0.5f);
  EXPECT_EQ(f->state[0], 1.0f);
  EXPECT_EQ(f->covariance[0], 0.5f);
  EXPECT_EQ(f->innovationDistance, 2.0f);
  kalman_release(f);
}

// Constant velocity with a position-only measurement (m < n), against the
// textbook update worked out by hand:
//   P- = [[20, 10], [10, 11]], S = 21, K = (20, 10)/21, y = 1.
TEST(KalmanFilter, ConstantVelocityWithShorterMeasurement) {
  KalmanFilter* f =
      makeFilter(2, 1, {{1, 2}, {1, 1, 0, 1}, {1, 0}, {1}, {0, 0, 0, 1}, {10, 0, 0, 10}});
  ASSERT_NE(f, nullptr);
  kalman_predict(f);
  EXPECT_EQ(f->predictedState[0], 3.0f);
  EXPECT_EQ(f->predictedState[1], 2.0f);
  const float expectedPminus[] = {20, 10, 10, 11};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(f->predictedCovariance[i], expectedPminus[i]);

  const float z = 4.0f;
  kalman_correct(f, &z);
  const double tol = 1e-5;
  EXPECT_NEAR(f->state[0], 3.0 + 20.0 / 21.0, tol);
  EXPECT_NEAR(f->state[1], 2.0 + 10.0 / 21.0, tol);
  EXPECT_NEAR(f->innovationDistance, 1.0 / 21.0, tol);
  EXPECT_NEAR(f->covariance[0], 20.0 / 21.0, tol);
  EXPECT_NEAR(f->covariance[1], 10.0 / 21.0, tol);
  EXPECT_NEAR(f->covariance[2], 10.0 / 21.0, tol);
  EXPECT_NEAR(f->covariance[3], 11.0 - 100.0 / 21.0, tol);
  kalman_release(f);
}

// With H = 0 and R = 0 the innovation covariance is singular: the old code
// went on with a partial inverse. The correction is skipped instead.
TEST(KalmanFilter, SingularInnovationKeepsThePrediction) {
  // Prediction gives state 2 * 3 = 6 and covariance 2 * 1 * 2 + 1 = 5, which must both survive the
  // correction. The infinite distance tells the caller that the measurement was not used.
  KalmanFilter* f = makeFilter(1, 1, {{3}, {2}, {0}, {0}, {1}, {1}});
  ASSERT_NE(f, nullptr);
  kalman_predict(f);
  const float z = 100.0f;
  kalman_correct(f, &z);
  EXPECT_EQ(f->state[0], 6.0f);
  EXPECT_EQ(f->covariance[0], 5.0f);
  EXPECT_TRUE(std::isinf(f->innovationDistance));
  kalman_release(f);
}

}  // namespace
