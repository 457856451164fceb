#include "tracking/homography.h"

#include <climits>
#include <cmath>

#include "tracking/solvers.h"

namespace {

constexpr int kDesignRows = 3 * kHomographyMaxPoints;  // 36
constexpr int kDesignCols = 22;
constexpr int kMaxUnknowns = kHomographyMaxPoints + 8;  // 20
static_assert(kMaxUnknowns <= kDesignCols, "design matrix too narrow");
static_assert(kMaxUnknowns <= kSystemStride, "system buffer too small");

}  // namespace

int compute_homography(int N, double* H, const double* X, const double* Y, const double* u,
                       const double* v) {
  if (N < kHomographyMinPoints || N > kHomographyMaxPoints || H == nullptr || X == nullptr ||
      Y == nullptr || u == nullptr || v == nullptr)
    return 0;
  const int unknowns = N + 8;
  const int equations = 3 * N;

  // Rows of M: for point i the three rows of  H p_i - depth_i q_i = 0  with
  // p_i = (X_i, Y_i, 1) and q_i = (u_i, v_i, 1). The last point's depth is 1,
  // which fixes the scale of H and moves q_last to the right-hand side.
  double M[kDesignRows][kDesignCols];
  double r[kDesignRows];
  for (int e = 0; e < equations; ++e) {
    for (int c = 0; c < unknowns; ++c) M[e][c] = 0.0;
    r[e] = 0.0;
  }
  for (int i = 0; i < N; ++i) {
    const double q[3] = {u[i], v[i], 1.0};
    for (int row = 0; row < 3; ++row) {
      double* m = M[3 * i + row];
      m[3 * row] = X[i];
      m[3 * row + 1] = Y[i];
      m[3 * row + 2] = 1.0;
      if (i < N - 1)
        m[9 + i] = -q[row];
      else
        r[3 * i + row] = q[row];
    }
  }

  // Normal equations M^T M h = M^T r in the top-left block of a system buffer.
  double system[(kMaxUnknowns - 1) * kSystemStride + kMaxUnknowns];
  double h[kMaxUnknowns];
  for (int a = 0; a < unknowns; ++a) {
    for (int b = a; b < unknowns; ++b) {
      double sum = 0.0;
      for (int e = 0; e < equations; ++e) sum += M[e][a] * M[e][b];
      system[a * kSystemStride + b] = sum;
      system[b * kSystemStride + a] = sum;
    }
    double sum = 0.0;
    for (int e = 0; e < equations; ++e) sum += M[e][a] * r[e];
    h[a] = sum;
  }
  if (solve_gauss(unknowns, system, h) != kGaussSolved) return 0;
  for (int i = 0; i < 9; ++i)
    if (!std::isfinite(h[i])) return 0;
  for (int i = 0; i < 9; ++i) H[i] = h[i];
  return 1;
}

int build_calibration_grid(int N, const double* X, const double* Y, const double* u,
                           const double* v, int rows, int cols, double* gridX, double* gridY,
                           double* gridU, double* gridV) {
  if (rows < 2 || cols < 2 || rows > INT_MAX / cols || gridX == nullptr || gridY == nullptr ||
      gridU == nullptr || gridV == nullptr)
    return 0;
  double H[9];
  if (compute_homography(N, H, X, Y, u, v) == 0) return 0;

  double minX = X[0], maxX = X[0], minY = Y[0], maxY = Y[0];
  for (int i = 1; i < N; ++i) {
    if (X[i] < minX) minX = X[i];
    if (X[i] > maxX) maxX = X[i];
    if (Y[i] < minY) minY = Y[i];
    if (Y[i] > maxY) maxY = Y[i];
  }
  const double dX = (maxX - minX) / (rows - 1);
  const double dY = (maxY - minY) / (cols - 1);

  // Validate the whole grid before writing, so a failure leaves the previous
  // grid in place: a point on the vanishing line (w = 0) has no image.
  for (int r = 0; r < rows; ++r) {
    const double x = minX + r * dX;
    for (int c = 0; c < cols; ++c) {
      const double y = minY + c * dY;
      const double w = H[6] * x + H[7] * y + H[8];
      if (w == 0.0 || !std::isfinite((H[0] * x + H[1] * y + H[2]) / w) ||
          !std::isfinite((H[3] * x + H[4] * y + H[5]) / w))
        return 0;
    }
  }
  for (int r = 0; r < rows; ++r) {
    const double x = minX + r * dX;
    for (int c = 0; c < cols; ++c) {
      const double y = minY + c * dY;
      const double w = H[6] * x + H[7] * y + H[8];
      const int k = r * cols + c;
      gridX[k] = x;
      gridY[k] = y;
      gridU[k] = (H[0] * x + H[1] * y + H[2]) / w;
      gridV[k] = (H[3] * x + H[4] * y + H[5]) / w;
    }
  }
  return 1;
}
