/*
 * Dense float matrices stored row by row, element (r, c) at r * cols + c, with allocation,
 * copying, element-wise arithmetic, products and inversion. The size-checked routines go through
 * blockCount, where 0 means an unusable shape: the allocator turns it into null, the copy and fill
 * routines into no work, and the arithmetic ones into a status code. Both matrix products cover
 * the result with 4 x 4 blocks and finish the leftover edges with a plain loop that sums in the
 * same order and precision, so an element's value does not depend on which path computed it.
 */
#include "tracking/matrix.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Number of floats in a rows x cols block, or 0 when a dimension is not
// positive or the byte count would not fit in size_t.
std::size_t blockCount(int rows, int cols) {
  if (rows <= 0 || cols <= 0) return 0;
  const std::size_t count = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
  if (count > SIZE_MAX / sizeof(float)) return 0;
  return count;
}

// Inverses up to this size work on a copy held on the stack (4 KiB).
constexpr int kStackInvert = 32;

}  // namespace

// Accumulates straight into *out, which is cleared first, so out must not point into a or b. With
// n of 0 or less the result is 0.
void vec_dot(const float* a, const float* b, int n, float* out) {
  *out = 0.0f;
  for (int i = 0; i < n; ++i) *out += a[i] * b[i];
}

// The contents are uninitialised. Null means either a bad shape or failed allocation; the caller
// owns the block and releases it with mat_free.
float* mat_alloc(int rows, int cols) {
  const std::size_t count = blockCount(rows, cols);
  if (count == 0) return nullptr;
  return static_cast<float*>(std::malloc(count * sizeof(float)));
}

float* vec_alloc(int n) { return mat_alloc(n, 1); }

// Null is accepted, which mat_invert relies on when it worked on the stack.
void mat_free(float* p) { std::free(p); }

void mat_copy(const float* src, int rows, int cols, float* dst) {
  const std::size_t count = blockCount(rows, cols);
  if (count == 0 || src == dst) return;
  // memmove rather than memcpy, so src and dst may overlap.
  std::memmove(dst, src, count * sizeof(float));
}

void vec_copy(const float* src, int n, float* dst) { mat_copy(src, n, 1, dst); }

void mat_diagonal(float* m, int rows, int cols, float value) {
  const std::size_t count = blockCount(rows, cols);
  if (count == 0) return;
  for (std::size_t i = 0; i < count; ++i) m[i] = 0.0f;
  const int diag = rows < cols ? rows : cols;
  // A non-square matrix gets min(rows, cols) entries: for 2 x 3 these are indices 0 and 1 * 3 + 1
  // = 4.
  for (int k = 0; k < diag; ++k) m[static_cast<std::size_t>(k) * cols + k] = value;
}

void mat_identity(float* m, int rows, int cols) { mat_diagonal(m, rows, cols, 1.0f); }

void vec_scale(const float* src, float* dst, int n, float s) {
  for (int i = 0; i < n; ++i) dst[i] = s * src[i];
}

void vec_sub(const float* a, const float* b, float* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = a[i] - b[i];
}

void vec_add(const float* a, const float* b, float* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = a[i] + b[i];
}

// Null pointers are reported ahead of bad dimensions. Each element depends only on its own index,
// so out may be a or b itself.
int mat_add(const float* a, const float* b, float* out, int rows, int cols) {
  if (a == nullptr || b == nullptr || out == nullptr) return kMatNullPointer;
  const std::size_t count = blockCount(rows, cols);
  if (count == 0) return kMatBadDimension;
  for (std::size_t i = 0; i < count; ++i) out[i] = a[i] + b[i];
  return kMatOk;
}

int mat_sub(const float* a, const float* b, float* out, int rows, int cols) {
  if (a == nullptr || b == nullptr || out == nullptr) return kMatNullPointer;
  const std::size_t count = blockCount(rows, cols);
  if (count == 0) return kMatBadDimension;
  for (std::size_t i = 0; i < count; ++i) out[i] = a[i] - b[i];
  return kMatOk;
}

int mat_scale(const float* src, float* dst, int rows, int cols, float s) {
  if (src == nullptr || dst == nullptr) return kMatNullPointer;
  const std::size_t count = blockCount(rows, cols);
  if (count == 0) return kMatBadDimension;
  for (std::size_t i = 0; i < count; ++i) dst[i] = s * src[i];
  return kMatOk;
}

namespace {

// One 4 x 4 block of C = A*B held in registers: each product is exact in
// double and each element sums its products in k order from 0, exactly as
// the plain loop below does.
void mulBlock4x4(const float* A, int colsA, const float* B, int colsB, float* C) {
  // A float has 24 significant bits, so a product needs at most 48 and fits double's 53. Rounding
  // to float happens once, when the finished sums are stored.
  double s[4][4] = {};
  for (int k = 0; k < colsA; ++k) {
    const float* b = B + static_cast<std::size_t>(k) * colsB;
    const double b0 = b[0], b1 = b[1], b2 = b[2], b3 = b[3];
    for (int r = 0; r < 4; ++r) {
      const double a = A[static_cast<std::size_t>(r) * colsA + k];
      s[r][0] += a * b0;
      s[r][1] += a * b1;
      s[r][2] += a * b2;
      s[r][3] += a * b3;
    }
  }
  for (int r = 0; r < 4; ++r)
    for (int j = 0; j < 4; ++j)
      C[static_cast<std::size_t>(r) * colsB + j] = static_cast<float>(s[r][j]);
}

// Rows [i0, i1) and columns [j0, j1) of C = A*B, element by element.
void mulPlain(const float* A, int colsA, const float* B, int colsB, float* C, int i0, int i1,
              int j0, int j1) {
  // An empty range writes nothing, so mat_mul can call this without testing whether any edge is
  // left over.
  for (int i = i0; i < i1; ++i) {
    const float* a = A + static_cast<std::size_t>(i) * colsA;
    for (int j = j0; j < j1; ++j) {
      double sum = 0.0;
      for (int k = 0; k < colsA; ++k)
        sum += static_cast<double>(a[k]) * B[static_cast<std::size_t>(k) * colsB + j];
      C[static_cast<std::size_t>(i) * colsB + j] = static_cast<float>(sum);
    }
  }
}

}  // namespace

// C must not overlap A or B, because results are stored while later blocks still read the inputs.
int mat_mul(const float* A, int rowsA, int colsA, const float* B, int rowsB, int colsB, float* C) {
  if (A == nullptr || B == nullptr || C == nullptr) return kMatNullPointer;
  if (rowsA <= 0 || colsA <= 0 || rowsB <= 0 || colsB <= 0 || colsA != rowsB)
    return kMatBadDimension;
  // For a 6 x 4 times a 4 x 7 matrix, rows4 and cols4 are both 4: one block fills rows 0..3,
  // columns 0..3, then the plain loop fills columns 4..6 of those rows and all of rows 4..5.
  const int rows4 = rowsA - rowsA % 4;
  const int cols4 = colsB - colsB % 4;
  for (int i = 0; i < rows4; i += 4)
    for (int j = 0; j < cols4; j += 4)
      mulBlock4x4(A + static_cast<std::size_t>(i) * colsA, colsA, B + j, colsB,
                  C + static_cast<std::size_t>(i) * colsB + j);
  mulPlain(A, colsA, B, colsB, C, 0, rows4, cols4, colsB);
  mulPlain(A, colsA, B, colsB, C, rows4, rowsA, 0, colsB);
  return kMatOk;
}

// x is treated as a cols x 1 matrix, so no block of four columns fits and every element comes from
// mulPlain. y must overlap neither A nor x.
int mat_mul_vec(const float* A, const float* x, float* y, int rows, int cols) {
  return mat_mul(A, rows, cols, x, cols, 1, y);
}

namespace {

// One 4 x 4 block of C = A*B^T: sixteen single-precision dot products, each
// summed in index order from 0 (bit-identical to vec_dot) but run side by
// side so that the additions' latency is hidden.
void dotBlock4x4(const float* A, int cols, const float* B, int strideB, float* C, int strideC) {
  // The sums stay in float, unlike mulBlock4x4, because vec_dot computes the neighbouring elements
  // in float.
  float s[4][4] = {};
  const float* b0 = B;
  const float* b1 = b0 + strideB;
  const float* b2 = b1 + strideB;
  const float* b3 = b2 + strideB;
  for (int k = 0; k < cols; ++k) {
    const float c0 = b0[k], c1 = b1[k], c2 = b2[k], c3 = b3[k];
    for (int r = 0; r < 4; ++r) {
      const float a = A[static_cast<std::ptrdiff_t>(r) * cols + k];
      s[r][0] += a * c0;
      s[r][1] += a * c1;
      s[r][2] += a * c2;
      s[r][3] += a * c3;
    }
  }
  for (int r = 0; r < 4; ++r)
    for (int j = 0; j < 4; ++j) C[static_cast<std::ptrdiff_t>(r) * strideC + j] = s[r][j];
}

}  // namespace

// Element (i, j) is row i of A dotted with row j of B, and C is packed with rowsB floats per row.
// strideB is the distance in floats between rows of B. Pointers and sizes are preconditions:
// nothing is checked and the result is always 0.
int mat_mul_transposed(const float* A, int rowsA, int cols, const float* B, int rowsB, int strideB,
                       float* C) {
  const int rows4 = rowsA - rowsA % 4;
  const int cols4 = rowsB - rowsB % 4;
  for (int i = 0; i < rows4; i += 4)
    for (int j = 0; j < cols4; j += 4)
      dotBlock4x4(A + static_cast<std::ptrdiff_t>(i) * cols, cols,
                  B + static_cast<std::ptrdiff_t>(j) * strideB, strideB,
                  C + static_cast<std::ptrdiff_t>(i) * rowsB + j, rowsB);
  for (int i = 0; i < rowsA; ++i) {
    const float* a = A + static_cast<std::ptrdiff_t>(i) * cols;
    float* c = C + static_cast<std::ptrdiff_t>(i) * rowsB;
    // Rows already covered by blocks resume at cols4; the remaining rows start at 0. With rowsA 5
    // and rowsB 6, rows 0..3 do columns 4..5 and row 4 does 0..5.
    for (int j = i < rows4 ? cols4 : 0; j < rowsB; ++j)
      vec_dot(a, B + static_cast<std::ptrdiff_t>(j) * strideB, cols, c + j);
  }
  return 0;
}

// Gauss-Jordan elimination: every row operation that turns the copy W into the identity is applied
// to inv as well, which starts as the identity. On kMatSingular inv holds a partial result; the
// other errors leave it untouched.
int mat_invert(const float* A, int n, float* inv) {
  if (A == nullptr || inv == nullptr) return kMatNullPointer;
  const std::size_t count = blockCount(n, n);
  if (count == 0) return kMatBadDimension;

  float stackCopy[kStackInvert * kStackInvert];
  float* heapCopy = nullptr;
  float* W = stackCopy;
  if (n > kStackInvert) {
    heapCopy = mat_alloc(n, n);
    if (heapCopy == nullptr) return kMatNoMemory;
    W = heapCopy;
  }
  // The copy must precede the identity fill; this order also lets inv be the same array as A.
  std::memcpy(W, A, count * sizeof(float));
  mat_identity(inv, n, n);

  const std::size_t un = static_cast<std::size_t>(n);
  auto row = [un](float* m, int r) { return m + static_cast<std::size_t>(r) * un; };

  int status = kMatOk;
  for (int j = 0; j < n && status == kMatOk; ++j) {
    // Takes the first entry at or below the diagonal that is not exactly zero, not the largest.
    // For rows (0, 2) and (4, 0), column 0 picks row 1, and the swap leads to the inverse (0,
    // 0.25), (0.5, 0).
    int k = j;
    while (k < n && row(W, k)[j] == 0.0f) ++k;
    if (k == n) {
      status = kMatSingular;
      break;
    }
    if (k != j) {
      float* wk = row(W, k);
      float* wj = row(W, j);
      float* ik = row(inv, k);
      float* ij = row(inv, j);
      for (int c = 0; c < n; ++c) {
        const float tw = wk[c];
        wk[c] = wj[c];
        wj[c] = tw;
        const float ti = ik[c];
        ik[c] = ij[c];
        ij[c] = ti;
      }
    }
    float* wj = row(W, j);
    float* ij = row(inv, j);
    // Read before the pivot is overwritten with 1. W needs scaling only right of j, as its earlier
    // columns are already zero here, but inv can be non-zero in any column.
    const float scale = 1.0f / wj[j];
    wj[j] = 1.0f;
    for (int c = j + 1; c < n; ++c) wj[c] *= scale;
    for (int c = 0; c < n; ++c) ij[c] *= scale;
    for (int r = j + 1; r < n; ++r) {
      float* wr = row(W, r);
      float* ir = row(inv, r);
      const float h = wr[j];
      wr[j] = 0.0f;
      for (int c = j + 1; c < n; ++c) wr[c] -= h * wj[c];
      for (int c = 0; c < n; ++c) ir[c] -= h * ij[c];
    }
  }
  if (status == kMatOk) {
    // Clears above the diagonal from the last row upward, so row i of W is already zero right of
    // its diagonal when it is used. Row 0 has nothing above it.
    for (int i = n - 1; i >= 1; --i) {
      const float* wi = row(W, i);
      const float* ii = row(inv, i);
      for (int l = 0; l < i; ++l) {
        float* wl = row(W, l);
        float* il = row(inv, l);
        const float t = wl[i];
        wl[i] = 0.0f;
        for (int c = i + 1; c < n; ++c) wl[c] -= t * wi[c];
        for (int c = 0; c < n; ++c) il[c] -= t * ii[c];
      }
    }
  }
  mat_free(heapCopy);
  return status;
}
