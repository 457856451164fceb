// The OpenGL side of the tracking chain in a hidden window: the matrices it
// loads, light 0 at the eye, nothing loaded without a usable camera, and the
// marker frame overlay drawn where the marker is.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "app/draw/marker_frame.h"
#include "app/draw/tracked_overlay.h"
#include "common/marker_geometry.h"
#include "app/frame/tracking_chain.h"
#include "app/frame/viewer_state.h"
#include "platform/synthetic_camera.h"
#include "platform/toolkit.h"
#include "tests/app/test_support.h"

namespace viewer {
namespace {

constexpr int kWidth = 800, kHeight = 600;

class GlTracking : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { canvas_ = viewer_test::openHiddenCanvas("glTrackingRedraw"); }

  void SetUp() override {
    if (canvas_ == nullptr) GL_TEST_UNAVAILABLE("no X display or OpenGL context");
    toolkit::makeCurrent(canvas_);
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    setupTracking(state_);
    state_.tracker.params.design = true;  // the original chain
  }

  // A still marker seen by a camera of the frame's size; the identified
  // points are its exact points rounded.
  void identify(int width, int height, double focal) {
    capture::SyntheticOptions o;
    o.width = width;
    o.height = height;
    o.focal = focal;
    o.motion = capture::SyntheticMotion::Static;
    o.distance = 60;
    o.tilt = 35;
    capture::SyntheticCamera camera(o);
    camera.groundTruth(0, &truth_);
    for (int i = 0; i < 8; ++i) {
      state_.detector.points.points[i] = {static_cast<int>(std::lround(truth_.points[i][0])),
                                       static_cast<int>(std::lround(truth_.points[i][1]))};
    }
    state_.frame.width = width;
    state_.frame.height = height;
  }

  // The frame step's tracking, then the drawing, as a processed frame gets.
  void trackAndDraw() {
    trackFrame(state_);
    drawTrackedOverlays(state_, kWidth, kHeight);
  }

  static std::vector<double> matrix(GLenum which) {
    std::vector<double> m(16);
    glGetDoublev(which, m.data());
    return m;
  }

  std::vector<unsigned char> pixels() {
    std::vector<unsigned char> p(static_cast<std::size_t>(kWidth) * kHeight * 3);
    glFinish();
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, p.data());
    return p;
  }

  static toolkit::Element* canvas_;
  ViewerState state_;
  capture::GroundTruth truth_;
};

toolkit::Element* GlTracking::canvas_ = nullptr;

TEST_F(GlTracking, LoadsTheCameraPutsLight0AtTheEyeAndRestoresTheEnableState) {
  identify(640, 480, 700);
  glEnable(GL_TEXTURE_2D);
  // Whatever the modelview was, the light ends up at the eye.
  glTranslated(5, 6, 7);
  trackAndDraw();

  ASSERT_TRUE(usableCamera(state_.tracker.camera));
  const std::vector<double> P = matrix(GL_PROJECTION_MATRIX);
  const std::vector<double> M = matrix(GL_MODELVIEW_MATRIX);
  for (int i = 0; i < 16; ++i) {
    EXPECT_NEAR(P[i], state_.tracker.projection[i], 1e-6 * (1 + std::fabs(state_.tracker.projection[i]))) << i;
    EXPECT_NEAR(M[i], state_.tracker.modelview[i], 1e-5 * (1 + std::fabs(state_.tracker.modelview[i]))) << i;
  }
  GLfloat light[4];
  glGetLightfv(GL_LIGHT0, GL_POSITION, light);  // eye coordinates
  EXPECT_EQ(light[0], 0.0f);
  EXPECT_EQ(light[1], 0.0f);
  EXPECT_EQ(light[2], 0.0f);
  EXPECT_EQ(light[3], 1.0f);
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Regression: the tracking ran inside the redraw, so every expose stepped the
// smoothers again without a new frame and moved the pose.
TEST_F(GlTracking, RedrawsWithoutANewFrameKeepThePoseAndThePicture) {
  identify(640, 480, 700);
  state_.showMarkerFrame = true;
  state_.panel.threeViewMode = false;
  for (int k = 0; k < 3; ++k) trackFrame(state_);  // a moving smoother
  ASSERT_TRUE(state_.tracker.cameraUsable);
  const CameraModel camera = state_.tracker.camera;
  drawTrackedOverlays(state_, kWidth, kHeight);
  const std::vector<unsigned char> first = pixels();
  for (int redraw = 0; redraw < 5; ++redraw) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawTrackedOverlays(state_, kWidth, kHeight);
  }
  EXPECT_EQ(pixels(), first);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(state_.tracker.camera.rotation[i], camera.rotation[i]) << i;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(state_.tracker.camera.translation[i], camera.translation[i]) << i;
}

// Regression: with no usable focal length the projection was built and
// loaded anyway (a frustum divided by zero).
TEST_F(GlTracking, NoUsableCameraLoadsAndDrawsNothing) {
  identify(640, 480, 700);
  state_.showMarkerFrame = true;
  state_.tracker.calibrated = true;
  state_.tracker.camera.focalLength = 0;
  glMatrixMode(GL_MODELVIEW);
  glTranslated(1, 2, 3);
  const std::vector<double> before = matrix(GL_MODELVIEW_MATRIX);
  trackAndDraw();
  EXPECT_EQ(matrix(GL_MODELVIEW_MATRIX), before);
  const std::vector<double> P = matrix(GL_PROJECTION_MATRIX);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(P[i], i % 5 == 0 ? 1.0 : 0.0) << i;
  for (unsigned char v : pixels()) ASSERT_EQ(v, 0);
}

// The projection is made for the frame's own size and the overlay drawn where
// the detection view's picture is (the window in one-view mode, view 1's
// quarter in three-view mode), so it lines up with the picture at any frame
// size (regressions: it was made for 320 x 240 whatever the frame; in
// three-view mode it was drawn for 800 x 600 over the whole window, at twice
// view 1's coordinates).
TEST_F(GlTracking, MarkerFrameIsDrawnOnTheMarkerOnlyWhenAsked) {
  struct Size {
    int width, height;
    double focal;
    bool threeViews;
  };
  for (const Size size : {Size{320, 240, 350, false}, Size{640, 480, 700, false}, Size{640, 480, 700, true},
                          Size{320, 240, 350, true}}) {
    SCOPED_TRACE(testing::Message() << size.width << (size.threeViews ? " three views" : " one view"));
    setupTracking(state_);
    state_.tracker.params.design = true;  // the original chain
    state_.tracker.pointFilter.release();
  state_.tracker.poseFilter.release();
    state_.showMarkerFrame = false;
    identify(size.width, size.height, size.focal);
    state_.panel.threeViewMode = size.threeViews;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    trackAndDraw();
    for (unsigned char v : pixels()) ASSERT_EQ(v, 0) << "no model and no marker frame: nothing drawn";

    setupTracking(state_);

    state_.tracker.params.design = true;  // the original chain
    state_.tracker.pointFilter.release();
  state_.tracker.poseFilter.release();
    identify(size.width, size.height, size.focal);
    state_.showMarkerFrame = true;
    trackAndDraw();
    const std::vector<unsigned char> p = pixels();
    // Each outline corner: a yellow pixel within 3 window pixels of where the
    // true corner is (frame pixel c maps to window (c + 1/2) * 800 / width;
    // in three-view mode view 1 is the top left quarter).
    const double scale = size.threeViews ? 0.5 : 1.0, top = size.threeViews ? kHeight / 2.0 : 0.0;
    for (int i = 0; i < 8; ++i) {
      const double wx = (truth_.points[i][0] + 0.5) * kWidth * scale / size.width;
      const double wy = top + (truth_.points[i][1] + 0.5) * kHeight * scale / size.height;
      bool yellow = false;
      for (int dy = -3; dy <= 3 && !yellow; ++dy) {
        for (int dx = -3; dx <= 3 && !yellow; ++dx) {
          const int x = static_cast<int>(wx) + dx, y = static_cast<int>(wy) + dy;
          if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) continue;
          const unsigned char* q = &p[(static_cast<std::size_t>(y) * kWidth + x) * 3];
          yellow = q[0] > 200 && q[1] > 200 && q[2] < 60;
        }
      }
      EXPECT_TRUE(yellow) << "corner " << i << " at " << wx << ", " << wy;
    }
  }
}

// The axes drawn through the chain's modelview are a right-handed frame in
// OpenGL's eye space (Z = X x Y), of the length they claim, from the marker's
// origin, and the outlines lie in the marker's plane on its rectangles.
TEST(MarkerFrame, AxesFormTheModelsRightHandedFrameAtTheMarkersOrigin) {
  ViewerState state;
  setupTracking(state);
  state.tracker.params.design = true;  // the original chain
  capture::SyntheticOptions o;
  o.motion = capture::SyntheticMotion::Static;
  o.distance = 60;
  o.tilt = 35;
  capture::GroundTruth truth;
  capture::SyntheticCamera(o).groundTruth(0, &truth);
  for (int i = 0; i < 8; ++i) {
    state.detector.points.points[i] = {static_cast<int>(std::lround(truth.points[i][0])),
                                    static_cast<int>(std::lround(truth.points[i][1]))};
  }
  ASSERT_TRUE(updateTracking(state, o.width, o.height));
  double xyz[kMarkerFrameSegments * 6];
  markerFrameSegments(xyz);
  const double* M = state.tracker.modelview;
  const auto eye = [&](const double* v, double* out) {
    for (int r = 0; r < 3; ++r) out[r] = M[r] * v[0] + M[4 + r] * v[1] + M[8 + r] * v[2] + M[12 + r];
  };
  double origin[3], axis[3][3];
  const double zero[3] = {0, 0, 0};
  eye(zero, origin);
  for (int a = 0; a < 3; ++a) {
    const double* seg = xyz + 6 * (8 + a);
    double start[3];
    eye(seg, start);
    eye(seg + 3, axis[a]);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(start[k], origin[k], 1e-9) << "axis " << a;
      axis[a][k] -= origin[k];
    }
    EXPECT_NEAR(std::sqrt(axis[a][0] * axis[a][0] + axis[a][1] * axis[a][1] + axis[a][2] * axis[a][2]),
                kMarkerAxisLength, 1e-3) << "axis " << a;
  }
  const double* X = axis[0];
  const double* Y = axis[1];
  const double* Z = axis[2];
  const double cross[3] = {X[1] * Y[2] - X[2] * Y[1], X[2] * Y[0] - X[0] * Y[2], X[0] * Y[1] - X[1] * Y[0]};
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(cross[k] / kMarkerAxisLength, Z[k], 1e-3) << k;

  for (int s = 0; s < 8; ++s) {
    const double* r = s < 4 ? marker::kOuterRect : marker::kInnerRect;
    for (int e = 0; e < 2; ++e) {
      const double* v = xyz + 6 * s + 3 * e;
      EXPECT_TRUE((v[0] == r[0] || v[0] == r[2]) && (v[1] == r[1] || v[1] == r[3]) && v[2] == 0.0) << s;
    }
  }
}

}  // namespace
}  // namespace viewer
