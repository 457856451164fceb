/*
 * Checks the Kalman smoothing of marker points and of a camera pose, together with the conversion
 * between rotation matrices and angle triples. A create call seeds the filter from the first frame
 * and leaves the caller's arrays alone. Each accepted update then reads the new measurement from
 * those arrays and overwrites them with the filtered values, so the loops refill them every frame.
 * The state holds the measured quantities first and their rates of change after them, and filters
 * are given back with kalman_release.
 */
#include "tracking/smoothing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tracking/kalman.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Marker corners, centred pixels, as the tracking chain feeds them.
const double kXs[8] = {-120, 130, 125, -118, -80, -10, -12, -82};
const double kYs[8] = {75, 72, -70, -68, 45, 44, -40, -41};

TEST(SmoothPoints, CreateLeavesFirstFramePointsUnfiltered) {
  std::vector<double> xs(kXs, kXs + 8), ys(kYs, kYs + 8);
  KalmanFilter* f = smooth_points_create(8, xs.data(), ys.data(), 0.5f);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(xs, std::vector<double>(kXs, kXs + 8));
  EXPECT_EQ(ys, std::vector<double>(kYs, kYs + 8));
  // Eight points have 16 coordinates, and each coordinate carries a velocity, hence 32 states for
  // 16 measurements.
  ASSERT_EQ(f->stateSize, 32);
  ASSERT_EQ(f->measurementSize, 16);
  // The state is grouped by kind, not by point: x at 0 to 7, y at 8 to 15, x velocities at 16 to
  // 23 and y velocities at 24 to 31. Positions are stored as float, so the expected value is cast
  // before the exact comparison.
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(f->state[i], static_cast<float>(kXs[i]));
    EXPECT_EQ(f->state[8 + i], static_cast<float>(kYs[i]));
    EXPECT_EQ(f->state[16 + i], 0.0f);
  }
  // Spot checks of the model: A couples entry i to its velocity 16 + i, H picks
  // the positions, Q drives the velocities only.
  EXPECT_EQ(f->transition[3 * 32 + 19], 1.0f);
  EXPECT_EQ(f->transition[3 * 32 + 4], 0.0f);
  // The observation matrix has 16 rows but 32 columns, so its row step is 32. Row 15 picks the
  // last y at column 15 and ignores its velocity at column 31.
  EXPECT_EQ(f->observation[15 * 32 + 15], 1.0f);
  EXPECT_EQ(f->observation[15 * 32 + 31], 0.0f);
  EXPECT_EQ(f->processNoise[5 * 32 + 5], 0.0f);
  EXPECT_EQ(f->processNoise[20 * 32 + 20], 1.0f);
  // The diagonal of the 16 x 16 measurement noise is the 0.5 given to the create call.
  EXPECT_EQ(f->measurementNoise[7 * 16 + 7], 0.5f);
  // The start velocity of 0 is only a guess; a variance this large lets the first measurements
  // correct it quickly.
  EXPECT_EQ(f->covariance[31 * 32 + 31], 50000.0f);
  kalman_release(f);
}

TEST(SmoothPoints, StillMarkerConvergesWithZeroVelocity) {
  std::vector<double> xs(kXs, kXs + 8), ys(kYs, kYs + 8);
  KalmanFilter* f = smooth_points_create(8, xs.data(), ys.data(), 0.5f);
  ASSERT_NE(f, nullptr);
  for (int frame = 0; frame < 200; ++frame) {
    // The previous update left filtered values in the arrays. Without this refill the filter would
    // be fed its own output as the next measurement.
    xs.assign(kXs, kXs + 8);
    ys.assign(kYs, kYs + 8);
    EXPECT_EQ(smooth_points_update(8, xs.data(), ys.data(), 0.1f, 1, f), 1) << frame;
  }
  for (int i = 0; i < 8; ++i) {
    EXPECT_NEAR(xs[i], kXs[i], 1e-3);
    EXPECT_NEAR(ys[i], kYs[i], 1e-3);
  }
  for (int i = 16; i < 32; ++i) EXPECT_NEAR(f->state[i], 0.0f, 1e-4f);

  // A jump of 300 pixels is inconsistent with the settled filter; the filtered
  // points are written back all the same and move toward the jump.
  for (int i = 0; i < 8; ++i) {
    xs[i] = kXs[i] + 300.0;
    ys[i] = kYs[i];
  }
  // The 0 reports an inconsistent measurement, but the arrays have still been rewritten. A refused
  // filter also returns 0 and leaves them alone, so the status by itself does not tell whether the
  // points changed.
  EXPECT_EQ(smooth_points_update(8, xs.data(), ys.data(), 0.1f, 1, f), 0);
  EXPECT_GT(xs[0], kXs[0] + 1.0);
  kalman_release(f);
}

// A marker moving at a constant 2 pixels per frame to the right: the filter
// learns the velocity and its positions catch up with the measurements.
TEST(SmoothPoints, ConstantMotionIsTrackedWithItsVelocity) {
  std::vector<double> xs(kXs, kXs + 8), ys(kYs, kYs + 8);
  KalmanFilter* f = smooth_points_create(8, xs.data(), ys.data(), 0.5f);
  ASSERT_NE(f, nullptr);
  // Counting starts at 1 because the create call has already consumed frame 0. The last frame is
  // then 100, which puts the points 2 * 100 = 200 pixels to the right.
  for (int frame = 1; frame <= 100; ++frame) {
    for (int i = 0; i < 8; ++i) xs[i] = kXs[i] + 2.0 * frame, ys[i] = kYs[i];
    smooth_points_update(8, xs.data(), ys.data(), 0.1f, 1, f);
  }
  for (int i = 0; i < 8; ++i) {
    EXPECT_NEAR(xs[i], kXs[i] + 200.0, 1e-2);
    EXPECT_NEAR(ys[i], kYs[i], 1e-2);
    // Velocities are in pixels per frame, since the transition adds the velocity once per update.
    EXPECT_NEAR(f->state[16 + i], 2.0f, 1e-3f) << "x velocity of point " << i;
    EXPECT_NEAR(f->state[24 + i], 0.0f, 1e-3f) << "y velocity of point " << i;
  }
  kalman_release(f);
}

TEST(SmoothPoints, UpdateRefusesAFilterOfAnotherSize) {
  std::vector<double> xs(kXs, kXs + 8), ys(kYs, kYs + 8);
  // Only the first four points are used. This filter has 4 * 4 = 16 states, where an update with
  // eight points needs 32.
  KalmanFilter* f = smooth_points_create(4, xs.data(), ys.data(), 0.5f);
  ASSERT_NE(f, nullptr);
  // A value far from the one the filter was seeded with, so that any write-back would show in the
  // comparison.
  xs[0] = 1000.0;
  EXPECT_EQ(smooth_points_update(8, xs.data(), ys.data(), 0.1f, 1, f), 0);
  EXPECT_EQ(xs[0], 1000.0);
  EXPECT_EQ(smooth_points_update(8, xs.data(), ys.data(), 0.1f, 1, nullptr), 0);
  kalman_release(f);
  EXPECT_EQ(smooth_points_create(0, xs.data(), ys.data(), 0.5f), nullptr);
}

TEST(AnglesFromRotation, Table) {
  struct Case {
    const char* name;
    double R[9];
    double angles[3];
  };
  // Matrices are row by row and the angles are in the order rx, ry, rz. For the turn about z, R10
  // = 1 and R00 = 0, so rz = atan2(1, 0), a quarter turn.
  const Case cases[] = {
      {"identity", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}},
      {"z by +90 degrees", {0, -1, 0, 1, 0, 0, 0, 0, 1}, {0, 0, kPi / 2}},
      {"x by +90 degrees", {1, 0, 0, 0, 0, -1, 0, 1, 0}, {kPi / 2, 0, 0}},
      // ry = +90 degrees: R00 = R10 = 0 so rz = atan2(0, 0) = 0; rx takes the
      // rest. Ry(90) * Rx(30): rows (0, 0.5, 0.866), (0, 0.866, -0.5), (-1, 0, 0).
      {"gimbal lock",
       {0, 0.5, std::sqrt(0.75), 0, std::sqrt(0.75), -0.5, -1, 0, 0},
       {kPi / 6, kPi / 2, 0}},
  };
  for (const Case& c : cases) {
    double angles[3];
    angles_from_rotation(c.R, angles);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(angles[i], c.angles[i], 1e-12) << c.name << " " << i;
  }
}

TEST(RotationFromAngles, RoundTripsThroughAngles) {
  // The middle angle stays within 90 degrees either way. Beyond that the same rotation has another
  // triple, (rx + 180, 180 - ry, rz + 180), and the round trip could not return the one put in.
  // Entries of 180 are strict about sign too: -180 is the same rotation but would fail.
  const double degrees[][3] = {
      {0, 0, 0},     {30, 0, 0},     {0, -45, 0},    {0, 0, 170},     {10, 20, 30},
      {-170, 80, 5}, {180, 10, -90}, {45, -89, 179}, {-60, 60, -120}, {179.9, 0.5, 180},
  };
  for (const auto& d : degrees) {
    const double angles[3] = {d[0] * kPi / 180, d[1] * kPi / 180, d[2] * kPi / 180};
    double R[9], back[3];
    rotation_from_angles(angles, R);
    angles_from_rotation(R, back);
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(back[i], angles[i], 1e-9) << d[0] << "," << d[1] << "," << d[2] << " axis " << i;
  }
}

// The angle triple's convention, against the elementary rotations.
TEST(RotationFromAngles, IsRzTimesRyTimesRx) {
  const double angles[3] = {0.3, -0.2, 1.1};
  double R[9], Rx[9], Ry[9], P[9];
  rotation_from_angles(angles, R);
  mat3_rotation_x(angles[0], Rx);
  mat3_rotation_y(angles[1], Ry);
  mat3_rotation_z(angles[2], P);
  // P starts as Rz and is both input and output, so the test relies on mat3_multiply allowing its
  // result to overlap an operand. After the two products P is Rz * Ry * Rx, which applies the x
  // rotation to a vector first.
  mat3_multiply(P, Ry, P);
  mat3_multiply(P, Rx, P);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(R[i], P[i], 1e-15) << i;
}

TEST(SmoothPose, CreateLeavesFirstPoseUnfilteredAndSetsTheModel) {
  const double angles[3] = {0.4, -0.3, 2.5};
  double R[9];
  rotation_from_angles(angles, R);
  double T[3] = {1.5, -2.0, 80.0};
  const std::vector<double> R0(R, R + 9), T0(T, T + 3);
  KalmanFilter* f = smooth_pose_create(2.0, 2.0, R, T);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::vector<double>(R, R + 9), R0);
  EXPECT_EQ(std::vector<double>(T, T + 3), T0);
  // Three angles and three translations are measured, and each has a rate, giving 12 states for 6
  // measurements.
  ASSERT_EQ(f->stateSize, 12);
  ASSERT_EQ(f->measurementSize, 6);
  for (int i = 0; i < 3; ++i) {
    // The angles are recovered from the matrix and then stored as float, so they need a tolerance;
    // the translation is only converted to float and can be compared exactly.
    EXPECT_NEAR(f->state[i], angles[i], 1e-6);
    EXPECT_EQ(f->state[3 + i], static_cast<float>(T[i]));
  }
  // The first pose is held to be nearly exact (1e-5) while its rates, from index 6 on, are
  // practically unknown (100000).
  EXPECT_EQ(f->covariance[0], 1e-5f);
  EXPECT_EQ(f->covariance[6 * 12 + 6], 100000.0f);
  EXPECT_EQ(f->measurementNoise[0], 2.0f);
  // Row 2 is rz and column 8 is its rate, six places further on.
  EXPECT_EQ(f->transition[2 * 12 + 8], 1.0f);
  kalman_release(f);
}

// A measured rotation equal to the estimate gives d = (0, 0, 0); the pose
// stays where it was, to float precision.
TEST(SmoothPose, UnchangedPoseStaysPut) {
  const double angles[3] = {0.4, -0.3, 2.5};
  double R[9];
  rotation_from_angles(angles, R);
  double T[3] = {1.5, -2.0, 80.0};
  KalmanFilter* f = smooth_pose_create(2.0, 2.0, R, T);
  ASSERT_NE(f, nullptr);
  const std::vector<double> R0(R, R + 9);
  for (int frame = 0; frame < 5; ++frame) {
    // R and T hold the filtered pose after each update, so the raw measurement has to be put back
    // first.
    for (int i = 0; i < 9; ++i) R[i] = R0[i];
    T[0] = 1.5, T[1] = -2.0, T[2] = 80.0;
    EXPECT_EQ(smooth_pose_update(0.05, 0.05, R, T, 1.0, f), 1);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(R[i], R0[i], 1e-6) << frame << " " << i;
    EXPECT_NEAR(T[2], 80.0, 1e-4);
  }
  kalman_release(f);
}

// Across the +-pi wrap of rz the relative formulation keeps the filter from
// averaging +179 and -179 degrees into 0.
TEST(SmoothPose, FollowsAStillPoseAcrossTheAngleWrap) {
  // The two headings are 358 degrees apart as numbers but only 2 degrees apart as rotations, going
  // through 180.
  const double start[3] = {0.1, 0.2, 179.0 * kPi / 180};
  const double target[3] = {0.1, 0.2, -179.0 * kPi / 180};
  double R[9], T[3] = {0, 0, 100};
  rotation_from_angles(start, R);
  KalmanFilter* f = smooth_pose_create(2.0, 2.0, R, T);
  ASSERT_NE(f, nullptr);
  double Rtarget[9];
  rotation_from_angles(target, Rtarget);
  for (int frame = 0; frame < 100; ++frame) {
    for (int i = 0; i < 9; ++i) R[i] = Rtarget[i];
    T[0] = 3, T[1] = 4, T[2] = 90;
    ASSERT_EQ(smooth_pose_update(0.05, 0.05, R, T, 1.0, f), 1);
    double a[3];
    angles_from_rotation(R, a);
    // Either sign is fine on the way across, so only the magnitude is tested. A filter that went
    // the long way round would pass through 0 and fall below 170.
    EXPECT_GT(std::fabs(a[2]), 170.0 * kPi / 180) << "frame " << frame;
  }
  // Matrix entries vary smoothly across the wrap, so they can be compared directly where the
  // angles could jump by a full turn.
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(R[i], Rtarget[i], 1e-4);
  EXPECT_NEAR(T[0], 3.0, 1e-3);
  EXPECT_NEAR(T[2], 90.0, 1e-3);
  kalman_release(f);
}

TEST(SmoothPose, UpdateRefusesAPointFilter) {
  double xs[4] = {0, 1, 2, 3}, ys[4] = {0, 1, 2, 3};
  KalmanFilter* wrong = smooth_points_create(4, xs, ys, 0.5f);
  double R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, T[3] = {0, 0, 1};
  // A four-point filter has 16 states and 8 measurements, against the 12 and 6 of a pose filter.
  EXPECT_EQ(smooth_pose_update(0.05, 0.05, R, T, 1.0, wrong), 0);
  EXPECT_EQ(smooth_pose_update(0.05, 0.05, R, T, 1.0, nullptr), 0);
  kalman_release(wrong);
}

}  // namespace
