/*
 * Tests the recovery of a camera's lens from views of the marker made with a known lens. makeSet()
 * produces the views from a SetSpec, lens_calibrate() works the lens out, and the result is judged
 * by its parameters and by how well it places points in views it was not given. Other tests cover
 * sets that must be refused, single bad views that must be left out, and the helpers that compare
 * views and measure how much of the frame they cover.
 */
#include "tracking/lens_calibration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/tracking/lens_views.h"

namespace {

using lens_views::makeSet;
using lens_views::SetSpec;

// How far the recovered lens places points 10 units above the marker in
// held-back views (their poses fitted through the recovered lens), against
// where the true lens shows them: median and largest error, pixels.
struct Registration {
  double median = 0, max = 0;
  int views = 0;
};

// The true lens is used with the true pose, the recovered lens with the pose fitted through it.
// Errors in the lens that the pose can make up for therefore count only as far as they shift
// points off the marker's plane.
Registration registerHeldBack(const Lens& truth, const Lens& recovered, unsigned seed, double cornerNoise,
                              double sampleNoise) {
  std::vector<lens_views::Pose> poses;
  const SetSpec spec{12, 10, 45, 16, 55, 110, seed};
  const std::vector<CalibrationView> views = makeSet(truth, spec, cornerNoise, sampleNoise, 32, &poses);
  std::vector<double> errors;
  Registration r;
  for (std::size_t i = 0; i < views.size(); ++i) {
    double R[9], t[3];
    // A view whose pose cannot be fitted is skipped and not counted, which is why the caller
    // checks the number of views as well as the errors.
    if (!lens_fit_view_pose(recovered, views[i], R, t, nullptr)) continue;
    ++r.views;
    for (int p = 0; p < 8; ++p) {
      double u0, v0, u1, v1;
      if (!lens_views::projectPoint(truth, poses[i].R, poses[i].t, marker::kPointX[p], marker::kPointY[p], 10, &u0,
                                    &v0) ||
          !lens_views::projectPoint(recovered, R, t, marker::kPointX[p], marker::kPointY[p], 10, &u1, &v1))
        continue;
      errors.push_back(std::hypot(u1 - u0, v1 - v0));
    }
  }
  // Without this return, errors.back() below would read from an empty vector.
  if (errors.empty()) return r;
  std::sort(errors.begin(), errors.end());
  // At most 12 * 8 = 96 errors are collected; with an even count this takes the upper of the two
  // middle values, here index 48.
  r.median = errors[errors.size() / 2];
  r.max = errors.back();
  return r;
}

// The rows of the test table fill these by position, so a new field belongs at the end or in each
// row.
struct RecoveryCase {
  const char* name;
  SetSpec spec;
  double cornerNoise, sampleNoise;
  int samplesPerSide;
  double focalTolerance;  // share of fx
  double centreTolerance;  // pixels
  double k1Tolerance;
  double medianBound, maxBound;  // held-back registration, pixels
};

class LensRecovery : public ::testing::TestWithParam<RecoveryCase> {};

TEST_P(LensRecovery, RecoversTheLensAndRegistersHeldBackViews) {
  const RecoveryCase& c = GetParam();
  const Lens truth = lens_views::webcamLens();
  const std::vector<CalibrationView> views = makeSet(truth, c.spec, c.cornerNoise, c.sampleNoise, c.samplesPerSide);
  ASSERT_EQ(static_cast<int>(views.size()), c.spec.count);
  LensCalibration result;
  std::string reason;
  ASSERT_EQ(lens_calibrate(views.data(), static_cast<int>(views.size()), truth.width, truth.height, &result, &reason),
            kLensCalibrated)
      << reason;
  const Lens& got = result.lens;
  EXPECT_EQ(got.width, truth.width);
  EXPECT_EQ(got.height, truth.height);
  EXPECT_NEAR(got.fx, truth.fx, c.focalTolerance * truth.fx);
  EXPECT_NEAR(got.fy, truth.fy, c.focalTolerance * truth.fy);
  EXPECT_NEAR(got.cx, truth.cx, c.centreTolerance);
  EXPECT_NEAR(got.cy, truth.cy, c.centreTolerance);
  EXPECT_NEAR(got.k[kLensK1], truth.k[kLensK1], c.k1Tolerance);
  // The fifth coefficient is optional: either count passes, as long as the focal lengths, the
  // centre and k1 are close enough.
  EXPECT_TRUE(got.coefficients == 4 || got.coefficients == 5);
  EXPECT_EQ(result.views, c.spec.count);
  // With corner noise 0.2 the limit is about 0.6 pixels; with no noise only the tiny constant is
  // left, so the exact set must fit almost perfectly.
  EXPECT_LT(result.rms, 3 * c.cornerNoise + 1e-6);

  // A shifted seed, such as 1002 for the row with seed 2, gives views other than those the lens
  // was fitted to. Of the 12 made, at least 10 must yield a pose.
  const Registration r = registerHeldBack(truth, got, c.spec.seed + 1000, c.cornerNoise, c.sampleNoise);
  ASSERT_GE(r.views, 10);
  std::printf("%s: %d views, RMS %.3f px, held-back points 10 units up: median %.3f px, max %.3f px\n", c.name,
              result.views, result.rms, r.median, r.max);
  EXPECT_LT(r.median, c.medianBound) << "max " << r.max;
  EXPECT_LT(r.max, c.maxBound) << "median " << r.median;
}

// The exact row has no noise and so the tightest limits; the row with corners only has no samples
// along the sides to average over and gets wider ones. The names become part of the test names, so
// they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    ViewSets, LensRecovery,
    ::testing::Values(
        RecoveryCase{"exact_10_views", {10, 15, 45, 16, 55, 110, 1}, 0, 0, 24, 1e-4, 0.05, 1e-4, 1e-3, 1e-2},
        RecoveryCase{"noisy_24_views", {24, 10, 45, 16, 55, 110, 2}, 0.2, 0.1, 32, 0.01, 5, 0.02, 0.5, 1.5},
        RecoveryCase{"noisy_24_views_corners_only", {24, 10, 45, 16, 55, 110, 3}, 0.2, 0, 0, 0.02, 6, 0.05, 1.0,
                     3.0},
        RecoveryCase{"close_and_far_50_views", {50, 5, 50, 18, 45, 140, 4}, 0.2, 0.1, 24, 0.01, 5, 0.02, 0.5, 1.5}),
    [](const ::testing::TestParamInfo<RecoveryCase>& row) { return std::string(row.param.name); });

struct RefusalCase {
  const char* name;
  SetSpec spec;
  int status;
};

class LensRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(LensRefusal, RefusesSetsThatDoNotDetermineTheLens) {
  const RefusalCase& c = GetParam();
  const Lens truth = lens_views::webcamLens();
  const std::vector<CalibrationView> views = makeSet(truth, c.spec, 0.2, 0.1, 16);
  LensCalibration result;
  // A marker value that no real fit can give: a root mean square is not negative.
  result.rms = -1;
  std::string reason;
  EXPECT_EQ(lens_calibrate(views.data(), static_cast<int>(views.size()), truth.width, truth.height, &result, &reason),
            c.status);
  EXPECT_FALSE(reason.empty());
  EXPECT_EQ(result.rms, -1) << "nothing written on refusal";
  std::string checked;
  // The check on its own must come to the same status and the same words as the full calibration,
  // so that a caller can ask it beforehand.
  EXPECT_EQ(lens_calibration_check(views.data(), static_cast<int>(views.size()), truth.width, truth.height, &checked),
            c.status);
  EXPECT_EQ(checked, reason);
}

// The first number of each set is its view count, the last its seed. An empty set counts as too
// few views, not as a bad argument.
INSTANTIATE_TEST_SUITE_P(
    ViewSets, LensRefusal,
    ::testing::Values(RefusalCase{"three_views", {3, 15, 45, 16, 55, 110, 5}, kLensTooFewViews},
                      RefusalCase{"all_head_on", {20, 0, 3, 0, 40, 110, 6}, kLensHeadOn},
                      RefusalCase{"all_in_one_spot", {20, 15, 45, 0, 110, 140, 7}, kLensOneSpot},
                      RefusalCase{"no_views", {0, 15, 45, 16, 55, 110, 8}, kLensTooFewViews}),
    [](const ::testing::TestParamInfo<RefusalCase>& row) { return std::string(row.param.name); });

TEST(LensCalibration, DropsAViewOfSomethingElse) {
  const Lens truth = lens_views::webcamLens();
  std::vector<CalibrationView> views = makeSet(truth, {20, 10, 45, 16, 55, 110, 11}, 0.2, 0.1, 24);
  ASSERT_EQ(views.size(), 20u);
  // One view's corners come from another view, its samples from a third: a
  // mislabelled detection.
  views[5].samples = 0;
  // Shifts the corners by one place within each group of four: index 3 takes corner 0 and index 7
  // takes corner 4. The points are plausible by themselves but sit at the wrong marker corners, so
  // only the poor fit can give the view away.
  for (int i = 0; i < 8; ++i) {
    views[5].x[i] = views[6].x[(i + 1) % 4 + (i / 4) * 4];
    views[5].y[i] = views[6].y[(i + 1) % 4 + (i / 4) * 4];
  }
  LensCalibration result;
  std::string reason;
  ASSERT_EQ(lens_calibrate(views.data(), 20, truth.width, truth.height, &result, &reason), kLensCalibrated) << reason;
  EXPECT_EQ(result.views, 19);
  EXPECT_NEAR(result.lens.k[kLensK1], truth.k[kLensK1], 0.03);
  EXPECT_LT(result.rms, 0.6);
}

TEST(LensCalibration, NonFiniteViewsAreLeftOutAndBadArgumentsRefused) {
  const Lens truth = lens_views::webcamLens();
  std::vector<CalibrationView> views = makeSet(truth, {10, 10, 45, 16, 55, 110, 12}, 0.1, 0.1, 16);
  ASSERT_EQ(views.size(), 10u);
  // Three views are spoiled in different ways: a corner that is not a number, a sample count one
  // above the maximum, and a side number out of range. Leaving them out makes 10 - 3 = 7 views,
  // still enough to calibrate.
  views[2].x[3] = NAN;
  views[4].samples = kCalibrationMaxSamples + 1;
  views[7].side[0] = 9;
  LensCalibration result;
  std::string reason;
  ASSERT_EQ(lens_calibrate(views.data(), 10, truth.width, truth.height, &result, &reason), kLensCalibrated) << reason;
  EXPECT_EQ(result.views, 7);
  EXPECT_EQ(lens_calibrate(nullptr, 3, 640, 480, &result, &reason), kLensBadArgument);
  EXPECT_EQ(lens_calibrate(views.data(), 10, 0, 480, &result, &reason), kLensBadArgument);
}

TEST(LensCalibration, NearRepeatsAndCoverage) {
  const Lens truth = lens_views::webcamLens();
  std::mt19937 rng(13);
  CalibrationView a, b, c;
  ASSERT_TRUE(lens_views::makeView(truth, lens_views::makePose(70, 30, 40, 0, 5, 3), 0, 0, 4, &rng, &a));
  // Differs from the first pose by only 0.5 and 0.3 in two values and must count as a repeat; the
  // next one changes 40 to 80 and must not.
  ASSERT_TRUE(lens_views::makeView(truth, lens_views::makePose(70.5, 30.3, 40, 0, 5, 3), 0, 0, 4, &rng, &b));
  ASSERT_TRUE(lens_views::makeView(truth, lens_views::makePose(70, 30, 80, 0, 5, 3), 0, 0, 4, &rng, &c));
  EXPECT_TRUE(calibration_view_repeats(b, &a, 1, truth.width, truth.height));
  EXPECT_FALSE(calibration_view_repeats(c, &a, 1, truth.width, truth.height));
  EXPECT_FALSE(calibration_view_repeats(a, nullptr, 0, truth.width, truth.height));

  // A view filling the frame's left half covers about half of it.
  CalibrationView half;
  // Pixel centres are whole numbers, so the frame's edges lie at -0.5 and 479.5. The width from
  // -0.5 to 319.5 is 320 pixels, and 320 * 480 of 640 * 480 is one half.
  const double xs[4] = {-0.5, 319.5, 319.5, -0.5}, ys[4] = {479.5, 479.5, -0.5, -0.5};
  for (int i = 0; i < 4; ++i) {
    half.x[i] = xs[i];
    half.y[i] = ys[i];
  }
  EXPECT_NEAR(calibration_coverage(&half, 1, 640, 480), 0.5, 1e-9);
  EXPECT_EQ(calibration_coverage(&half, 0, 640, 480), 0.0);
}

}  // namespace
