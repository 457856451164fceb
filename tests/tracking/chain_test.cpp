// The modules together in the order the tracking chain calls them, on a still
// marker seen by a synthetic camera: first frame unfiltered with the full
// calibration, later frames smoothed with calibrate_next.
#include <gtest/gtest.h>

#include "common/marker_geometry.h"
#include "synthetic_camera.h"
#include "tracking/calibration.h"
#include "tracking/camera_matrices.h"
#include "tracking/homography.h"
#include "tracking/kalman.h"
#include "tracking/smoothing.h"

namespace {

// Runs 30 frames of the same image points, so that whatever the filters and the repeated
// calibration add must settle on the true camera. The matrices of the last frame are then used to
// draw the marker's points back onto the image.
TEST(TrackingChain, StillMarkerGivesTheCameraAndDrawsItsCornersInPlace) {
  const synthetic::Camera truth = synthetic::camera(800, 1, 2, 100, 20, 30);
  double imageX[8], imageY[8];
  for (int i = 0; i < 8; ++i) {
    const double X = marker::kPointX[i], Y = marker::kPointY[i];
    // The marker lies in the plane Z = 0, so the third column of the rotation drops out. No centre
    // is added: image coordinates are measured from the principal point.
    const double w = truth.R[6] * X + truth.R[7] * Y + truth.T[2];
    imageX[i] = truth.f * (truth.R[0] * X + truth.R[1] * Y + truth.T[0]) / w;
    imageY[i] = truth.f * (truth.R[3] * X + truth.R[4] * Y + truth.T[1]) / w;
  }

  KalmanFilter* points = nullptr;
  KalmanFilter* pose = nullptr;
  CameraModel camera{};
  double gX[64], gY[64], gU[64], gV[64], P[16], M[16];
  for (int frame = 0; frame < 30; ++frame) {
    double cx[8], cy[8];
    // The smoothing gets copies, so imageX and imageY stay the exact points for the check at the
    // end.
    for (int i = 0; i < 8; ++i) cx[i] = imageX[i], cy[i] = imageY[i];
    if (points == nullptr)
      points = smooth_points_create(8, cx, cy, 0.5f);
    else
      smooth_points_update(8, cx, cy, 0.1f, 1, points);
    // The 8 x 8 grid yields the 64 point pairs that the four arrays hold and that both
    // calibrations are told to use.
    ASSERT_EQ(
        build_calibration_grid(8, marker::kPointX, marker::kPointY, cx, cy, 8, 8, gX, gY, gU, gV),
        1);
    if (frame == 0) {
      ASSERT_EQ(calibrate_first(64, gX, gY, gU, gV, &camera.focalLength, camera.translation,
                                camera.rotation),
                1);
      EXPECT_NEAR(camera.focalLength, 800.0, 1e-6) << "first frame is not filtered";
    } else {
      // Only the first frame solves for the focal length; later frames are handed the value found
      // then, and work on the rotation and translation left by the frame before.
      ASSERT_EQ(calibrate_next(64, gX, gY, gU, gV, camera.focalLength, camera.translation,
                               camera.rotation),
                1);
    }
    if (pose == nullptr)
      pose = smooth_pose_create(2.0, 2.0, camera.rotation, camera.translation);
    else
      smooth_pose_update(0.05, 0.05, camera.rotation, camera.translation, 1.0, pose);
    build_projection(camera.focalLength, kCameraNear, kCameraFar, 800, 600, P);
    build_modelview(camera.translation, camera.rotation, M);
  }
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(camera.translation[i], truth.T[i], 1e-2) << i;
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(camera.rotation[i], truth.R[i], 1e-4) << i;

  // Each marker corner lands on its image point (in an 800 x 600 view).
  for (int i = 0; i < 8; ++i) {
    // Matrices are column-major, hence M[4 * c + r]. Normalised coordinates run from -1 to 1, so
    // half the view, 400 and 300, turns them back into pixels from the centre.
    const double in[4] = {marker::kPointX[i], marker::kPointY[i], 0, 1};
    double eye[4] = {}, clip[4] = {};
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) eye[r] += M[4 * c + r] * in[c];
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) clip[r] += P[4 * c + r] * eye[c];
    EXPECT_NEAR(clip[0] / clip[3] * 400.0, imageX[i], 0.05) << "corner " << i;
    EXPECT_NEAR(clip[1] / clip[3] * 300.0, imageY[i], 0.05) << "corner " << i;
  }
  kalman_release(points);
  kalman_release(pose);
}

}  // namespace
