#include "tracking/calibration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "synthetic_camera.h"

namespace {

using synthetic::Camera;
using synthetic::Grid;

void expectCamera(const Camera& truth, double f, const double* T, const double* R,
                  const char* name) {
  EXPECT_NEAR(f, truth.f, 1e-7 * truth.f) << name;
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(T[i], truth.T[i], 1e-9 * 100) << name << " T" << i;
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(R[i], truth.R[i], 1e-10) << name << " r" << i + 1;
}

TEST(CalibrateFirst, RecoversSyntheticCameras) {
  struct Case {
    const char* name;
    Camera truth;
  };
  const Case cases[] = {
      {"Rz(20) Rx(30)", synthetic::camera(800, 1, 2, 100, 20, 30)},
      {"Rz(200) Rx(30)", synthetic::camera(800, 1, 2, 100, 200, 30)},
      {"Rz(20) Rx(-30)", synthetic::camera(800, 1, 2, 100, 20, -30)},
      {"off-centre, far", synthetic::camera(650, -20, 15, 250, -75, 50)},
  };
  for (const Case& c : cases) {
    const Grid g = synthetic::project(c.truth);
    double f = 0, T[3] = {0, 0, 0}, R[9] = {};
    ASSERT_EQ(calibrate_first(Grid::kCount, g.X, g.Y, g.u, g.v, &f, T, R), 1) << c.name;
    expectCamera(c.truth, f, T, R, c.name);
  }
}

// Stage 3 takes r3 >= 0, which is the mirror pose when the true r3 is
// negative (here Rz(20) Rx(-30)): stage 4 answers with f < 0 and the sign
// flip of r3, r6, r7, r8 plus a second stage 4 make it positive.
TEST(CalibrateFirst, NegativeFocalLengthFromTheFirstStageFourIsFlipped) {
  const Camera truth = synthetic::camera(800, 1, 2, 100, 20, -30);
  const Grid g = synthetic::project(truth);
  const int N = Grid::kCount;
  double f = 0, T[3] = {0, 0, 0}, R[9];
  ASSERT_EQ(calib_linear_stage(N, g.X, g.Y, g.u, g.v), 1);
  ASSERT_EQ(calib_translation_xy(N, g.X, g.Y, g.u, g.v, T), 1);
  calib_rotation(T, R);
  ASSERT_EQ(calib_focal_depth(N, g.X, g.Y, g.u, g.v, &f, T, R), 1);
  EXPECT_NEAR(f, -800.0, 1e-6);
  EXPECT_GT(R[2], 0.0);

  ASSERT_EQ(calibrate_first(N, g.X, g.Y, g.u, g.v, &f, T, R), 1);
  EXPECT_NEAR(f, 800.0, 1e-6);
  EXPECT_LT(R[2], 0.0);
}

TEST(CalibrateNext, RefitsDepthForTheGivenFocalLength) {
  const Camera truth = synthetic::camera(800, 1, 2, 100, 20, 30);
  const Grid g = synthetic::project(truth);
  double T[3] = {0, 0, 0}, R[9];
  ASSERT_EQ(calibrate_next(Grid::kCount, g.X, g.Y, g.u, g.v, 800.0, T, R), 1);
  expectCamera(truth, 800.0, T, R, "f = 800");

  ASSERT_EQ(calibrate_next(Grid::kCount, g.X, g.Y, g.u, g.v, 400.0, T, R), 1);
  EXPECT_NEAR(T[2], 49.89, 0.01);
  EXPECT_NEAR(T[0], 1.0, 1e-9) << "Tx and Ty do not depend on f";
  EXPECT_NEAR(T[1], 2.0, 1e-9);
}

// The same with Rz(200): stage 4 is only used for its sign, and calibrate_next
// still turns the mirror pose round.
TEST(CalibrateNext, FlipsTheMirrorPose) {
  const Camera truth = synthetic::camera(800, 1, 2, 100, 200, 30);
  const Grid g = synthetic::project(truth);
  double T[3] = {0, 0, 0}, R[9];
  ASSERT_EQ(calibrate_next(Grid::kCount, g.X, g.Y, g.u, g.v, 800.0, T, R), 1);
  expectCamera(truth, 800.0, T, R, "Rz(200)");
}

TEST(Calibration, DegenerateDataFailsAndLeavesTheModel) {
  // Every point at the same place: stage 1 has no solution.
  std::vector<double> X(64, 1.0), Y(64, 2.0), u(64, 3.0), v(64, 4.0);
  CameraModel model{123.0, {1, 2, 3}, {9, 8, 7, 6, 5, 4, 3, 2, 1}};
  const CameraModel before = model;
  EXPECT_EQ(calibrate_first(64, X.data(), Y.data(), u.data(), v.data(), &model.focalLength,
                            model.translation, model.rotation),
            0);
  EXPECT_EQ(calibrate_next(64, X.data(), Y.data(), u.data(), v.data(), 800.0, model.translation,
                           model.rotation),
            0);
  EXPECT_EQ(model.focalLength, before.focalLength);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(model.translation[i], before.translation[i]);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(model.rotation[i], before.rotation[i]);

  // Stage 4 takes at most 64 points.
  const Camera truth = synthetic::camera(800, 1, 2, 100, 20, 30);
  const Grid g = synthetic::project(truth);
  double f = 0, T[3], R[9];
  EXPECT_EQ(calib_focal_depth(65, g.X, g.Y, g.u, g.v, &f, T, R), 0);
  EXPECT_EQ(calib_linear_stage(129, g.X, g.Y, g.u, g.v), 0);
}

// What a failing full calibration leaves: when stage 1 fails nothing is
// written; when stage 4 fails Tx, Ty and the rotation are already written,
// the focal length and Tz are not.
TEST(CalibrateFirst, FailureWritesOnlyWhatTheStagesBeforeItWrote) {
  struct Row {
    const char* name;
    Camera truth;
    bool degenerate;  // every point at one place
    int extraPoints;  // copies of the last point beyond the 64 of the grid
    bool poseWritten;
  };
  const Row rows[] = {
      {"stage 1 fails", synthetic::camera(800, 1, 2, 100, 20, 30), true, 0, false},
      {"stage 4 fails: more than 64 points", synthetic::camera(800, 1, 2, 100, 20, 30), false, 1, true},
      // Facing the marker squarely, w = r7 X + r8 Y is 0 at every point and
      // f and Tz only appear as their ratio: stage 4 has no solution.
      {"stage 4 fails: head-on (w = 0)", synthetic::camera(800, 1, 2, 100, 0, 0), false, 0, true},
  };
  for (const Row& r : rows) {
    const Grid g = synthetic::project(r.truth);
    std::vector<double> X(g.X, g.X + Grid::kCount), Y(g.Y, g.Y + Grid::kCount);
    std::vector<double> u(g.u, g.u + Grid::kCount), v(g.v, g.v + Grid::kCount);
    for (int k = 0; k < r.extraPoints; ++k) {
      X.push_back(X.back()), Y.push_back(Y.back()), u.push_back(u.back()), v.push_back(v.back());
    }
    if (r.degenerate) {
      for (std::size_t k = 0; k < X.size(); ++k) X[k] = 1, Y[k] = 2, u[k] = 3, v[k] = 4;
    }
    CameraModel model{123.0, {-1, -2, -3}, {9, 8, 7, 6, 5, 4, 3, 2, 1}};
    const CameraModel before = model;
    EXPECT_EQ(calibrate_first(static_cast<int>(X.size()), X.data(), Y.data(), u.data(), v.data(),
                              &model.focalLength, model.translation, model.rotation),
              0)
        << r.name;
    EXPECT_EQ(model.focalLength, before.focalLength) << r.name;
    EXPECT_EQ(model.translation[2], before.translation[2]) << r.name;
    if (r.poseWritten) {
      EXPECT_NEAR(model.translation[0], r.truth.T[0], 1e-9) << r.name;
      EXPECT_NEAR(model.translation[1], r.truth.T[1], 1e-9) << r.name;
      // r3 and r6 come from a square root: rounding of order 1e-16 under it
      // gives 1e-8 for a head-on camera.
      for (int i = 0; i < 9; ++i) EXPECT_NEAR(model.rotation[i], r.truth.R[i], 1e-7) << r.name << " r" << i + 1;
    } else {
      for (int i = 0; i < 2; ++i) EXPECT_EQ(model.translation[i], before.translation[i]) << r.name;
      for (int i = 0; i < 9; ++i) EXPECT_EQ(model.rotation[i], before.rotation[i]) << r.name;
    }
  }
}

// Stage 2 on given coefficients, with the sign settled by a reference point
// (u, v) = (3, 4) at the model origin: x' = Ty*a3, y' = Ty.
TEST(CalibTranslationXY, CasesOfTySquared) {
  struct Case {
    const char* name;
    double a[5];
    int result;
    double Ty;  // checked when result is 1
  };
  const Case cases[] = {
      {"a1 = a2 = 0", {0, 0, 0.5, 0.3, 0.4}, 1, 2.0},
      {"a4 = a5 = 0", {0.6, 0.8, 0.5, 0, 0}, 1, 1.0},
      {"a1 = a4 = 0", {0, 0.6, 0.5, 0, 0.8}, 1, 1.0},
      {"only a2, a5 vanish", {0.3, 0, 0.5, 0.4, 0}, 1, 2.0},
      // Rows (0.6, 0.8) and (-0.8, 0.6) of an in-plane rotation: S = 2, D = 1,
      // Ty^2 = (2 - 0)/2 = 1.
      {"general", {0.6, 0.8, 0.5, -0.8, 0.6}, 1, 1.0},
      // D = a1*a5 - a4*a2 = 0 divided by zero.
      {"general with D = 0", {1, 1, 0.5, 1, 1}, 0, 0},
      {"all vanish", {0, 0, 0.5, 0, 0}, 0, 0},
  };
  const double X[] = {0.0}, Y[] = {0.0}, u[] = {3.0}, v[] = {4.0};
  for (const Case& c : cases) {
    calib_set_coefficients(c.a);
    double T[3] = {42, 42, 42};
    EXPECT_EQ(calib_translation_xy(1, X, Y, u, v, T), c.result) << c.name;
    if (c.result == 1) {
      EXPECT_NEAR(T[1], c.Ty, 1e-12) << c.name;
      EXPECT_NEAR(T[0], 0.5 * c.Ty, 1e-12) << c.name;
    } else {
      EXPECT_EQ(T[0], 42.0) << c.name;
      EXPECT_EQ(T[1], 42.0) << c.name;
    }
    EXPECT_EQ(T[2], 42.0) << c.name << ": Tz is not stage 2's";
  }
  // The reference point below and left of the centre turns the sign round.
  const double un[] = {-3.0}, vn[] = {-4.0};
  const double a[5] = {0, 0, 0.5, 0.3, 0.4};
  calib_set_coefficients(a);
  double T[3];
  ASSERT_EQ(calib_translation_xy(1, X, Y, un, vn, T), 1);
  EXPECT_EQ(T[1], -2.0);
}

// 1 - r1^2 - r2^2 a hair below 0 used to give r3 = NaN.
TEST(CalibRotation, SlightlyNegativeSquareRootArgumentGivesZero) {
  const double a[5] = {0.6, 0.8000001, 0.0, -0.8000001, 0.6};
  calib_set_coefficients(a);
  const double T[3] = {0, 1, 0};
  double R[9];
  calib_rotation(T, R);
  for (double r : R) EXPECT_TRUE(std::isfinite(r));
  EXPECT_EQ(R[2], 0.0);
  EXPECT_EQ(R[5], 0.0);
  EXPECT_NEAR(R[8], 0.6 * 0.6 + 0.8000001 * 0.8000001, 1e-12);
}

}  // namespace
