/*
 * Solves small dense systems in place by elimination and back substitution, and reduces
 * least-squares problems to such a system. The least-squares routine works on local copies and
 * writes to the caller's b only after the solution has passed its checks.
 */
#include "tracking/solvers.h"

#include <cmath>

namespace {

constexpr double kTiny = 1e-10;
constexpr int kMaxUnknowns = 5;

inline double& at(double* A, int r, int c) { return A[r * kSystemStride + c]; }

}  // namespace

int solve_gauss(int n, double* A, double* b) {
  if (A == nullptr || b == nullptr || n < 1 || n > kSystemStride) return kGaussBadArgument;

  for (int i = 0; i + 1 < n; ++i) {
    // Scaled partial pivoting: compare each candidate's entry relative to the
    // largest magnitude of its own row, so a row that is merely scaled up does
    // not win the pivot.
    int p = i;
    double best = 0.0;
    for (int k = i; k < n; ++k) {
      double scale = 0.0;
      for (int j = i; j < n; ++j) {
        const double m = std::fabs(at(A, k, j));
        if (m > scale) scale = m;
      }
      // One negligible remaining row rejects the system, even if another row could supply a pivot.
      // It also keeps the division by scale below valid.
      if (scale < kTiny) return kGaussNearZero;
      const double m = std::fabs(at(A, k, i));
      // Compares m / scale with best without dividing. Rows (1000, 2000) and (1, 1) score 0.5 and
      // 1, so the second becomes the pivot row.
      if (m > scale * best && m >= kTiny) {
        p = k;
        best = m / scale;
      }
    }
    if (std::fabs(at(A, p, i)) < kTiny) return kGaussNoPivot;
    if (p != i) {
      // Columns left of i are not read again, so they are neither swapped nor cleared.
      for (int c = i; c < n; ++c) {
        const double t = at(A, p, c);
        at(A, p, c) = at(A, i, c);
        at(A, i, c) = t;
      }
      const double t = b[p];
      b[p] = b[i];
      b[i] = t;
    }
    const double pivot = at(A, i, i);
    for (int r = i + 1; r < n; ++r) {
      const double f = at(A, r, i) / pivot;
      for (int c = i + 1; c < n; ++c) at(A, r, c) -= f * at(A, i, c);
      b[r] -= f * b[i];
    }
  }
  // The loop above never tests the last pivot; for n = 1 this is the only check.
  if (std::fabs(at(A, n - 1, n - 1)) <= kTiny) return kGaussNearZero;

  b[n - 1] /= at(A, n - 1, n - 1);
  // Runs upwards because b[j] for j > i must already hold solved unknowns.
  for (int i = n - 2; i >= 0; --i) {
    double sum = 0.0;
    for (int j = i + 1; j < n; ++j) sum += at(A, i, j) * b[j];
    b[i] -= sum;
    b[i] /= at(A, i, i);
  }
  return kGaussSolved;
}

int solve_least_squares(int rows, int k, const double* A, double* b) {
  if (A == nullptr || b == nullptr || rows < 1 || k < 1 || k > kMaxUnknowns) return 0;

  // Only the top-left k x k block of the 137-stride buffer is used.
  double normal[(kMaxUnknowns - 1) * kSystemStride + kMaxUnknowns];
  double rhs[kMaxUnknowns];
  for (int i = 0; i < k; ++i) {
    rhs[i] = 0.0;
    for (int j = 0; j < k; ++j) normal[i * kSystemStride + j] = 0.0;
  }
  for (int r = 0; r < rows; ++r) {
    const double* a = A + r * kDesignStride;
    for (int i = 0; i < k; ++i) {
      for (int j = 0; j < k; ++j) normal[i * kSystemStride + j] += a[i] * a[j];
      rhs[i] += a[i] * b[r];
    }
  }
  if (solve_gauss(k, normal, rhs) != kGaussSolved) return 0;
  // NaN fails the threshold comparisons in solve_gauss and can come back as solved, so it is
  // caught here before b is overwritten.
  for (int i = 0; i < k; ++i)
    if (!std::isfinite(rhs[i])) return 0;
  for (int i = 0; i < k; ++i) b[i] = rhs[i];
  return 1;
}
