#include "tracking/camera_matrices.h"

#include <gtest/gtest.h>

#include <cmath>

#include "synthetic_camera.h"

namespace {

TEST(BuildProjection, FocalLength400On800x600) {
  double P[16];
  for (double& p : P) p = 42.0;
  build_projection(400.0, kCameraNear, kCameraFar, 800, 600, P);
  const double expected[16] = {
      1, 0, 0, 0, 0, 4.0 / 3.0, 0, 0, 0, 0, -310.0 / 290.0, -1, 0, 0, -2.0 * 300.0 * 10.0 / 290.0,
      0};
  for (int i = 0; i < 16; ++i) EXPECT_DOUBLE_EQ(P[i], expected[i]) << i;
}

TEST(BuildModelview, IdentityRotationFiftyUnitsAhead) {
  const double T[3] = {0, 0, 50}, R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  double M[16];
  build_modelview(T, R, M);
  const double expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -50, 1};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(M[i], expected[i]) << i;
}

TEST(BuildModelview, ColumnMajorPlacement) {
  const double T[3] = {10, 11, 12}, R[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  double M[16];
  build_modelview(T, R, M);
  const double expected[16] = {1, 4, -7, 0, 2, 5, -8, 0, -3, -6, 9, 0, 10, 11, -12, 1};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(M[i], expected[i]) << i;
}

// projection * modelview takes a marker point (X, Y, 0) of a calibrated
// camera to normalised device coordinates (2u/width, 2v/height), and a model
// point (X, Y, Z) to where the camera sees (X, Y, -Z).
TEST(CameraMatrices, ProjectMarkerPointsWhereTheCalibrationSeesThem) {
  const synthetic::Camera c = synthetic::camera(800, 1, 2, 100, 20, 30);
  double P[16], M[16];
  build_projection(c.f, kCameraNear, kCameraFar, 640, 480, P);
  build_modelview(c.T, c.R, M);
  const double points[][3] = {{0, 0, 0}, {12.5, -7.5, 0}, {-3, 4, 5}};
  for (const auto& p : points) {
    double eye[4] = {0, 0, 0, 0}, clip[4] = {0, 0, 0, 0};
    const double in[4] = {p[0], p[1], p[2], 1};
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) eye[i] += M[4 * j + i] * in[j];
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) clip[i] += P[4 * j + i] * eye[j];
    const double x = c.R[0] * p[0] + c.R[1] * p[1] - c.R[2] * p[2] + c.T[0];
    const double y = c.R[3] * p[0] + c.R[4] * p[1] - c.R[5] * p[2] + c.T[1];
    const double w = c.R[6] * p[0] + c.R[7] * p[1] - c.R[8] * p[2] + c.T[2];
    EXPECT_NEAR(clip[0] / clip[3], 2.0 * (c.f * x / w) / 640.0, 1e-12);
    EXPECT_NEAR(clip[1] / clip[3], 2.0 * (c.f * y / w) / 480.0, 1e-12);
    EXPECT_NEAR(clip[3], w, 1e-12);
  }
}

// With fx, fy and an off-centre principal point, a camera point lands on
// the centre of the pixel the camera sees it at, and a pixel centre of the
// frame's corner (0, 0) or (W - 1, H - 1) half a pixel inside the viewport.
TEST(CameraMatrices, PrincipalPointProjectionPutsPixelCentresWhereTheTextureDoes) {
  const synthetic::Camera c = synthetic::camera(800, 1, 2, 100, 20, 30);
  const double fx = 810, fy = 790, cx = 331.5, cy = 228.25;
  const int W = 640, H = 480;
  double P[16], M[16];
  build_projection_principal(fx, fy, cx, cy, kCameraNear, kCameraFar, W, H, P);
  build_modelview(c.T, c.R, M);
  const double points[][3] = {{0, 0, 0}, {12.5, -7.5, 0}, {-3, 4, 5}};
  for (const auto& p : points) {
    double eye[4] = {0, 0, 0, 0}, clip[4] = {0, 0, 0, 0};
    const double in[4] = {p[0], p[1], p[2], 1};
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) eye[i] += M[4 * j + i] * in[j];
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) clip[i] += P[4 * j + i] * eye[j];
    const double x = c.R[0] * p[0] + c.R[1] * p[1] - c.R[2] * p[2] + c.T[0];
    const double y = c.R[3] * p[0] + c.R[4] * p[1] - c.R[5] * p[2] + c.T[1];
    const double w = c.R[6] * p[0] + c.R[7] * p[1] - c.R[8] * p[2] + c.T[2];
    const double u = cx + fx * x / w, v = cy + fy * y / w;
    EXPECT_NEAR(clip[0] / clip[3], 2.0 * (u + 0.5) / W - 1, 1e-12);
    EXPECT_NEAR(clip[1] / clip[3], 2.0 * (v + 0.5) / H - 1, 1e-12);
    EXPECT_NEAR(clip[3], w, 1e-12);
  }
  EXPECT_NEAR(P[8], 1 - 2 * (cx + 0.5) / W, 1e-15);
  EXPECT_NEAR(P[9], 1 - 2 * (cy + 0.5) / H, 1e-15);
  EXPECT_NEAR(P[0], 2 * fx / W, 1e-15);
  EXPECT_NEAR(P[5], 2 * fy / H, 1e-15);
}

}  // namespace
