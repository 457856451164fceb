/*
 * Checks the linear solvers, the homography fit and the calibration grid against systems and maps
 * whose answers are known in advance. The solvers return their solution in b, and systemOf lays
 * small systems out in the wide buffer that solve_gauss expects. For the marker homographies,
 * mapThrough produces exact pixels from a chosen matrix, and the fit has to find that matrix
 * again. Calls that must fail are given recognisable output values, which have to survive. Success
 * is 0 for solve_gauss but 1 for the other routines.
 */
#include "tracking/solvers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tracking/homography.h"

namespace {

// A system buffer with the given rows in its top-left block.
std::vector<double> systemOf(const std::vector<std::vector<double>>& rows) {
  // Rows are kSystemStride entries apart whatever the size of the system, so a 2 x 2 system has
  // its second row at index kSystemStride, not at 2.
  std::vector<double> A(kSystemStride * kSystemStride, 0.0);
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t c = 0; c < rows[r].size(); ++c) A[r * kSystemStride + c] = rows[r][c];
  return A;
}

TEST(SolveGauss, Table) {
  struct Case {
    const char* name;
    std::vector<std::vector<double>> A;
    std::vector<double> b;
    int status;
    std::vector<double> x;  // checked when status is 0
  };
  // Status 1 means that no candidate row has a usable entry in the current column, as in "no
  // usable pivot", where column 0 is zero. Status -1 covers a row that is tiny throughout and a
  // last pivot that vanishes: in {1, 1}, {1, 1} elimination leaves 0 in the last place.
  const Case cases[] = {
      {"row exchange", {{0, 1}, {1, 0}}, {2, 3}, 0, {3, 2}},
      {"1x1", {{4}}, {2}, 0, {0.5}},
      {"1x1 zero", {{1e-11}}, {2}, -1, {}},
      {"3x3", {{2, 1, -1}, {-3, -1, 2}, {-2, 1, 2}}, {8, -11, -3}, 0, {2, 3, -1}},
      // Row 1 is all below 1e-10 although row 0 would give a pivot.
      {"tiny candidate row", {{1, 2}, {1e-11, 1e-11}}, {1, 1}, -1, {}},
      {"no usable pivot", {{0, 1}, {0, 1}}, {1, 1}, 1, {}},
      {"last pivot vanishes", {{1, 1}, {1, 1}}, {1, 2}, -1, {}},
  };
  for (const Case& c : cases) {
    std::vector<double> A = systemOf(c.A);
    std::vector<double> b = c.b;
    EXPECT_EQ(solve_gauss(static_cast<int>(c.b.size()), A.data(), b.data()), c.status) << c.name;
    // After a failure neither b nor A is examined, so the table makes no promise about their
    // contents.
    if (c.status != 0) continue;
    for (size_t i = 0; i < c.x.size(); ++i) EXPECT_NEAR(b[i], c.x[i], 1e-12) << c.name << " " << i;
  }
}

// Rows [1, 100] and [2, 1]: relative to their own rows the candidates are
// 0.01 and 1, so the second row becomes the pivot row although 1 < 100.
TEST(SolveGauss, ScaledPivotChoice) {
  std::vector<double> A = systemOf({{1, 100}, {2, 1}});
  std::vector<double> b = {101, 3};
  ASSERT_EQ(solve_gauss(2, A.data(), b.data()), 0);
  // The matrix is worked on in place. The exchanged row is found on top with its original 2 and 1,
  // so the pivot row is not divided by its pivot.
  EXPECT_EQ(A[0], 2.0);
  EXPECT_EQ(A[1], 1.0);
  EXPECT_NEAR(b[0], 1.0, 1e-12);
  EXPECT_NEAR(b[1], 1.0, 1e-12);
}

TEST(SolveGauss, RefusesSizesOutsideTheBuffer) {
  std::vector<double> A = systemOf({{1}});
  double b = 1;
  EXPECT_EQ(solve_gauss(0, A.data(), &b), kGaussBadArgument);
  EXPECT_EQ(solve_gauss(138, A.data(), &b), kGaussBadArgument);
  EXPECT_EQ(solve_gauss(1, nullptr, &b), kGaussBadArgument);
}

TEST(SolveLeastSquares, FitsALineThroughNoisyPoints) {
  // Four points scattered by 0.1 about y = 1 + 2x; the best line is 1.06 + 1.96x.
  const double A[] = {1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1, 2, 0, 0, 0, 1, 3, 0, 0, 0};
  // With x = 0 to 3 the sums are: x 6, x squared 14, y 16 and xy 33.8. The slope is (4 * 33.8 - 6
  // * 16) / (4 * 14 - 36) = 1.96 and the intercept is (16 - 1.96 * 6) / 4 = 1.06.
  double b[] = {1.1, 2.9, 5.1, 6.9};
  // Each row of A is five entries wide even though only the first k = 2 columns, the constant and
  // x, take part.
  ASSERT_EQ(solve_least_squares(4, 2, A, b), 1);
  EXPECT_NEAR(b[0], 1.06, 1e-12);
  EXPECT_NEAR(b[1], 1.96, 1e-12);
  EXPECT_EQ(b[2], 5.1) << "entries past k are not the solver's";
}

TEST(SolveLeastSquares, FailuresLeaveBUnchanged) {
  struct Case {
    const char* name;
    int rows, k;
    std::vector<double> A;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // In the first case the second column is twice the first, so the two unknowns cannot be
  // separated. The second asks for six unknowns from rows of five entries, and the last has a NaN
  // in the only column used.
  const Case cases[] = {
      {"rank below k", 3, 2, {1, 2, 0, 0, 0, 2, 4, 0, 0, 0, 3, 6, 0, 0, 0}},
      {"more unknowns than columns", 3, 6, std::vector<double>(15, 1.0)},
      {"no rows", 0, 1, {1, 0, 0, 0, 0}},
      {"not a number", 3, 1, {1, 0, 0, 0, 0, nan, 0, 0, 0, 0, 1, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // Declared inside the loop so that each case starts from the same values and cannot hide a
    // write made by an earlier one.
    double b[] = {1, 2, 3};
    EXPECT_EQ(solve_least_squares(c.rows, c.k, c.A.data(), b), 0) << c.name;
    EXPECT_EQ(b[0], 1.0) << c.name;
    EXPECT_EQ(b[1], 2.0) << c.name;
  }
}

// Applies a row-major 3 x 3 homography, including the division by w, which must not be zero. For
// the marker matrix used below, 0.004x - 0.002y + 1 stays between 0.935 and 1.065 over the marker.
void mapThrough(const double* H, double x, double y, double* u, double* v) {
  const double w = H[6] * x + H[7] * y + H[8];
  *u = (H[0] * x + H[1] * y + H[2]) / w;
  *v = (H[3] * x + H[4] * y + H[5]) / w;
}

TEST(ComputeHomography, UnitSquareToSquareAroundTenTwenty) {
  const double X[] = {0, 1, 1, 0}, Y[] = {0, 0, 1, 1};
  // A square of side 2 about (10, 20), so the map is u = 2x + 9, v = 2y + 19 and the centre (0.5,
  // 0.5) lands on (10, 20).
  const double u[] = {9, 11, 11, 9}, v[] = {19, 19, 21, 21};
  double H[9];
  ASSERT_EQ(compute_homography(4, H, X, Y, u, v), 1);
  double cu, cv;
  mapThrough(H, 0.5, 0.5, &cu, &cv);
  EXPECT_NEAR(cu, 10.0, 1e-9);
  EXPECT_NEAR(cv, 20.0, 1e-9);
}

// Eight marker points through a perspective homography: the fit recovers it
// up to scale.
TEST(ComputeHomography, RecoversAPerspectiveMapFromEightPoints) {
  const double X[] = {-12.5, 12.5, 12.5, -12.5, -9.5, -1.5, -1.5, -9.5};
  const double Y[] = {7.5, 7.5, -7.5, -7.5, 4.5, 4.5, -4.5, -4.5};
  const double truth[9] = {8, 1, 5, -0.5, 7, -3, 0.004, -0.002, 1};
  double u[8], v[8];
  for (int i = 0; i < 8; ++i) mapThrough(truth, X[i], Y[i], &u[i], &v[i]);
  double H[9];
  ASSERT_EQ(compute_homography(8, H, X, Y, u, v), 1);
  // A homography is defined only up to a common factor. Dividing by H[8] removes it, and truth[8]
  // is already 1.
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(H[i] / H[8], truth[i], 1e-9) << i;
}

// The design matrix holds 36 rows: more than 12 points used to overrun it.
TEST(ComputeHomography, RefusesPointCountsOutsideFourToTwelve) {
  std::vector<double> X(13), Y(13), u(13), v(13);
  for (int i = 0; i < 13; ++i) {
    // The points form a lattice four wide: i = 5 is (1, 1) and maps to (3, 2). The layout is well
    // spread and the map exact, so 13 points can be refused only for their number. Three points
    // give six equations for eight unknowns.
    X[i] = i % 4, Y[i] = i / 4;
    u[i] = 2 * X[i] + 1, v[i] = 3 * Y[i] - 1;
  }
  for (int N : {0, 3, 13}) {
    double H[9] = {42, 42, 42, 42, 42, 42, 42, 42, 42};
    EXPECT_EQ(compute_homography(N, H, X.data(), Y.data(), u.data(), v.data()), 0) << N;
    for (double h : H) EXPECT_EQ(h, 42.0) << N;
  }
  double H[9];
  EXPECT_EQ(compute_homography(12, H, X.data(), Y.data(), u.data(), v.data()), 1);
}

TEST(ComputeHomography, CollinearPointsAreSingular) {
  // All points lie on the line y = x, which leaves the map off that line undetermined.
  const double X[] = {0, 1, 2, 3}, Y[] = {0, 1, 2, 3};
  const double u[] = {0, 1, 2, 3}, v[] = {0, 2, 4, 6};
  double H[9] = {42, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(compute_homography(4, H, X, Y, u, v), 0);
  EXPECT_EQ(H[0], 42.0);
}

// Supplies eight marker points, their exact pixels under H, and grid arrays with room for 8 x 8
// nodes. SetUp refills the grid with 42 before each test, so untouched entries can be recognised.
class CalibrationGrid : public ::testing::Test {
 protected:
  const double X[8] = {-12.5, 12.5, 12.5, -12.5, -9.5, -1.5, -1.5, -9.5};
  const double Y[8] = {7.5, 7.5, -7.5, -7.5, 4.5, 4.5, -4.5, -4.5};
  const double H[9] = {8, 1, 5, -0.5, 7, -3, 0.004, -0.002, 1};
  double u[8], v[8];
  double gX[64], gY[64], gU[64], gV[64];

  void SetUp() override {
    for (int i = 0; i < 8; ++i) mapThrough(H, X[i], Y[i], &u[i], &v[i]);
    for (int i = 0; i < 64; ++i) gX[i] = gY[i] = gU[i] = gV[i] = 42.0;
  }
};

TEST_F(CalibrationGrid, EightByEightOverTheMarker) {
  // Node (row, column) is stored at row * 8 + column. The grid spans the outer corners, x from
  // -12.5 to 12.5 and y from -7.5 to 7.5, and eight lines have seven gaps, hence steps of 25/7 and
  // 15/7.
  ASSERT_EQ(build_calibration_grid(8, X, Y, u, v, 8, 8, gX, gY, gU, gV), 1);
  EXPECT_EQ(gX[0], -12.5);
  EXPECT_EQ(gY[0], -7.5);
  EXPECT_EQ(gX[63], 12.5);
  EXPECT_EQ(gY[63], 7.5);
  EXPECT_EQ(gX[1], -12.5) << "x changes with the row index";
  EXPECT_NEAR(gY[1], -7.5 + 15.0 / 7.0, 1e-12) << "y changes with the column index";
  EXPECT_NEAR(gX[8], -12.5 + 25.0 / 7.0, 1e-12);
  EXPECT_EQ(gY[8], -7.5);
  // Corner, edge and inner nodes are sampled; index 27 is row 3, column 3, at about (-1.79,
  // -1.07). Their pixels must agree with the true map, not just with the fitted points.
  for (int k : {0, 1, 8, 27, 63}) {
    double eu, ev;
    mapThrough(H, gX[k], gY[k], &eu, &ev);
    EXPECT_NEAR(gU[k], eu, 1e-9) << k;
    EXPECT_NEAR(gV[k], ev, 1e-9) << k;
  }
}

// rows or cols of 1 divided by zero in the step computation.
TEST_F(CalibrationGrid, RefusesFewerThanTwoRowsOrColumnsAndFailedFits) {
  EXPECT_EQ(build_calibration_grid(8, X, Y, u, v, 1, 8, gX, gY, gU, gV), 0);
  EXPECT_EQ(build_calibration_grid(8, X, Y, u, v, 8, 1, gX, gY, gU, gV), 0);
  EXPECT_EQ(build_calibration_grid(8, X, Y, u, v, 8, 0, gX, gY, gU, gV), 0);
  // The grid size is fine here; three points are too few for the homography, and that failure has
  // to reach the caller before anything is written.
  EXPECT_EQ(build_calibration_grid(3, X, Y, u, v, 8, 8, gX, gY, gU, gV), 0);
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(gX[i], 42.0);
    EXPECT_EQ(gV[i], 42.0);
  }
}

}  // namespace
