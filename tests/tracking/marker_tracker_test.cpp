// The marker tracker on literal point sets: the eight marker points as an
// exact pinhole camera sees them, so the camera it gives is known.
#include "tracking/marker_tracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/marker_geometry.h"
#include "tracking/sheet_pose.h"

namespace {

constexpr int kW = 640, kH = 480;
constexpr double kPi = 3.14159265358979323846;

struct View {
  double f;
  double tiltDegrees;  // about the marker's x axis
  double t[3];
};

// The closed-form calibration cannot tell Ty when the marker's centre lies on
// the optical axis (Tx = Ty = 0), so the views below are off centre.
//
// Rotation about x by the tilt; the camera point of marker point (X, Y, 0) is
// R (X, Y, 0) + t, and the memory-order pixel is (f x / w + W/2, f y / w + H/2).
void rotation(const View& v, double* r) {
  const double a = v.tiltDegrees * kPi / 180.0, c = std::cos(a), s = std::sin(a);
  const double m[9] = {1, 0, 0, 0, c, -s, 0, s, c};
  for (int i = 0; i < 9; ++i) r[i] = m[i];
}

void project(const View& v, double* x, double* y) {
  double r[9];
  rotation(v, r);
  for (int i = 0; i < 8; ++i) {
    const double X = marker::kPointX[i], Y = marker::kPointY[i];
    const double cx = r[0] * X + r[1] * Y + v.t[0], cy = r[3] * X + r[4] * Y + v.t[1],
                 w = r[6] * X + r[7] * Y + v.t[2];
    x[i] = v.f * cx / w + kW / 2;
    y[i] = v.f * cy / w + kH / 2;
  }
}

struct TrackerCase {
  const char* name;
  View view;
  double knownFocal;  // 0: estimated
  bool calibrated;    // after one step
  bool provisional;
  double focalTolerance;  // relative
};

// The original chain (params.design).
class TrackerTable : public ::testing::TestWithParam<TrackerCase> {};

TEST_P(TrackerTable, GivesTheCameraThatSawThePoints) {
  const TrackerCase& c = GetParam();
  double x[8], y[8];
  project(c.view, x, y);
  MarkerTracker tracker;
  tracker.params.design = true;
  tracker.params.knownFocalLength = c.knownFocal;
  ASSERT_TRUE(tracker.step(x, y, kW, kH));
  EXPECT_TRUE(tracker.cameraUsable);
  EXPECT_EQ(tracker.calibrated, c.calibrated);
  EXPECT_EQ(tracker.focalProvisional, c.provisional);
  EXPECT_TRUE(tracker.pointFilter.started);
  EXPECT_TRUE(tracker.poseFilter.started);
  if (c.focalTolerance > 0) {
    EXPECT_NEAR(tracker.camera.focalLength, c.view.f, c.focalTolerance * c.view.f);
    double r[9];
    rotation(c.view, r);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(tracker.camera.rotation[i], r[i], 1e-4) << "r" << i;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(tracker.camera.translation[i], c.view.t[i], 1e-3 * c.view.t[2]) << "t" << i;
  }
  // The tracked camera and its sheet pose (sheet_pose.h) agree with the state.
  const TrackedCamera t = tracker.tracked(kW, kH);
  EXPECT_EQ(t.usable, true);
  EXPECT_EQ(t.settled, c.calibrated);
  EXPECT_EQ(t.fy, tracker.camera.focalLength);
  EXPECT_EQ(t.cx, kW / 2);
  EXPECT_EQ(t.cy, kH / 2);
  double sheetR[9], sheetT[3], centre[3];
  sheet::sheetPose(tracker.camera.rotation, tracker.camera.translation, sheetR, sheetT, centre);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(t.sheetRotation[i], sheetR[i]);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(t.sheetTranslation[i], sheetT[i]);
}

INSTANTIATE_TEST_SUITE_P(
    Views, TrackerTable,
    ::testing::Values(
        // 30 degrees or more from square on: the first view fixes f.
        TrackerCase{"Tilted35", {700, 35, {2, -3, 80}}, 0, true, false, 1e-4},
        // Between 15 and 30 degrees the view gives f but does not fix it.
        TrackerCase{"Tilted20", {700, 20, {3, 4, 90}}, 0, false, false, 1e-4},
        // Square on nothing tells f from depth: a provisional 60-degree field.
        TrackerCase{"SquareOn", {700, 0, {0, 0, 80}}, 0, false, true, 0},
        // A known focal length is kept from the first view on.
        TrackerCase{"SquareOnKnownFocal", {700, 0, {1, 2, 80}}, 700, true, false, 1e-12}),
    [](const ::testing::TestParamInfo<TrackerCase>& info) { return std::string(info.param.name); });

TEST(MarkerTracker, CentresThePointsOnTheFrame) {
  double x[8], y[8];
  project(View{700, 35, {2, -3, 80}}, x, y);
  MarkerTracker tracker;
  tracker.params.design = true;
  ASSERT_TRUE(tracker.step(x, y, kW, kH));
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(tracker.centredX[i], x[i] - kW / 2) << "the first step uses the points as they are";
    EXPECT_EQ(tracker.centredY[i], y[i] - kH / 2);
  }
}

TEST(MarkerTracker, AFrameWithoutSizeGivesNoCameraAndResetForgetsTheCalibration) {
  double x[8], y[8];
  project(View{700, 35, {2, -3, 80}}, x, y);
  MarkerTracker tracker;
  tracker.params.design = true;
  EXPECT_FALSE(tracker.step(x, y, 0, kH));
  EXPECT_FALSE(tracker.cameraUsable);
  EXPECT_FALSE(tracker.pointFilter.started);
  ASSERT_TRUE(tracker.step(x, y, kW, kH));
  tracker.params.knownFocalLength = 650;  // stays over a reset
  tracker.reset();
  EXPECT_FALSE(tracker.calibrated);
  EXPECT_FALSE(tracker.cameraUsable);
  EXPECT_EQ(tracker.pointFilter.filter, nullptr);
  EXPECT_EQ(tracker.poseFilter.filter, nullptr);
  EXPECT_EQ(tracker.knownFocalLength(kW), 650);
}

TEST(MarkerTracker, KnownFieldOfViewGivesTheFocalLengthAcrossTheWidth) {
  MarkerTracker tracker;
  EXPECT_EQ(tracker.knownFocalLength(kW), 0.0);
  tracker.params.knownFieldOfView = 90;
  EXPECT_NEAR(tracker.knownFocalLength(kW), kW / 2.0, 1e-9);
  tracker.params.knownFocalLength = 500;  // a focal length comes first
  EXPECT_EQ(tracker.knownFocalLength(kW), 500);
}

TEST(MarkerTracker, ACameraFileThatCannotBeReadIsRefusedWithItsName) {
  MarkerTracker tracker;
  std::string error;
  EXPECT_FALSE(tracker.loadCameraFile("/nonexistent/camera.yaml", &error));
  EXPECT_NE(error.find("/nonexistent/camera.yaml"), std::string::npos) << error;
  EXPECT_FALSE(tracker.haveCameraFile);
  EXPECT_EQ(tracker.lensFor(kW, kH), nullptr);
}

}  // namespace

namespace {

// The default chain on the same literal views.
struct DefaultCase {
  const char* name;
  View view;
  double knownFocal;  // 0: estimated
  int displaced;      // a point moved 10 px off (a covered corner), -1: none
  bool settled;       // after one step
  bool provisional;
  double focalTolerance;  // relative; 0: not checked
};

class DefaultChainTable : public ::testing::TestWithParam<DefaultCase> {};

TEST_P(DefaultChainTable, GivesTheCameraThatSawThePoints) {
  const DefaultCase& c = GetParam();
  double x[8], y[8];
  project(c.view, x, y);
  if (c.displaced >= 0) {
    x[c.displaced] += 8;
    y[c.displaced] -= 6;
  }
  MarkerTracker tracker;
  tracker.params.knownFocalLength = c.knownFocal;
  ASSERT_TRUE(tracker.step(x, y, kW, kH));
  EXPECT_TRUE(tracker.cameraUsable);
  EXPECT_EQ(tracker.calibrated, c.settled);
  EXPECT_EQ(tracker.focalProvisional, c.provisional);
  EXPECT_EQ(tracker.outlier, c.displaced) << "the displaced point is the one left out";
  EXPECT_FALSE(tracker.pointFilter.started) << "the default chain smooths the pose only";
  if (c.focalTolerance > 0) {
    EXPECT_NEAR(tracker.camera.focalLength, c.view.f, c.focalTolerance * c.view.f);
    double r[9];
    rotation(c.view, r);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(tracker.camera.rotation[i], r[i], 1e-6) << "r" << i;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(tracker.camera.translation[i], c.view.t[i], 1e-6 * c.view.t[2]) << "t" << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Views, DefaultChainTable,
    ::testing::Values(
        // Exact points tilted 35 degrees tell the focal length at once.
        DefaultCase{"Tilted35", {700, 35, {2, -3, 80}}, 0, -1, true, false, 1e-6},
        // On the optical axis too, which the closed form cannot solve.
        DefaultCase{"Tilted35OnAxis", {700, 35, {0, 0, 80}}, 0, -1, true, false, 1e-6},
        // A covered corner: seven points agree, the eighth is left out. The
        // seven without an outer corner tell f less well: not settled from
        // one view, but drawn with its estimate.
        DefaultCase{"Tilted35OuterCornerOff", {700, 35, {2, -3, 80}}, 0, 2, false, false, 1e-6},
        DefaultCase{"Tilted35InnerCornerOff", {700, 35, {2, -3, 80}}, 0, 5, true, false, 1e-6},
        // Square on nothing tells f from depth: a provisional field of view.
        DefaultCase{"SquareOn", {700, 0, {0, 0, 80}}, 0, -1, false, true, 0},
        // A known focal length is kept from the first view on.
        DefaultCase{"SquareOnKnownFocal", {700, 0, {1, 2, 80}}, 700, -1, true, false, 1e-9}),
    [](const ::testing::TestParamInfo<DefaultCase>& info) { return std::string(info.param.name); });

// A cut (the marker 13 units sideways between two frames) is followed
// within two frames, without passing the new place.
TEST(DefaultChain, FollowsACutWithoutOvershoot) {
  double x[8], y[8];
  MarkerTracker tracker;
  tracker.params.knownFocalLength = 700;
  const View before{700, 35, {-6, 0, 80}}, after{700, 35, {7, 0, 80}};
  project(before, x, y);
  for (int k = 0; k < 30; ++k) ASSERT_TRUE(tracker.step(x, y, kW, kH));
  EXPECT_NEAR(tracker.camera.translation[0], -6, 1e-6);
  project(after, x, y);
  double tx[3];
  for (double& t : tx) {
    ASSERT_TRUE(tracker.step(x, y, kW, kH));
    t = tracker.camera.translation[0];
    EXPECT_LE(t, 7 + 1e-9) << "no overshoot";
  }
  EXPECT_GT(tx[0], -6 + 0.9 * 13) << "most of the cut at once";
  EXPECT_NEAR(tx[1], 7, 0.02 * 13) << "settled on the second frame";
}

// The frames of one still view count once: a view that gives the focal
// length only roughly does not settle it by repetition.
TEST(DefaultChain, AStillViewDoesNotSettleByRepetition) {
  double x[8], y[8];
  project(View{700, 12, {2, -3, 150}}, x, y);
  for (double& v : x) v = std::round(v);  // whole pixels: a rough view
  for (double& v : y) v = std::round(v);
  MarkerTracker tracker;
  ASSERT_TRUE(tracker.step(x, y, kW, kH));
  const bool first = tracker.calibrated;
  for (int k = 0; k < 200; ++k) ASSERT_TRUE(tracker.step(x, y, kW, kH));
  EXPECT_FALSE(first);
  EXPECT_FALSE(tracker.calibrated) << "200 copies of one view are one view";
}

}  // namespace
