#include "tracking/pose_solver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "common/marker_geometry.h"
#include "common/rotation3.h"
#include "tracking/calibration.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kN = marker::kPointCount;

double radians(double degrees) { return degrees * kPi / 180.0; }

// A camera of focal length f looking at the marker turned by
// R = Rz(z) Ry(y) Rx(x) (degrees) at translation t.
struct Truth {
  double f;
  double t[3];
  double z, y, x;
};

void truthRotation(const Truth& truth, double* R) {
  double Ry[9], Rx[9];
  mat3_rotation_z(radians(truth.z), R);
  mat3_rotation_y(radians(truth.y), Ry);
  mat3_rotation_x(radians(truth.x), Rx);
  mat3_multiply(R, Ry, R);
  mat3_multiply(R, Rx, R);
}

// Gaussian noise from mt19937's specified sequence (Box-Muller), so the
// literal bounds below hold with every standard library.
class Noise {
 public:
  explicit Noise(std::uint32_t seed) : engine_(seed) {}
  double next(double sigma) {
    const double a = (engine_() + 0.5) / 4294967296.0;
    const double b = (engine_() + 0.5) / 4294967296.0;
    return sigma * std::sqrt(-2.0 * std::log(a)) * std::cos(2.0 * kPi * b);
  }

 private:
  std::mt19937 engine_;
};

struct View {
  double u[kN], v[kN];
};

View project(const Truth& truth, Noise* noise = nullptr, double sigma = 0.0) {
  double R[9];
  truthRotation(truth, R);
  View view{};
  for (int i = 0; i < kN; ++i) {
    const double X = marker::kPointX[i], Y = marker::kPointY[i];
    const double x = R[0] * X + R[1] * Y + truth.t[0];
    const double y = R[3] * X + R[4] * Y + truth.t[1];
    const double w = R[6] * X + R[7] * Y + truth.t[2];
    view.u[i] = truth.f * x / w + (noise ? noise->next(sigma) : 0.0);
    view.v[i] = truth.f * y / w + (noise ? noise->next(sigma) : 0.0);
  }
  return view;
}

double rotationError(const double* A, const double* B) {
  double D[9];
  mat3_transpose_multiply(A, B, D);
  return mat3_rotation_angle(D);
}

double translationError(const double* a, const double* b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// RMS reprojection error (per point) of a camera on a view.
double rms(const double* R, const double* t, double f, const View& view) {
  double sum = 0;
  for (int i = 0; i < kN; ++i) {
    const double X = marker::kPointX[i], Y = marker::kPointY[i];
    const double w = R[6] * X + R[7] * Y + t[2];
    const double du = f * (R[0] * X + R[1] * Y + t[0]) / w - view.u[i];
    const double dv = f * (R[3] * X + R[4] * Y + t[1]) / w - view.v[i];
    sum += du * du + dv * dv;
  }
  return std::sqrt(sum / kN);
}

double norm(const double* t) { return std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]); }

// Views from square-on to steep, near and far, centred and off to the side.
// The mirror pose (the tilt to the other side of the line of sight) is a
// local optimum of its own only where the perspective is weak (the marker
// far, small in the picture, or steep); nearer, its start refines into the
// true pose and one solution is left.
struct ExactCase {
  const char* name;
  Truth truth;
  int solutions;
};

const ExactCase kExactCases[] = {
    {"square-on at 60", {800, {0, 0, 60}, 0, 0, 0}, 1},
    {"1 degree from square-on at 100", {800, {1, 2, 100}, 0, 0, 1}, 1},
    {"30 degrees about x at 60", {800, {1, 2, 60}, 20, 0, 30}, 1},
    {"upside down, tilted -40 at 45", {500, {-3, 4, 45}, 180, -40, 0}, 1},
    {"5 degrees from square-on at 800", {800, {3, 2, 800}, 0, 5, 0}, 2},
    {"10 degrees, turned 40, at 400", {800, {2, -1, 400}, 40, 10, 0}, 2},
    {"30 degrees about y, off-centre", {650, {-20, 15, 120}, -75, 30, 0}, 2},
    {"steep 65 degrees at 50", {800, {0, 3, 50}, 10, 0, 65}, 2},
    {"steep 70 degrees, both axes, far", {1200, {10, -8, 250}, 150, 50, -50}, 2},
};

TEST(PlanarPose, ExactViewsGiveTheTruePoseFirstWithRoundingResidual) {
  for (const ExactCase& c : kExactCases) {
    const View view = project(c.truth);
    double R[9];
    truthRotation(c.truth, R);
    pose::PlanarPose s[2];
    const int count =
        pose::solve_planar_pose(kN, marker::kPointX, marker::kPointY, view.u, view.v, c.truth.f, 0, 0, s);
    ASSERT_EQ(count, c.solutions) << c.name;
    EXPECT_LT(s[0].rms, 1e-9) << c.name;
    EXPECT_LT(rotationError(s[0].rotation, R), 1e-10) << c.name;
    EXPECT_LT(translationError(s[0].translation, c.truth.t), 1e-9 * norm(c.truth.t)) << c.name;
    EXPECT_EQ(s[0].focalLength, c.truth.f) << c.name;
    EXPECT_EQ(s[0].focalSigma, 0.0) << c.name;
    EXPECT_EQ(pose::choose_planar_pose(s, count, nullptr), 0) << c.name;
    if (count == 2) {
      // The other planar solution: a distinct pose that explains the view
      // less well.
      EXPECT_GT(s[1].rms, 1e3 * s[0].rms + 1e-6) << c.name;
      EXPECT_GT(rotationError(s[1].rotation, R), radians(0.5)) << c.name;
      EXPECT_GT(s[1].translation[2], 0.0) << c.name;
    }
  }
}

// The closed-form calibration (with its sign fix) and the solver describe an
// exact view by the same camera, so either can feed the camera matrices.
TEST(PlanarPose, AgreesWithCalibrateNextOnExactViews) {
  for (const ExactCase& c : kExactCases) {
    // Square-on the closed form's linear stage is singular (r3 = r6 = 0 leave
    // no perspective for it), and it divides by Ty.
    if (c.truth.x == 0 && c.truth.y == 0) continue;
    const View view = project(c.truth);
    double T[3] = {0, 0, 0}, Rc[9];
    ASSERT_EQ(calibrate_next(kN, marker::kPointX, marker::kPointY, view.u, view.v, c.truth.f, T, Rc), 1) << c.name;
    pose::PlanarPose s[2];
    ASSERT_GE(pose::solve_planar_pose(kN, marker::kPointX, marker::kPointY, view.u, view.v, c.truth.f, 0, 0, s),
              1);
    CameraModel camera{};
    pose::planar_pose_to_camera(s[0], &camera);
    EXPECT_EQ(camera.focalLength, c.truth.f);
    // Near square-on the closed form's r3 = sqrt(1 - r1^2 - r2^2) turns its
    // rounding into a few 1e-7; the solver keeps 1e-10 (the test above).
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(camera.rotation[i], Rc[i], 1e-6) << c.name << " r" << i;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(camera.translation[i], T[i], 1e-7 * norm(T)) << c.name << " t" << i;
  }
}

// Noisy views (0.5 px per coordinate, seeded): the solution is a least-squares
// optimum, so its residual is at most the true pose's and the closed form's,
// and no small turn or shift of it lowers the residual.
TEST(PlanarPose, NoisyViewsReachTheLeastSquaresOptimum) {
  struct Case {
    const char* name;
    Truth truth;
    double maxRotationError;  // degrees
  };
  const Case cases[] = {
      {"30 degrees about x at 60", {800, {1, 2, 60}, 20, 0, 30}, 1.0},
      {"30 degrees about y, off-centre", {650, {-20, 15, 120}, -75, 30, 0}, 2.0},
      {"steep 65 degrees at 50", {800, {0, 3, 50}, 10, 0, 65}, 0.5},
      {"steep 70 degrees, both axes, far", {1200, {10, -8, 250}, 150, 50, -50}, 1.5},
  };
  Noise noise(12345);
  for (const Case& c : cases) {
    for (int trial = 0; trial < 20; ++trial) {
      const View view = project(c.truth, &noise, 0.5);
      double R[9];
      truthRotation(c.truth, R);
      pose::PlanarPose s[2];
      const int count =
          pose::solve_planar_pose(kN, marker::kPointX, marker::kPointY, view.u, view.v, c.truth.f, 0, 0, s);
      ASSERT_GE(count, 1) << c.name;
      const int k = pose::choose_planar_pose(s, count, nullptr);
      const pose::PlanarPose& best = s[k];
      EXPECT_LE(best.rms, rms(R, c.truth.t, c.truth.f, view) + 1e-12) << c.name << " trial " << trial;
      double T[3] = {0, 0, 0}, Rc[9];
      if (calibrate_next(kN, marker::kPointX, marker::kPointY, view.u, view.v, c.truth.f, T, Rc) == 1) {
        EXPECT_LE(best.rms, rms(Rc, T, c.truth.f, view) + 1e-12) << c.name << " trial " << trial;
      }
      EXPECT_LT(rotationError(best.rotation, R), radians(c.maxRotationError)) << c.name << " trial " << trial;
      EXPECT_NEAR(best.rms, rms(best.rotation, best.translation, best.focalLength, view), 1e-9) << c.name;
      // Local optimality: each of the six directions, both signs.
      for (int d = 0; d < 6; ++d) {
        for (double sign : {-1.0, 1.0}) {
          double Rp[9], tp[3] = {best.translation[0], best.translation[1], best.translation[2]};
          for (int i = 0; i < 9; ++i) Rp[i] = best.rotation[i];
          if (d < 3) {
            double turn[9];
            if (d == 0) mat3_rotation_x(sign * 1e-5, turn);
            if (d == 1) mat3_rotation_y(sign * 1e-5, turn);
            if (d == 2) mat3_rotation_z(sign * 1e-5, turn);
            mat3_multiply(turn, best.rotation, Rp);
          } else {
            tp[d - 3] += sign * 1e-4 * norm(tp);
          }
          EXPECT_GE(rms(Rp, tp, best.focalLength, view), best.rms - 1e-12) << c.name << " direction " << d;
        }
      }
    }
  }
}

// Focal length with the pose. Tilted 30 degrees the view fixes f (exact:
// exactly; its spread at 0.1 px noise a fraction of a percent); square-on it
// cannot (f and depth trade off), and the spread says so.
TEST(PlanarPoseFocal, TheSpreadTellsAViewThatFixesTheFocalLengthFromOneThatCannot) {
  struct Case {
    const char* name;
    Truth truth;
    double initialF;          // <= 0: from the homography
    double maxRelativeSigma;  // focalSigma / f at 0.1 px, upper bound
    double minRelativeSigma;  // lower bound
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"30 degrees about x at 60", {800, {1, 2, 60}, 20, 0, 30}, 700, 0.01, 0.0},
      {"30 degrees about y at 60, from the homography", {800, {1, 2, 60}, 20, 30, 0}, 0, 0.01, 0.0},
      {"45 degrees both axes at 90", {1000, {-4, 3, 90}, 200, 35, 30}, 1300, 0.01, 0.0},
      {"square-on at 60", {800, {0, 0, 60}, 0, 0, 0}, 800, inf, 1.0},
      {"2 degrees from square-on at 60", {800, {1, 0, 60}, 0, 2, 0}, 800, inf, 0.1},
  };
  for (const Case& c : cases) {
    const View view = project(c.truth);
    pose::PlanarPose s[2];
    const int count = pose::solve_planar_pose_focal(kN, marker::kPointX, marker::kPointY, view.u, view.v,
                                                    c.initialF, 0, 0, 0.1, s);
    ASSERT_GE(count, 1) << c.name;
    const double relative = s[0].focalSigma / s[0].focalLength;
    EXPECT_LE(relative, c.maxRelativeSigma) << c.name;
    EXPECT_GE(relative, c.minRelativeSigma) << c.name;
    EXPECT_LT(s[0].rms, 1e-8) << c.name;
    if (c.maxRelativeSigma < 1) {
      double R[9];
      truthRotation(c.truth, R);
      EXPECT_NEAR(s[0].focalLength, c.truth.f, 1e-7 * c.truth.f) << c.name;
      EXPECT_LT(rotationError(s[0].rotation, R), 1e-9) << c.name;
    }
  }
}

// With noise (1 px) the estimate lies within a few of its own standard
// deviations of the truth, and the spread from the residual matches the one
// from the known noise to within a factor of about two.
TEST(PlanarPoseFocal, TiltedNoisyViewsEstimateTheFocalLengthWithinItsSpread) {
  const Truth truth{800, {1, 2, 60}, 20, 0, 40};
  Noise noise(777);
  for (int trial = 0; trial < 20; ++trial) {
    const View view = project(truth, &noise, 1.0);
    pose::PlanarPose known[2], fromResidual[2];
    ASSERT_GE(
        pose::solve_planar_pose_focal(kN, marker::kPointX, marker::kPointY, view.u, view.v, 700, 0, 0, 1.0, known),
        1);
    ASSERT_GE(pose::solve_planar_pose_focal(kN, marker::kPointX, marker::kPointY, view.u, view.v, 700, 0, 0, 0.0,
                                            fromResidual),
              1);
    EXPECT_LT(std::fabs(known[0].focalLength - truth.f), 4.0 * known[0].focalSigma) << trial;
    EXPECT_LT(known[0].focalSigma, 0.05 * truth.f) << trial;
    EXPECT_EQ(known[0].focalLength, fromResidual[0].focalLength) << trial;
    const double ratio = fromResidual[0].focalSigma / known[0].focalSigma;
    EXPECT_GT(ratio, 0.2) << trial;
    EXPECT_LT(ratio, 3.0) << trial;
  }
}

TEST(PlanarPoseChoice, TheLowerResidualUnlessTheyCannotBeToldApart) {
  double R0[9], R1[9], nearR1[9];
  mat3_rotation_x(radians(10), R0);
  mat3_rotation_x(radians(-10), R1);
  mat3_rotation_x(radians(-9), nearR1);
  auto pair = [&](double rms0, double rms1, pose::PlanarPose* s) {
    for (int i = 0; i < 9; ++i) s[0].rotation[i] = R0[i], s[1].rotation[i] = R1[i];
    s[0].rms = rms0;
    s[1].rms = rms1;
  };
  struct Case {
    const char* name;
    double rms0, rms1;
    const double* previous;
    int expected;
  };
  const Case cases[] = {
      {"no previous pose", 0.03, 0.031, nullptr, 0},
      {"within noise, previous near the second", 0.03, 0.04, nearR1, 1},
      {"within the ratio, previous near the second", 0.2, 0.29, nearR1, 1},
      {"beyond the ratio", 0.2, 0.31, nearR1, 0},
      {"clearly worse", 0.03, 0.5, nearR1, 0},
      {"previous near the first", 0.03, 0.04, R0, 0},
      {"both below the noise floor", 1e-10, 0.07, nearR1, 1},
  };
  for (const Case& c : cases) {
    pose::PlanarPose s[2]{};
    pair(c.rms0, c.rms1, s);
    EXPECT_EQ(pose::choose_planar_pose(s, 2, c.previous), c.expected) << c.name;
  }
  pose::PlanarPose s[2]{};
  pair(0.03, 0.04, s);
  EXPECT_EQ(pose::choose_planar_pose(s, 1, nearR1), 0);
  EXPECT_EQ(pose::choose_planar_pose(s, 0, nearR1), -1);
  EXPECT_EQ(pose::choose_planar_pose(nullptr, 2, nearR1), -1);
}

// A far, nearly square-on marker with jittering corners: the two solutions'
// residuals are alike, and choosing by residual alone rocks the pose between
// tilts of opposite sign; the choice near the previous pose holds one.
TEST(PlanarPoseChoice, PreviousPoseStopsRockingBetweenTheSolutions) {
  const Truth truth{800, {0, 0, 600}, 0, 12, 0};
  Noise noise(2024);
  int flipsByResidual = 0, flipsWithPrevious = 0;
  double lastByResidual = 0, lastWithPrevious = 0;
  double previous[9];
  bool havePrevious = false;
  for (int frame = 0; frame < 60; ++frame) {
    const View view = project(truth, &noise, 0.1);
    pose::PlanarPose s[2];
    const int count =
        pose::solve_planar_pose(kN, marker::kPointX, marker::kPointY, view.u, view.v, truth.f, 0, 0, s);
    ASSERT_EQ(count, 2) << frame;
    // The tilt's sign about y: the sign of R[2] (x of the rotated normal).
    const double byResidual = s[0].rotation[2] > 0 ? 1 : -1;
    const int k = pose::choose_planar_pose(s, count, havePrevious ? previous : nullptr);
    const double withPrevious = s[k].rotation[2] > 0 ? 1 : -1;
    if (frame > 0) {
      flipsByResidual += byResidual != lastByResidual;
      flipsWithPrevious += withPrevious != lastWithPrevious;
    }
    lastByResidual = byResidual;
    lastWithPrevious = withPrevious;
    for (int i = 0; i < 9; ++i) previous[i] = s[k].rotation[i];
    havePrevious = true;
  }
  EXPECT_GE(flipsByResidual, 5);
  EXPECT_EQ(flipsWithPrevious, 0);
}

// The usual convention (rows from the top): the sheet point (X, -Y, 0) seen
// by R_s, t_s lands on (u, -v), and the conversion is its own inverse.
TEST(PlanarPose, UsualConventionSeesTheSheetPointAtTheFlippedRow) {
  const Truth truth{800, {1, 2, 60}, 20, 10, 30};
  const View view = project(truth);
  pose::PlanarPose s[2];
  ASSERT_GE(pose::solve_planar_pose(kN, marker::kPointX, marker::kPointY, view.u, view.v, truth.f, 0, 0, s), 1);
  double Rs[9], ts[3], Rb[9], tb[3];
  pose::pose_to_usual(s[0].rotation, s[0].translation, Rs, ts);
  for (int i = 0; i < kN; ++i) {
    const double X = marker::kPointX[i], Y = -marker::kPointY[i];
    const double z = Rs[6] * X + Rs[7] * Y + ts[2];
    EXPECT_NEAR(truth.f * (Rs[0] * X + Rs[1] * Y + ts[0]) / z, view.u[i], 1e-9);
    EXPECT_NEAR(truth.f * (Rs[3] * X + Rs[4] * Y + ts[1]) / z, -view.v[i], 1e-9);
  }
  pose::pose_from_usual(Rs, ts, Rb, tb);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(Rb[i], s[0].rotation[i]);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(tb[i], s[0].translation[i]);
  double u = 0, v = 0;
  ASSERT_TRUE(pose::planar_pose_project(s[0], 0, 0, marker::kPointX[5], marker::kPointY[5], &u, &v));
  EXPECT_NEAR(u, view.u[5], 1e-9);
  EXPECT_NEAR(v, view.v[5], 1e-9);
}

// A principal point off the image centre: the same pose from the shifted
// pixels.
TEST(PlanarPose, PrincipalPointOffsetIsTakenOff) {
  const Truth truth{800, {1, 2, 60}, 20, 10, 30};
  View view = project(truth);
  for (int i = 0; i < kN; ++i) view.u[i] += 12.5, view.v[i] -= 7.25;
  pose::PlanarPose s[2];
  ASSERT_GE(pose::solve_planar_pose(kN, marker::kPointX, marker::kPointY, view.u, view.v, truth.f, 12.5, -7.25, s),
            1);
  double R[9];
  truthRotation(truth, R);
  EXPECT_LT(s[0].rms, 1e-9);
  EXPECT_LT(rotationError(s[0].rotation, R), 1e-10);
}

TEST(PlanarPose, FourPointsSuffice) {
  const Truth truth{800, {1, 2, 60}, 20, 10, 30};
  const View view = project(truth);
  pose::PlanarPose s[2];
  ASSERT_GE(pose::solve_planar_pose(4, marker::kPointX, marker::kPointY, view.u, view.v, truth.f, 0, 0, s), 1);
  double R[9];
  truthRotation(truth, R);
  EXPECT_LT(s[0].rms, 1e-9);
  EXPECT_LT(rotationError(s[0].rotation, R), 1e-10);
}

TEST(PlanarPose, RefusesWhatHasNoPose) {
  const Truth truth{800, {1, 2, 60}, 20, 10, 30};
  View view = project(truth);
  pose::PlanarPose s[2];
  const double* X = marker::kPointX;
  const double* Y = marker::kPointY;
  EXPECT_EQ(pose::solve_planar_pose(3, X, Y, view.u, view.v, 800, 0, 0, s), 0);
  EXPECT_EQ(pose::solve_planar_pose(pose::kPoseMaxPoints + 1, X, Y, view.u, view.v, 800, 0, 0, s), 0);
  EXPECT_EQ(pose::solve_planar_pose(kN, nullptr, Y, view.u, view.v, 800, 0, 0, s), 0);
  EXPECT_EQ(pose::solve_planar_pose(kN, X, Y, view.u, view.v, 800, 0, 0, nullptr), 0);
  EXPECT_EQ(pose::solve_planar_pose(kN, X, Y, view.u, view.v, 0, 0, 0, s), 0);
  EXPECT_EQ(pose::solve_planar_pose(kN, X, Y, view.u, view.v, std::nan(""), 0, 0, s), 0);
  EXPECT_EQ(pose::solve_planar_pose_focal(kN, X, Y, view.u, view.v, std::nan(""), 0, 0, 0, s), 0);
  // Square-on, no focal length to start from: the homography cannot give one.
  const View squareOn = project(Truth{800, {0, 0, 60}, 0, 0, 0});
  EXPECT_EQ(pose::solve_planar_pose_focal(kN, X, Y, squareOn.u, squareOn.v, 0, 0, 0, 0, s), 0);
  // Collinear marker points.
  const double lineX[5] = {0, 1, 2, 3, 4}, lineY[5] = {0, 0, 0, 0, 0};
  EXPECT_EQ(pose::solve_planar_pose(5, lineX, lineY, view.u, view.v, 800, 0, 0, s), 0);
  view.u[2] = std::numeric_limits<double>::infinity();
  EXPECT_EQ(pose::solve_planar_pose(kN, X, Y, view.u, view.v, 800, 0, 0, s), 0);
}

}  // namespace
