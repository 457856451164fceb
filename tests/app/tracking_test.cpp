// The tracking chain without OpenGL: what it does before the first
// identification, on the first step after start or a reset, with a camera it
// cannot use, and end to end on the synthetic camera through the detection
// view.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "app/output/run_outputs.h"
#include "app/headless.h"
#include "app/options.h"
#include "app/panel/panel.h"
#include "app/output/track_log.h"
#include "app/frame/tracking_chain.h"
#include "app/frame/viewer_state.h"
#include "common/marker_geometry.h"
#include "common/rotation3.h"
#include "platform/synthetic_camera.h"
#include "tests/app/test_support.h"
#include "tracking/camera_matrices.h"
#include "tracking/homography.h"
#include "tools/pose_error.h"
#include "tracking/kalman.h"
#include "tracking/smoothing.h"

namespace viewer {
namespace {

using evaluation::focalErrorPercent;
using evaluation::relativeRotationVector;
using evaluation::rotationErrorDegrees;
using evaluation::translationErrorPercent;
using evaluation::truthCamera;

constexpr int kW = 640, kH = 480;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

capture::SyntheticOptions stillMarker(double distance, double tilt) {
  capture::SyntheticOptions o;
  o.width = kW;
  o.height = kH;
  o.motion = capture::SyntheticMotion::Static;
  o.distance = distance;
  o.tilt = tilt;
  return o;
}

// The identification's answer for a still marker: the exact points rounded.
void identify(ViewerState& state, const capture::SyntheticOptions& o, capture::GroundTruth* truth) {
  capture::SyntheticCamera camera(o);
  camera.groundTruth(0, truth);
  for (int i = 0; i < 8; ++i) {
    state.detector.points.points[i].x = static_cast<int>(std::lround(truth->points[i][0]));
    state.detector.points.points[i].y = static_cast<int>(std::lround(truth->points[i][1]));
  }
}

// The camera the full calibration gives for the current points unfiltered.
CameraModel fullCalibration(const ViewerState& state, int width, int height) {
  double cx[8], cy[8], gx[64], gy[64], gu[64], gv[64];
  for (int i = 0; i < 8; ++i) {
    cx[i] = state.detector.points.points[i].x - width / 2;
    cy[i] = state.detector.points.points[i].y - height / 2;
  }
  EXPECT_EQ(build_calibration_grid(8, marker::kPointX, marker::kPointY, cx, cy, 8, 8, gx, gy, gu, gv), 1);
  CameraModel c{};
  EXPECT_EQ(calibrate_first(64, gx, gy, gu, gv, &c.focalLength, c.translation, c.rotation), 1);
  return c;
}

void expectSameCamera(const CameraModel& a, const CameraModel& b) {
  EXPECT_EQ(a.focalLength, b.focalLength);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(a.translation[i], b.translation[i]) << "T" << i;
  for (int i = 0; i < 9; ++i) EXPECT_EQ(a.rotation[i], b.rotation[i]) << "R" << i;
}

struct Chain : ::testing::Test {
  ViewerState state;
  capture::GroundTruth truth;
  void SetUp() override {
    setupTracking(state);
    state.tracker.params.design = true;  // the original chain
  }
};

TEST_F(Chain, SetupLeavesNoMarkerTheModelPointsAndNoCalibration) {
  state.detector.points.points[0].x = 5;
  state.tracker.calibrated = true;
  setupTracking(state);
  state.tracker.params.design = true;  // the original chain
  EXPECT_FALSE(markerFound(state));
  EXPECT_FALSE(state.tracker.calibrated);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(state.tracker.markerModelX[i], marker::kPointX[i]);
    EXPECT_EQ(state.tracker.markerModelY[i], marker::kPointY[i]);
  }
}

TEST_F(Chain, BeforeTheFirstIdentificationNothingIsTouched) {
  state.tracker.projection[0] = 42.0;
  EXPECT_FALSE(updateTracking(state, kW, kH));
  EXPECT_FALSE(state.tracker.pointFilter.started);
  EXPECT_FALSE(state.tracker.poseFilter.started);
  EXPECT_EQ(state.tracker.pointFilter.filter, nullptr);
  EXPECT_FALSE(state.tracker.calibrated);
  EXPECT_EQ(state.tracker.camera.focalLength, 0.0);
  EXPECT_EQ(state.tracker.projection[0], 42.0);

  // A reset then only clears flags.
  applyKey(state, 'f', 1);
  EXPECT_FALSE(state.tracker.calibrated);
  EXPECT_FALSE(markerFound(state));
  EXPECT_EQ(state.tracker.poseFilter.filter, nullptr);
}

TEST_F(Chain, FirstStepPassesPointsAndPoseUnfilteredWithTheFullCalibration) {
  identify(state, stillMarker(60, 35), &truth);
  const CameraModel expected = fullCalibration(state, kW, kH);

  ASSERT_TRUE(updateTracking(state, kW, kH));
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(state.tracker.centredX[i], state.detector.points.points[i].x - kW / 2) << i;
    EXPECT_EQ(state.tracker.centredY[i], state.detector.points.points[i].y - kH / 2) << i;
  }
  expectSameCamera(state.tracker.camera, expected);
  EXPECT_TRUE(state.tracker.calibrated);
  EXPECT_TRUE(state.tracker.pointFilter.started);
  EXPECT_TRUE(state.tracker.poseFilter.started);
  EXPECT_NE(state.tracker.pointFilter.filter, nullptr);
  EXPECT_NE(state.tracker.poseFilter.filter, nullptr);
  EXPECT_NEAR(state.tracker.camera.focalLength, truth.f, 0.05 * truth.f);

  // Later steps keep the focal length (rotation and translation only).
  state.tracker.camera.focalLength = 650.0;
  ASSERT_TRUE(updateTracking(state, kW, kH));
  EXPECT_EQ(state.tracker.camera.focalLength, 650.0);
}

TEST_F(Chain, OddFrameSizeCentresOnTheIntegerHalf) {
  identify(state, stillMarker(60, 35), &truth);
  updateTracking(state, 641, 481);
  EXPECT_EQ(state.tracker.centredX[0], state.detector.points.points[0].x - 320);
  EXPECT_EQ(state.tracker.centredY[0], state.detector.points.points[0].y - 240);
}

// Regressions: one-view mode built the projection for a 320 x 240 image
// whatever the frame, so on a 640 x 480 frame the model landed off the marker
// by the ratio of the sizes; three-view mode built it for 800 x 600 and drew
// over the whole window. Both now use the frame's own size (the drawing puts
// it on view 1's quarter in three-view mode).
TEST_F(Chain, ProjectionIsForTheFramesOwnSizeInBothModes) {
  struct Row {
    const char* name;
    bool threeViews;
    int frameW, frameH;
    int imageW, imageH;
  };
  const Row rows[] = {{"one view, 640 x 480", false, kW, kH, kW, kH},
                      {"one view, 320 x 240", false, 320, 240, 320, 240},
                      {"three views, 640 x 480", true, kW, kH, kW, kH}};
  identify(state, stillMarker(60, 35), &truth);
  for (const Row& r : rows) {
    state.panel.threeViewMode = r.threeViews;
    ASSERT_TRUE(updateTracking(state, r.frameW, r.frameH)) << r.name;
    double P[16], M[16];
    build_projection(state.tracker.camera.focalLength, 10.0, 300.0, r.imageW, r.imageH, P);
    build_modelview(state.tracker.camera.translation, state.tracker.camera.rotation, M);
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(state.tracker.projection[i], P[i]) << r.name << " P" << i;
      EXPECT_EQ(state.tracker.modelview[i], M[i]) << r.name << " M" << i;
    }
  }
}

TEST_F(Chain, ResetKeyMakesTheNextStepStartOverUnfiltered) {
  identify(state, stillMarker(60, 35), &truth);
  for (int k = 0; k < 5; ++k) updateTracking(state, kW, kH);
  state.tracker.camera.focalLength = 650.0;

  applyKey(state, 'f', 1);
  EXPECT_FALSE(state.tracker.calibrated);
  EXPECT_FALSE(state.tracker.pointFilter.started);
  EXPECT_FALSE(state.tracker.poseFilter.started);
  EXPECT_EQ(state.tracker.pointFilter.filter, nullptr);
  EXPECT_EQ(state.tracker.poseFilter.filter, nullptr);
  EXPECT_TRUE(markerFound(state)) << "the reset keeps the marker points";

  // Points moved: the step after the reset takes them as they are.
  identify(state, stillMarker(90, 20), &truth);
  const CameraModel expected = fullCalibration(state, kW, kH);
  ASSERT_TRUE(updateTracking(state, kW, kH));
  expectSameCamera(state.tracker.camera, expected);
  EXPECT_EQ(state.tracker.centredX[3], state.detector.points.points[3].x - kW / 2);
}

// Regression: a pose finite in double but beyond float range passed the
// finiteness check, entered the single-precision pose smoother as infinity
// and turned its output into NaN for the rest of the session.
TEST_F(Chain, PoseBeyondFloatRangeIsNotFedToThePoseSmoother) {
  identify(state, stillMarker(60, 35), &truth);
  ASSERT_TRUE(updateTracking(state, kW, kH));
  const CameraModel good = state.tracker.camera;

  state.tracker.camera.translation[2] = 1e39;
  state.tracker.smoothPose();
  EXPECT_FALSE(usableCamera(state.tracker.camera)) << "no camera for that frame";
  EXPECT_TRUE(state.tracker.poseFilter.started);

  state.tracker.camera = good;
  state.tracker.smoothPose();
  EXPECT_TRUE(usableCamera(state.tracker.camera));
  EXPECT_NEAR(state.tracker.camera.translation[2], good.translation[2], 1e-3 * std::fabs(good.translation[2]));
}

// Regression: a pose smoother whose output was not finite stayed in use, so
// every later frame had no camera until the reset key.
TEST_F(Chain, PoseSmootherWithNonFiniteOutputStartsAgainOnTheNextFrame) {
  identify(state, stillMarker(60, 35), &truth);
  ASSERT_TRUE(updateTracking(state, kW, kH));
  const CameraModel good = state.tracker.camera;
  state.tracker.poseFilter.filter->state[3] = std::numeric_limits<float>::quiet_NaN();  // an overflowed state

  state.tracker.smoothPose();
  EXPECT_FALSE(usableCamera(state.tracker.camera));
  EXPECT_FALSE(state.tracker.poseFilter.started);
  EXPECT_EQ(state.tracker.poseFilter.filter, nullptr);
  EXPECT_TRUE(state.tracker.calibrated) << "the calibration is kept";

  state.tracker.camera = good;
  state.tracker.smoothPose();
  EXPECT_TRUE(state.tracker.poseFilter.started);
  expectSameCamera(state.tracker.camera, good);  // started unfiltered from this pose
  EXPECT_TRUE(updateTracking(state, kW, kH));
}

// Several jittered frames through the chain give exactly what the smoothers,
// the grid and the calibration give when called directly with the chain's
// values: points r = 0.5, q = 0.1, k = 1; pose a = b = 2 at creation and
// a = b = 0.05, k = 1 on update. A change of any of the chain's constants
// shows here, and not only in the first, unfiltered step.
TEST_F(Chain, SmoothedStepsMatchTheSmoothersWithTheChainsValues) {
  identify(state, stillMarker(60, 35), &truth);
  PixelPoint still[8];
  for (int i = 0; i < 8; ++i) still[i] = state.detector.points.points[i];
  const int jitter[6][2] = {{0, 0}, {1, -1}, {-2, 1}, {1, 2}, {0, -2}, {-1, 1}};

  double xs[8], ys[8], gx[64], gy[64], gu[64], gv[64];
  CameraModel camera{};
  KalmanFilter* points = nullptr;
  KalmanFilter* pose = nullptr;
  for (int frame = 0; frame < 6; ++frame) {
    SCOPED_TRACE(frame);
    for (int i = 0; i < 8; ++i) {
      // Each corner moves its own way: the jitter of frame + i.
      const int* d = jitter[(frame + i) % 6];
      state.detector.points.points[i] = {still[i].x + d[0], still[i].y + d[1]};
      xs[i] = state.detector.points.points[i].x - kW / 2;
      ys[i] = state.detector.points.points[i].y - kH / 2;
    }
    ASSERT_TRUE(updateTracking(state, kW, kH));

    if (frame == 0) {
      points = smooth_points_create(8, xs, ys, 0.5f);
    } else {
      smooth_points_update(8, xs, ys, 0.1f, 1, points);
    }
    ASSERT_EQ(build_calibration_grid(8, marker::kPointX, marker::kPointY, xs, ys, 8, 8, gx, gy, gu, gv), 1);
    if (frame == 0) {
      ASSERT_EQ(calibrate_first(64, gx, gy, gu, gv, &camera.focalLength, camera.translation, camera.rotation), 1);
      pose = smooth_pose_create(2.0, 2.0, camera.rotation, camera.translation);
    } else {
      calibrate_next(64, gx, gy, gu, gv, camera.focalLength, camera.translation, camera.rotation);
      smooth_pose_update(0.05, 0.05, camera.rotation, camera.translation, 1.0, pose);
    }

    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(state.tracker.centredX[i], xs[i]) << "x" << i;
      EXPECT_EQ(state.tracker.centredY[i], ys[i]) << "y" << i;
    }
    expectSameCamera(state.tracker.camera, camera);
  }
  kalman_release(points);
  kalman_release(pose);
}

TEST(UsableCamera, NeedsAFinitePositiveFocalLengthAndAFinitePose) {
  struct Row {
    const char* name;
    double f, r0, t2;
    bool usable;
  };
  const Row rows[] = {
      {"calibrated", 700, 1, 60, true},     {"never calibrated", 0, 1, 60, false},
      {"negative focal", -700, 1, 60, false}, {"NaN focal", kNaN, 1, 60, false},
      {"infinite focal", kInf, 1, 60, false}, {"NaN rotation", 700, kNaN, 60, false},
      {"infinite translation", 700, 1, -kInf, false},
      {"translation beyond float range", 700, 1, 1e39, false},
  };
  for (const Row& r : rows) {
    CameraModel c{};
    c.focalLength = r.f;
    c.rotation[0] = r.r0;
    c.translation[2] = r.t2;
    EXPECT_EQ(usableCamera(c), r.usable) << r.name;
  }
}

// Regression: a camera without a usable focal length used to reach the
// projection, whose frustum divides by it.
TEST_F(Chain, NoUsableCameraBuildsNoMatrices) {
  identify(state, stillMarker(60, 35), &truth);
  for (double f : {0.0, -700.0, kNaN, kInf}) {
    state.tracker.calibrated = true;  // the full calibration would fix f
    state.tracker.camera.focalLength = f;
    for (double& v : state.tracker.projection) v = 7.0;
    for (double& v : state.tracker.modelview) v = 7.0;
    EXPECT_FALSE(updateTracking(state, kW, kH)) << f;
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(state.tracker.projection[i], 7.0) << f;
      EXPECT_EQ(state.tracker.modelview[i], 7.0) << f;
    }
  }
}

// Regression: a first calibration that failed used to count as done, so every
// later step kept the focal length 0 until the reset key.
TEST_F(Chain, FailedFirstCalibrationIsTriedAgainOnTheNextStep) {
  for (auto& p : state.detector.points.points) p = {100, 100};  // all eight on one pixel
  EXPECT_FALSE(updateTracking(state, kW, kH));
  EXPECT_FALSE(state.tracker.calibrated);
  EXPECT_FALSE(state.tracker.poseFilter.started) << "no pose to smooth yet";

  identify(state, stillMarker(60, 35), &truth);
  // The point smoother has the degenerate points; a fresh start shows that
  // the retry is the full calibration.
  state.tracker.pointFilter.release();
  const CameraModel expected = fullCalibration(state, kW, kH);
  ASSERT_TRUE(updateTracking(state, kW, kH));
  EXPECT_TRUE(state.tracker.calibrated);
  expectSameCamera(state.tracker.camera, expected);
}

TEST_F(Chain, FrameWithoutSizeDoesNothing) {
  identify(state, stillMarker(60, 35), &truth);
  EXPECT_FALSE(updateTracking(state, 0, kH));
  EXPECT_FALSE(state.tracker.pointFilter.started);
}

TEST(KnownFocalLength, FromTheFocalOptionOrTheFieldOfViewAcrossTheFrame) {
  struct Row {
    const char* name;
    double focal, fov;
    int width;
    double expected;
  };
  const Row rows[] = {
      {"neither", 0, 0, 640, 0},
      {"focal", 700, 0, 640, 700},
      {"focal whatever the width", 512.5, 0, 0, 512.5},
      {"right angle across 640", 0, 90, 640, 320},
      {"700 px across 640", 0, 2 * std::atan(320.0 / 700.0) * 180 / M_PI, 640, 700},
      {"field of view without a frame", 0, 90, 0, 0},
      {"field of view out of range", 0, 180, 640, 0},
  };
  for (const Row& r : rows) {
    ViewerState state;
    state.tracker.params.knownFocalLength = r.focal;
    state.tracker.params.knownFieldOfView = r.fov;
    EXPECT_NEAR(state.tracker.knownFocalLength(r.width), r.expected, 1e-9) << r.name;
  }
}

// Seen almost head-on the full calibration cannot tell focal length from
// depth; a known focal length is kept by the first calibration and, after the
// reset key, by the next one.
TEST_F(Chain, KnownFocalLengthIsKeptByTheFirstCalibrationAndAfterTheResetKey) {
  state.tracker.params.knownFocalLength = 700;
  identify(state, stillMarker(60, 5), &truth);
  ASSERT_TRUE(updateTracking(state, kW, kH));
  EXPECT_TRUE(state.tracker.calibrated);
  EXPECT_EQ(state.tracker.camera.focalLength, 700.0);
  EXPECT_NEAR(state.tracker.camera.translation[2], truth.t[2], 0.02 * std::fabs(truth.t[2]));

  applyKey(state, 'f', 1);
  EXPECT_FALSE(state.tracker.calibrated);
  identify(state, stillMarker(90, 20), &truth);
  ASSERT_TRUE(updateTracking(state, kW, kH));
  EXPECT_EQ(state.tracker.camera.focalLength, 700.0);
  EXPECT_NEAR(state.tracker.camera.translation[2], truth.t[2], 0.02 * std::fabs(truth.t[2]));
}

// Regression: a first view square on fixed the focal length from a view
// that cannot tell it from the depth (1802 px for a true 700, the depth 2.5
// times the true one, for the whole run). Now the chain tracks with a 60-degree
// field of view, says once that the marker should be tilted, averages the
// views that determine the focal length and fixes it when they are enough.
TEST_F(Chain, HeadOnStartTracksProvisionallyUntilTiltedViewsCalibrate) {
  const double provisional = 0.5 * kW / std::tan(30.0 * 3.14159265358979323846 / 180.0);
  identify(state, stillMarker(80, 0), &truth);
  testing::internal::CaptureStderr();
  for (int k = 0; k < 5; ++k) ASSERT_TRUE(updateTracking(state, kW, kH)) << k;
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("tilt the marker to calibrate"), std::string::npos) << said;
  EXPECT_EQ(said.find("tilt the marker", said.find("tilt the marker") + 1), std::string::npos) << "said once";
  EXPECT_TRUE(state.tracker.focalProvisional);
  EXPECT_FALSE(state.tracker.calibrated);
  EXPECT_EQ(state.tracker.camera.focalLength, provisional);
  EXPECT_NEAR(state.tracker.camera.translation[2], truth.t[2], 0.25 * truth.t[2]) << "depth within 25 % while head-on";
  EXPECT_TRUE(state.tracker.poseFilter.started) << "the model is drawn meanwhile";

  // The first view that tells the focal length gives the camera as it is;
  // a shallow one does not fix it.
  identify(state, stillMarker(80, 20), &truth);
  state.tracker.pointFilter.release();
  const CameraModel first = fullCalibration(state, kW, kH);
  ASSERT_TRUE(updateTracking(state, kW, kH));
  EXPECT_FALSE(state.tracker.focalProvisional);
  EXPECT_FALSE(state.tracker.calibrated);
  EXPECT_EQ(state.tracker.camera.focalLength, first.focalLength);

  // Tilted views refine it until their weight fixes it.
  identify(state, stillMarker(80, 40), &truth);
  state.tracker.pointFilter.release();
  const CameraModel tilted = fullCalibration(state, kW, kH);
  int steps = 0;
  while (!state.tracker.calibrated && steps < 200) {
    ASSERT_TRUE(updateTracking(state, kW, kH));
    ++steps;
  }
  EXPECT_TRUE(state.tracker.calibrated);
  EXPECT_GT(steps, 1) << "one tilted view does not fix it after a head-on start";
  EXPECT_LT(std::fabs(state.tracker.camera.focalLength - tilted.focalLength),
            std::fabs(first.focalLength - tilted.focalLength) + 1e-9)
      << "the tilted views outweigh the shallow one";
  EXPECT_NEAR(state.tracker.camera.focalLength, truth.f, 0.05 * truth.f);
  EXPECT_NEAR(state.tracker.camera.translation[2], truth.t[2], 0.05 * truth.t[2]);
  const double fixedFocal = state.tracker.camera.focalLength;
  ASSERT_TRUE(updateTracking(state, kW, kH));
  EXPECT_EQ(state.tracker.camera.focalLength, fixedFocal) << "fixed from then on";

  // The reset key starts over, without saying it again.
  applyKey(state, 'f', 1);
  EXPECT_FALSE(state.tracker.calibrated);
  identify(state, stillMarker(80, 0), &truth);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(updateTracking(state, kW, kH));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(state.tracker.focalProvisional);
  EXPECT_EQ(state.tracker.camera.focalLength, provisional);
}

TEST_F(Chain, SubpixelFeedsTheRefinedPointsToTheChain) {
  identify(state, stillMarker(60, 35), &truth);
  state.detector.params.refine = true;
  for (int i = 0; i < 8; ++i) {
    state.detector.refinedPoints.x[i] = truth.points[i][0];
    state.detector.refinedPoints.y[i] = truth.points[i][1];
  }
  ASSERT_TRUE(updateTracking(state, kW, kH));
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(state.tracker.centredX[i], truth.points[i][0] - kW / 2) << i;
    EXPECT_EQ(state.tracker.centredY[i], truth.points[i][1] - kH / 2) << i;
  }
}

TEST(PoseError, AnglesAndPercentages) {
  const double I[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  double Rz[9];
  mat3_rotation_z(0.1, Rz);
  EXPECT_NEAR(rotationErrorDegrees(I, Rz), 0.1 * 180.0 / 3.14159265358979323846, 1e-9);
  EXPECT_NEAR(rotationErrorDegrees(Rz, Rz), 0.0, 1e-6);
  double omega[3];
  relativeRotationVector(I, Rz, omega);
  EXPECT_NEAR(omega[0], 0.0, 1e-12);
  EXPECT_NEAR(omega[2], 0.1, 1e-12);
  const double t[3] = {0, 0, 100}, e[3] = {3, 4, 100};
  EXPECT_DOUBLE_EQ(translationErrorPercent(e, t), 5.0);
  EXPECT_DOUBLE_EQ(focalErrorPercent(735, 700), 5.0);
}

TEST(ShowMarkerFrameOption, SetsTheFlagAndTakesNoValue) {
  struct Row {
    std::vector<const char*> args;
    ParseOutcome outcome;
    bool show;
  };
  const Row rows[] = {
      {{"arviewer"}, ParseOutcome::kRun, false},
      {{"arviewer", "--show-marker-frame"}, ParseOutcome::kRun, true},
      {{"arviewer", "--show-marker-frame=yes"}, ParseOutcome::kUsageError, false},
  };
  for (const Row& r : rows) {
    ViewerOptions options;
    std::string message;
    EXPECT_EQ(parseOptions(static_cast<int>(r.args.size()), r.args.data(), &options, &message), r.outcome)
        << r.args.back();
    if (r.outcome == ParseOutcome::kRun) {
      EXPECT_EQ(options.showMarkerFrame, r.show) << r.args.back();
    }
  }
}

TEST(TrackLogPose, HeaderEndsWithThePoseAndTheTruePoseThenTheSheetsPose) {
  const std::string pose = ",f,r0,r1,r2,r3,r4,r5,r6,r7,r8,t0,t1,t2";
  const std::string truthPose = ",gt_f,gt_r0,gt_r1,gt_r2,gt_r3,gt_r4,gt_r5,gt_r6,gt_r7,gt_r8,gt_t0,gt_t1,gt_t2";
  const std::string sheet =
      ",sheet_r0,sheet_r1,sheet_r2,sheet_r3,sheet_r4,sheet_r5,sheet_r6,sheet_r7,sheet_r8,sheet_t0,sheet_t1,sheet_t2,"
      "cam_x,cam_y,cam_z";
  const std::string truthSheet =
      ",gt_sheet_r0,gt_sheet_r1,gt_sheet_r2,gt_sheet_r3,gt_sheet_r4,gt_sheet_r5,gt_sheet_r6,gt_sheet_r7,gt_sheet_r8,"
      "gt_sheet_t0,gt_sheet_t1,gt_sheet_t2,gt_cam_x,gt_cam_y,gt_cam_z";
  for (bool gt : {false, true}) {
    TrackLogColumns columns;
    columns.groundTruth = gt;
    columns.pose = true;
    std::string header;
    appendTrackLogHeader(columns, &header);
    const std::string tail =
        (gt ? "gt7y" + pose + truthPose + sheet + truthSheet : "p7y" + pose + sheet) + ",fy,cx,cy\n";
    ASSERT_GE(header.size(), tail.size());
    EXPECT_EQ(header.substr(header.size() - tail.size()), tail) << gt;
  }
}

// The pose columns of a logged frame: empty before the first calibration,
// then the chain's camera after smoothing next to the synthetic camera's.
TEST(TrackLogPose, RowsCarryTheSmoothedCameraOnceCalibrated) {
  ViewerState state;
  state.device = createSteppedSyntheticDevice(stillMarker(60, 35));
  createSlots(state);
  state.panel.threeViewMode = false;
  state.slots[kDetectionView]->detect = true;
  setupTracking(state);
  state.tracker.params.design = true;  // the original chain
  TrackLogColumns columns;
  columns.groundTruth = true;
  columns.pose = true;
  std::vector<std::string> rows;
  runFrames(state, 3, [&](ViewerState& s) {
    if (s.framesProcessed > 1) updateTracking(s, s.frame.width, s.frame.height);
    std::string line;
    appendTrackLogRow(columns, frameRecord(s), &line);
    rows.push_back(line);
  });
  ASSERT_EQ(rows.size(), 3u);

  const auto fields = viewer_test::csvFields;
  // frame, found, 16 points, 16 true points, 13 pose, 13 true pose, 15
  // sheet pose, 15 true sheet pose, fy, cx, cy.
  const std::vector<std::string> first = fields(rows[0]);
  ASSERT_EQ(first.size(), 2u + 16 + 16 + 13 + 13 + 15 + 15 + 3);
  for (int k = 60; k < 75; ++k) EXPECT_EQ(first[k], "") << "no calibration yet, column " << k;
  for (int k = 90; k < 93; ++k) EXPECT_EQ(first[k], "") << "no calibration yet, column " << k;
  for (int k = 34; k < 47; ++k) EXPECT_EQ(first[k], "") << "no calibration yet, column " << k;
  EXPECT_DOUBLE_EQ(std::stod(first[47]), 700.0) << "gt_f";

  const std::vector<std::string> last = fields(rows[2]);
  const capture::GroundTruth* gt = state.device->groundTruth();
  EXPECT_NEAR(std::stod(last[34]), state.tracker.camera.focalLength, 1e-6 * state.tracker.camera.focalLength);
  for (int i = 0; i < 9; ++i) {
    EXPECT_NEAR(std::stod(last[35 + i]), state.tracker.camera.rotation[i], 1e-9) << "r" << i;
    EXPECT_NEAR(std::stod(last[48 + i]), gt->r[i], 1e-9) << "gt_r" << i;
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(std::stod(last[44 + i]), state.tracker.camera.translation[i], 1e-6) << "t" << i;
    EXPECT_NEAR(std::stod(last[57 + i]), gt->t[i], 1e-6) << "gt_t" << i;
  }
  // The sheet's pose: R_s = F R F, t_s = F T with F = diag(1, -1, 1), and the
  // camera's centre -R_s^T t_s; the truth's the same way.
  const double f[3] = {1, -1, 1};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      EXPECT_NEAR(std::stod(last[60 + 3 * i + j]), f[i] * f[j] * state.tracker.camera.rotation[3 * i + j], 1e-9);
      EXPECT_NEAR(std::stod(last[75 + 3 * i + j]), f[i] * f[j] * gt->r[3 * i + j], 1e-9);
    }
    EXPECT_NEAR(std::stod(last[69 + i]), f[i] * state.tracker.camera.translation[i], 1e-6) << "sheet_t" << i;
    EXPECT_NEAR(std::stod(last[84 + i]), f[i] * gt->t[i], 1e-6) << "gt_sheet_t" << i;
    double centre = 0;
    for (int k = 0; k < 3; ++k) centre -= f[k] * f[i] * gt->r[3 * k + i] * f[k] * gt->t[k];
    EXPECT_NEAR(std::stod(last[87 + i]), centre, 1e-6) << "gt camera " << i;
  }
  // The synthetic camera stands in front of the sheet's bottom edge (y < 0),
  // above it (z > 0), on the centre line (yaw 0): 60 units away, tilted 35.
  EXPECT_NEAR(std::stod(last[87]), 0.0, 1e-6);
  EXPECT_NEAR(std::stod(last[88]), -60 * std::sin(35 * M_PI / 180), 1e-6);
  EXPECT_NEAR(std::stod(last[89]), 60 * std::cos(35 * M_PI / 180), 1e-6);
  // Without a camera file: fy = f, and the principal point at the frame's
  // centre in whole pixels.
  EXPECT_NEAR(std::stod(last[90]), state.tracker.camera.focalLength, 1e-6 * state.tracker.camera.focalLength);
  EXPECT_EQ(last[91], "320");
  EXPECT_EQ(last[92], "240");
}

// The whole chain on rendered frames: detection view with its default
// filters and detection on, then the tracking step.
TEST(TrackingHeadless, StillMarkerAt60Tilted35IsFoundEveryFrameAndPosedWithinBounds) {
  constexpr long kFrames = 30;
  constexpr long kSettle = 10;
  ViewerState state;
  state.device = createSteppedSyntheticDevice(stillMarker(60, 35));
  createSlots(state);
  state.panel.threeViewMode = false;  // the colour views play no part in tracking
  state.slots[kDetectionView]->detect = true;
  setupTracking(state);
  state.tracker.params.design = true;  // the original chain

  long detected = 0, posed = 0;
  double worstRotation = 0, worstTranslation = 0;
  const long done = runFrames(state, kFrames, [&](ViewerState& s) {
    const long frame = s.framesProcessed - 1;
    // A pair found in this frame (the identification otherwise reuses the
    // last one, which gives the same points).
    if (s.detector.search.havePair) ++detected;
    s.detector.search.havePair = false;
    const bool usable = updateTracking(s, s.frame.width, s.frame.height);
    const capture::GroundTruth* gt = s.device->groundTruth();
    ASSERT_NE(gt, nullptr);
    if (frame < kSettle) return;
    ASSERT_TRUE(usable) << "frame " << frame;
    ++posed;
    const CameraModel truthCam = truthCamera(*gt);
    worstRotation = std::max(worstRotation, rotationErrorDegrees(s.tracker.camera.rotation, truthCam.rotation));
    worstTranslation =
        std::max(worstTranslation, translationErrorPercent(s.tracker.camera.translation, truthCam.translation));
  });
  ASSERT_EQ(done, kFrames);
  EXPECT_EQ(detected, kFrames);
  EXPECT_EQ(posed, kFrames - kSettle);
  EXPECT_LT(worstRotation, 3.0);
  // The default chain fixes the focal length from the first frame's
  // whole-pixel corners, and its error stays in the depth: 5.8 % on this
  // picture (3.1 % on the mirror image the synthetic camera used to render;
  // 1.3 to 6.4 % over nearby poses).
  EXPECT_LT(worstTranslation, 7.0);
}

// Sub-pixel corners and the true focal length: the accuracy the two options
// are for, with room for other renderings of the same picture.
TEST(TrackingHeadless, StillMarkerAt60Tilted35WithSubpixelAndKnownFocalLength) {
  constexpr long kFrames = 30;
  constexpr long kSettle = 10;
  ViewerState state;
  const capture::SyntheticOptions options = stillMarker(60, 35);
  state.device = createSteppedSyntheticDevice(options);
  createSlots(state);
  state.panel.threeViewMode = false;
  state.slots[kDetectionView]->detect = true;
  setupTracking(state);
  state.tracker.params.design = true;  // the original chain
  state.detector.params.refine = true;
  state.tracker.params.knownFocalLength = options.focal;

  long refined = 0, posed = 0;
  double worstCorner = 0, worstRotation = 0, worstTranslation = 0;
  const long done = runFrames(state, kFrames, [&](ViewerState& s) {
    const long frame = s.framesProcessed - 1;
    const capture::GroundTruth* gt = s.device->groundTruth();
    ASSERT_NE(gt, nullptr);
    if (s.detector.refinedThisFrame) ++refined;
    for (int i = 0; i < 8; ++i) {
      worstCorner = std::max(worstCorner, std::hypot(s.detector.refinedPoints.x[i] - gt->points[i][0],
                                                     s.detector.refinedPoints.y[i] - gt->points[i][1]));
    }
    const bool usable = updateTracking(s, s.frame.width, s.frame.height);
    if (frame < kSettle) return;
    ASSERT_TRUE(usable) << "frame " << frame;
    ++posed;
    const CameraModel truthCam = truthCamera(*gt);
    EXPECT_EQ(s.tracker.camera.focalLength, options.focal);
    worstRotation = std::max(worstRotation, rotationErrorDegrees(s.tracker.camera.rotation, truthCam.rotation));
    worstTranslation =
        std::max(worstTranslation, translationErrorPercent(s.tracker.camera.translation, truthCam.translation));
  });
  ASSERT_EQ(done, kFrames);
  EXPECT_EQ(refined, kFrames);
  EXPECT_EQ(posed, kFrames - kSettle);
  EXPECT_LT(worstCorner, 0.3);
  EXPECT_LT(worstRotation, 1.0);
  EXPECT_LT(worstTranslation, 1.0);
}

// Forwards to the stepped synthetic camera and, from frame `coverFrom` on,
// lays a grey disc (a fingertip) over outer corner 1.
class CoveringDevice : public capture::CaptureDevice {
 public:
  CoveringDevice(const capture::SyntheticOptions& o, long coverFrom)
      : inner_(createSteppedSyntheticDevice(o)), width_(o.width), height_(o.height), coverFrom_(coverFrom) {}
  int connect(int index) override { return inner_->connect(index); }
  int setLive(int live) override { return inner_->setLive(live); }
  int queryLive(int query) override { return inner_->queryLive(query); }
  int showDialog(int number, void* parent) override { return inner_->showDialog(number, parent); }
  void frameSize(int* width, int* height) override { inner_->frameSize(width, height); }
  const capture::GroundTruth* groundTruth() const override { return inner_->groundTruth(); }
  std::string describe() const override { return inner_->describe(); }
  int grab(unsigned char* const* planes, int mode, int timeoutMs) override {
    const int result = inner_->grab(planes, mode, timeoutMs);
    if (result == 1 && frame_++ >= coverFrom_) {
      const capture::GroundTruth* t = inner_->groundTruth();
      const double cx = t->points[1][0], cy = t->points[1][1], radius = 70;
      for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) {
          if (std::hypot(x - cx, y - cy) > radius) continue;
          unsigned char* p = planes[0] + (static_cast<size_t>(y) * width_ + x) * 3;
          p[0] = 120, p[1] = 140, p[2] = 170;
        }
    }
    return result;
  }

 private:
  std::unique_ptr<capture::CaptureDevice> inner_;
  int width_, height_;
  long coverFrom_;
  long frame_ = 0;
};

// Regression: a frame whose sides do not fit straight edges (here a finger
// over a corner) must count as a frame without a marker: the last refined
// points stay, as the whole-pixel ones do.
TEST(TrackingHeadless, CoveredCornerKeepsTheLastRefinedPoints) {
  constexpr long kGood = 3, kFrames = 6;
  ViewerState state;
  state.device = std::make_unique<CoveringDevice>(stillMarker(60, 35), kGood);
  createSlots(state);
  state.panel.threeViewMode = false;
  state.slots[kDetectionView]->detect = true;
  setupTracking(state);
  state.tracker.params.design = true;  // the original chain
  state.detector.params.refine = true;

  RefinedMarkerPoints lastGood;
  MarkerPoints lastGoodWhole;
  const long done = runFrames(state, kFrames, [&](ViewerState& s) {
    const long frame = s.framesProcessed - 1;
    if (frame < kGood) {
      ASSERT_TRUE(s.detector.refinedThisFrame) << "frame " << frame;
      lastGood = s.detector.refinedPoints;
      lastGoodWhole = s.detector.points;
      return;
    }
    EXPECT_FALSE(s.detector.refinedThisFrame) << "frame " << frame;
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(s.detector.refinedPoints.x[i], lastGood.x[i]) << "frame " << frame << " point " << i;
      EXPECT_EQ(s.detector.refinedPoints.y[i], lastGood.y[i]) << "frame " << frame << " point " << i;
      EXPECT_EQ(s.detector.points.points[i].x, lastGoodWhole.points[i].x) << "frame " << frame << " point " << i;
      EXPECT_EQ(s.detector.points.points[i].y, lastGoodWhole.points[i].y) << "frame " << frame << " point " << i;
    }
  });
  ASSERT_EQ(done, kFrames);
}

}  // namespace
}  // namespace viewer
