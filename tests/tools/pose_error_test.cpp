// The measures of a camera and of a track against the synthetic camera's
// truth (tools/pose_error.h), on literal cameras and tracks: a step, a ramp,
// a sinusoid, a rotation sequence.
#include "tools/pose_error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "common/rotation3.h"
#include "platform/synthetic_camera.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The truth of a still camera square on to the sheet, 70 units away. A failed parse is reported
// with EXPECT because ASSERT returns without a value, which does not compile in a function that
// has to return one.
capture::GroundTruth frontalTruth() {
  capture::SyntheticOptions o;
  std::string error;
  EXPECT_TRUE(capture::parseSyntheticOptions("motion=static,distance=70,tilt=0", &o, &error)) << error;
  capture::GroundTruth t;
  capture::SyntheticCamera(o).groundTruth(0, &t);
  return t;
}

TEST(OverlayProbes, ShiftedCameraDrawsEveryProbeByTheShiftOverItsDepth) {
  // Seen square on from 70 units, the probes 10 units above the sheet are
  // 60 units deep: one unit of camera x moves them 700 / 60 pixels.
  const capture::GroundTruth truth = frontalTruth();
  CameraModel same = evaluation::truthCamera(truth);
  const evaluation::OverlayProbes exact = evaluation::overlayProbes(same, truth, nullptr, 640, 480);
  EXPECT_FALSE(exact.behind);
  for (int p = 0; p < 3; ++p) {
    ASSERT_TRUE(exact.valid[p]);
    EXPECT_NEAR(exact.drawn[p][0], exact.shown[p][0], 1e-9);
    EXPECT_NEAR(exact.drawn[p][1], exact.shown[p][1], 1e-9);
  }
  // Probe 0 lies on the optical axis here, so it falls on the middle of the 640 x 480 frame
  // whatever its depth.
  EXPECT_NEAR(exact.shown[0][0], 320, 1e-9);
  EXPECT_NEAR(exact.shown[0][1], 240, 1e-9);
  EXPECT_EQ(evaluation::overlayErrorPixels(same, truth, nullptr, 640, 480), 0);

  CameraModel shifted = same;
  // Moving along x leaves the depth alone, so the three probes shift by the same 700 * 1 / 60 =
  // 11.67 pixels, and not at all in y.
  shifted.translation[0] += 1;
  const evaluation::OverlayProbes moved = evaluation::overlayProbes(shifted, truth, nullptr, 640, 480);
  for (int p = 0; p < 3; ++p) {
    EXPECT_NEAR(moved.drawn[p][0] - moved.shown[p][0], 700.0 / 60, 1e-9) << p;
    EXPECT_NEAR(moved.drawn[p][1] - moved.shown[p][1], 0, 1e-9) << p;
  }
  EXPECT_NEAR(evaluation::overlayErrorPixels(shifted, truth, nullptr, 640, 480), 700.0 / 60, 1e-9);

  CameraModel behind = same;
  // At Tz = 70 the probes are 70 - 10 = 60 deep; Tz = -70 puts them at -80, where they have no
  // pixel. The error must then be infinite, which compares as worse than every finite limit, as
  // NaN would not.
  behind.translation[2] = -70;
  EXPECT_TRUE(evaluation::overlayProbes(behind, truth, nullptr, 640, 480).behind);
  EXPECT_EQ(evaluation::overlayErrorPixels(behind, truth, nullptr, 640, 480), INFINITY);
}

TEST(TrackMeasures, QuantileIsTheNearestRank) {
  // In descending order, so that quantile has to rank the values itself. The rank is ceil(q * 10):
  // 0.5 takes the 5th smallest, 0.95 takes ceil(9.5), the 10th, and 0 takes the smallest.
  const std::vector<double> ten = {10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
  EXPECT_EQ(evaluation::quantile(ten, 0.5), 5);
  EXPECT_EQ(evaluation::quantile(ten, 0.95), 10);
  EXPECT_EQ(evaluation::quantile(ten, 0), 1);
  EXPECT_TRUE(std::isnan(evaluation::quantile({}, 0.5)));
}

TEST(TrackMeasures, OvershootIsTheFurthestPastTheNewPlaceAlongTheMotion) {
  // The slanted move is 5 long in the direction (0.6, 0.8). Its row draws one point 2 further
  // along that direction and one 5 to the side along (0.8, -0.6), which counts 0, so the overshoot
  // is 2.
  const double origin[2] = {0, 0}, right[2] = {10, 0}, slant[2] = {3, 4};
  struct Row {
    const char* name;
    const double* to;
    std::vector<std::array<double, 2>> drawn;
    double overshoot;
  } rows[] = {
      {"rings past a step", right, {{2, 0}, {9, 0}, {11.5, 0.3}, {10.2, 0}, {9.9, 0}}, 1.5},
      {"lags behind, never past", right, {{5, 0}, {9, 0}, {9.99, 0}}, 0},
      {"off to the side only", right, {{10, 3}, {10, -4}}, 0},
      {"past a slanted move", slant, {{3 + 0.6 * 2, 4 + 0.8 * 2}, {3 + 0.8 * 5, 4 - 0.6 * 5}}, 2},
  };
  for (const Row& row : rows) {
    EXPECT_NEAR(evaluation::overshootPixels(origin, row.to, row.drawn), row.overshoot, 1e-12) << row.name;
  }
  // A move of no length has no direction to measure along, so the answer is NaN and not 0, which
  // would read as "no overshoot".
  EXPECT_TRUE(std::isnan(evaluation::overshootPixels(origin, origin, {{1, 1}})));
  EXPECT_TRUE(std::isnan(evaluation::overshootPixels(origin, right, {})));
}

TEST(TrackMeasures, SettleCountsFramesUntilTheErrorStaysBelowTheLimit) {
  struct Row {
    const char* name;
    std::vector<double> errors;
    // The index of the first frame from which every error is under the limit, or -1. In {0.5, 2,
    // 0.5} the early dip does not count, so it is 2; a NaN breaks the run like a large error, and
    // an error equal to the limit is not below it.
    long settle;
  } rows[] = {
      {"falls and stays", {5, 3, 0.5, 0.2}, 2},
      {"below from the start", {0.1, 0.2}, 0},
      {"dips, rises, falls again", {0.5, 2, 0.5}, 2},
      {"a frame without a pose", {0.5, NAN, 0.5}, 2},
      {"ends at the limit", {0.5, 1.0}, -1},
      {"no frames", {}, -1},
  };
  for (const Row& row : rows) EXPECT_EQ(evaluation::settleFrames(row.errors, 1.0), row.settle) << row.name;
}

// A ramp and hold: 0 to frame 10, up 2 a frame to 30 at frame 25, then held.
double ramp(double k) { return std::clamp(2 * (k - 10), 0.0, 30.0); }

TEST(TrackMeasures, ShiftLagFindsTheDelayOfARampUpToAnOffset) {
  struct Row {
    const char* name;
    double delay;
    double offset;
    double lag;
  } rows[] = {
      {"two frames late", 2, 0, 2},
      {"one and a half frames late, biased", 1.5, 0.7, 1.5},
      {"a frame early", -1, 0, -1},
      {"in step", 0, -3, 0},
  };
  for (const Row& row : rows) {
    std::vector<double> truth, tracked;
    for (int k = 0; k < 50; ++k) {
      truth.push_back(ramp(k));
      // Frames 3, 10, 17 and so on have no pose. On the slope alone an offset of 0.7 looks like
      // 0.7 / 2 = 0.35 frames of lead; the flat stretches tell the two apart.
      tracked.push_back(k % 7 == 3 ? NAN : ramp(k - row.delay) + row.offset);
    }
    EXPECT_NEAR(evaluation::shiftLagFrames(truth, tracked, 8, 35, 5), row.lag, 1e-9) << row.name;
  }
  // Too few frames with a value.
  std::vector<double> truth(50, 0.0), tracked(50, NAN);
  tracked[20] = 0;
  EXPECT_TRUE(std::isnan(evaluation::shiftLagFrames(truth, tracked, 8, 35, 5)));
}

TEST(TrackMeasures, SinusoidLagAndGainOfADelayedSmallerSine) {
  // Six frames a period, as a 5 Hz tremor at 30 frames per second.
  struct Row {
    const char* name;
    double delay, scale, offset;
    double lag, gain;
  } rows[] = {
      {"late by 1.25 frames, smaller, offset", 1.25, 0.4, -4, 1.25, 0.4},
      {"a frame early", -1, 1, 0, -1, 1},
      {"half a period late", 3, 0.5, 0, 3, 0.5},
      {"late by 3.5: read as 2.5 early", 3.5, 1, 0, -2.5, 1},
  };
  for (const Row& row : rows) {
    std::vector<double> truth, tracked;
    for (int k = 0; k < 60; ++k) {
      truth.push_back(0.5 * std::sin(2 * kPi * k / 6) + 3);
      // Without the first ten frames 50 are left, 8 1/3 periods, so the fit cannot count on whole
      // periods. A lag is known only up to a period of 6: 3.5 late is the same sine as 2.5 early,
      // while exactly 3 stays 3.
      tracked.push_back(k < 10 ? NAN : row.scale * 0.5 * std::sin(2 * kPi * (k - row.delay) / 6) + row.offset);
    }
    double lag = NAN, gain = NAN;
    evaluation::sinusoidLag(truth, tracked, 6, &lag, &gain);
    EXPECT_NEAR(lag, row.lag, 1e-9) << row.name;
    EXPECT_NEAR(gain, row.scale, 1e-9) << row.name;
  }
  const evaluation::Sinusoid fit = evaluation::fitSinusoid({0, 1, 0, -1, 0, 1, 0, -1}, 4);
  EXPECT_NEAR(fit.amplitude, 1, 1e-12);
  EXPECT_NEAR(fit.phase, 0, 1e-12);
}

TEST(TrackMeasures, RotationStepsBetweenConsecutiveFramesWithAPose) {
  // Turns about z by these angles (degrees); NaN: no pose.
  const double angles[] = {0, 1, 5, NAN, 6, 6.5, 10.25};
  std::vector<std::array<double, 9>> rotations;
  for (double a : angles) {
    // A NaN in the first element marks a frame without a pose.
    std::array<double, 9> R{};
    if (std::isnan(a))
      R[0] = NAN;
    else
      mat3_rotation_z(a * kPi / 180, R.data());
    rotations.push_back(R);
  }
  // Steps 1, 4, 0.5 and 3.75; 5 -> none and none -> 6 are not steps.
  const evaluation::RotationSteps steps = evaluation::rotationSteps(rotations, 3);
  // Seven frames make six pairs, and the two that touch the frame without a pose drop out.
  EXPECT_EQ(steps.steps, 4);
  EXPECT_NEAR(steps.largest, 4, 1e-9);
  EXPECT_EQ(steps.over, 2);
  EXPECT_TRUE(std::isnan(evaluation::rotationSteps({rotations[0]}, 3).largest));
}

}  // namespace
