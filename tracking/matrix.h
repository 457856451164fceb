// Dense single-precision matrix toolkit over caller-owned arrays.
//
// Layout: a matrix is a contiguous array of 32-bit floats in row-major order;
// element (i, j) of an r x c matrix is at index i*c + j. A vector of length n
// is an n x 1 matrix. Matrices carry no header: every routine takes the
// dimensions as arguments.
//
// Ownership: storage comes from mat_alloc / vec_alloc (uninitialised heap
// blocks, nullptr for a non-positive or overflowing size or when memory is
// exhausted) and goes back through mat_free. No other routine allocates except
// mat_invert, which needs a working copy of A for n > 32.
//
// Arguments: the order below is part of the contract. Output arrays (out, dst,
// C, y, inv) are written, every other array is only read. Element-wise
// routines may run in place (output equal to an input); mat_mul,
// mat_mul_vec and mat_mul_transposed must not write into one of their inputs.
//
// Status codes of the validating routines:
//   0 success;
//   1 a pointer argument is null (checked before the dimensions);
//   2 a dimension is zero or negative, or for mat_mul colsA != rowsB;
//   3 mat_invert: A is singular (a column without an exactly non-zero pivot);
//   4 mat_invert: no memory for the working copy.
// On 1 or 2 nothing is written.
//
// Rounding: mat_mul accumulates each element in double precision from 0 and
// stores it rounded to float; vec_dot and mat_mul_transposed accumulate in
// single precision, element by element in index order.
#pragma once

// Status codes shared by the validating routines.
enum : int {
  kMatOk = 0,
  kMatNullPointer = 1,
  kMatBadDimension = 2,
  kMatSingular = 3,
  kMatNoMemory = 4,
};

// *out = sum of a[i]*b[i] for i = 0..n-1, summed into the float *out itself
// (so the running sum is single precision); 0 for n <= 0.
void vec_dot(const float* a, const float* b, int n, float* out);

float* mat_alloc(int rows, int cols);
float* vec_alloc(int n);
void mat_free(float* p);  // accepts nullptr

// Copies rows*cols (n) floats; nothing when a dimension is <= 0.
void mat_copy(const float* src, int rows, int cols, float* dst);
void vec_copy(const float* src, int n, float* dst);

// Zeroes rows*cols floats, then writes 1 (value) at (k, k) for k < min(rows,
// cols). Nothing when a dimension is <= 0.
void mat_identity(float* m, int rows, int cols);
void mat_diagonal(float* m, int rows, int cols, float value);

// dst[i] = s*src[i]; out[i] = a[i] - b[i]; out[i] = a[i] + b[i]; i < n.
void vec_scale(const float* src, float* dst, int n, float s);
void vec_sub(const float* a, const float* b, float* out, int n);
void vec_add(const float* a, const float* b, float* out, int n);

// out = a + b, out = a - b, dst = s*src (element-wise; status 0, 1 or 2).
int mat_add(const float* a, const float* b, float* out, int rows, int cols);
int mat_sub(const float* a, const float* b, float* out, int rows, int cols);
int mat_scale(const float* src, float* dst, int rows, int cols, float s);

// C (rowsA x colsB) = A (rowsA x colsA) * B (rowsB x colsB); status 0, 1, 2.
int mat_mul(const float* A, int rowsA, int colsA, const float* B, int rowsB, int colsB, float* C);

// y (rows) = A (rows x cols) * x (cols): mat_mul(A, rows, cols, x, cols, 1, y).
int mat_mul_vec(const float* A, const float* x, float* y, int rows, int cols);

// C (rowsA x rowsB), C[i][j] = vec_dot(row i of A, B + j*strideB, cols): A times
// the transpose of the first cols columns of B, whose rows lie strideB floats
// apart. Validates nothing; always returns 0.
int mat_mul_transposed(const float* A, int rowsA, int cols, const float* B, int rowsB, int strideB,
                       float* C);

// inv = A^-1 for an n x n A (left unchanged) by Gauss-Jordan elimination with
// the first exactly non-zero pivot of each column. Returns 0; 1 or 2 for bad
// arguments (nothing written); 3 when A is singular, with partial results in
// inv; 4 when the working copy cannot be allocated (nothing written).
int mat_invert(const float* A, int n, float* inv);
