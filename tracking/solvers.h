// Double-precision linear solvers shared by the homography and the camera
// calibration.
//
// System buffer: a square system of n unknowns (1 <= n <= 137) lives in the
// top-left n x n block of a row-major array of doubles whose row stride is
// fixed at kSystemStride = 137. Only that block is read or written, so the
// buffer needs (n - 1)*137 + n doubles; 137*137 always suffices.
//
// Design matrix of solve_least_squares: one row of 5 doubles (stride 5) per
// equation, of which the first k are used (1 <= k <= 5), and one right-hand
// side double per row.
//
// Neither solver allocates; neither divides by a pivot of magnitude below
// 1e-10.
#pragma once

constexpr int kSystemStride = 137;
constexpr int kDesignStride = 5;

// Status codes of solve_gauss.
enum : int {
  kGaussSolved = 0,
  kGaussNearZero = -1,    // a candidate row or the last pivot is below 1e-10
  kGaussNoPivot = 1,      // no usable pivot in a column
  kGaussBadArgument = 2,  // n outside 1..137 or a null pointer; nothing touched
};

// Solves A x = b by Gaussian elimination with scaled partial pivoting.
// A (system buffer) is overwritten by the elimination; b (n doubles) is
// replaced by the solution on success and is undefined otherwise.
int solve_gauss(int n, double* A, double* b);

// Least-squares solution of the rows x k system A x = b through the normal
// equations A^T A x = A^T b. Returns 1 with x in b[0..k-1] (the rest of b is
// untouched), or 0 with b untouched when k is outside 1..5, rows < 1, a
// pointer is null, the normal equations cannot be solved, or the solution is
// not finite (non-finite input data).
int solve_least_squares(int rows, int k, const double* A, double* b);
