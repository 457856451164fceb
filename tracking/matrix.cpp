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

// mat_mul keeps one chunk of a result row in doubles; wider rows go chunk by
// chunk, which leaves the order of every element's sum unchanged.
constexpr int kRowChunk = 64;

}  // namespace

void vec_dot(const float* a, const float* b, int n, float* out) {
  *out = 0.0f;
  for (int i = 0; i < n; ++i) *out += a[i] * b[i];
}

float* mat_alloc(int rows, int cols) {
  const std::size_t count = blockCount(rows, cols);
  if (count == 0) return nullptr;
  return static_cast<float*>(std::malloc(count * sizeof(float)));
}

float* vec_alloc(int n) { return mat_alloc(n, 1); }

void mat_free(float* p) { std::free(p); }

void mat_copy(const float* src, int rows, int cols, float* dst) {
  const std::size_t count = blockCount(rows, cols);
  if (count == 0 || src == dst) return;
  std::memmove(dst, src, count * sizeof(float));
}

void vec_copy(const float* src, int n, float* dst) { mat_copy(src, n, 1, dst); }

void mat_diagonal(float* m, int rows, int cols, float value) {
  const std::size_t count = blockCount(rows, cols);
  if (count == 0) return;
  for (std::size_t i = 0; i < count; ++i) m[i] = 0.0f;
  const int diag = rows < cols ? rows : cols;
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

int mat_mul(const float* A, int rowsA, int colsA, const float* B, int rowsB, int colsB,
            float* C) {
  if (A == nullptr || B == nullptr || C == nullptr) return kMatNullPointer;
  if (rowsA <= 0 || colsA <= 0 || rowsB <= 0 || colsB <= 0 || colsA != rowsB)
    return kMatBadDimension;
  // Row-by-row (i, k, j) order: element (i, j) still sums its products in
  // k order from 0, but the inner loop runs along contiguous rows of B and C.
  // A float product is exact in double, so only the additions round.
  double acc[kRowChunk];
  for (int i = 0; i < rowsA; ++i) {
    const float* a = A + static_cast<std::size_t>(i) * colsA;
    float* c = C + static_cast<std::size_t>(i) * colsB;
    for (int j0 = 0; j0 < colsB; j0 += kRowChunk) {
      const int width = colsB - j0 < kRowChunk ? colsB - j0 : kRowChunk;
      for (int j = 0; j < width; ++j) acc[j] = 0.0;
      for (int k = 0; k < colsA; ++k) {
        const double aik = a[k];
        const float* b = B + static_cast<std::size_t>(k) * colsB + j0;
        for (int j = 0; j < width; ++j) acc[j] += aik * static_cast<double>(b[j]);
      }
      for (int j = 0; j < width; ++j) c[j0 + j] = static_cast<float>(acc[j]);
    }
  }
  return kMatOk;
}

int mat_mul_vec(const float* A, const float* x, float* y, int rows, int cols) {
  return mat_mul(A, rows, cols, x, cols, 1, y);
}

int mat_mul_transposed(const float* A, int rowsA, int cols, const float* B, int rowsB,
                       int strideB, float* C) {
  // Four dot products at a time: each is still a single-precision sum in index
  // order (bit-identical to vec_dot), but the four independent chains hide the
  // latency of the additions.
  for (int i = 0; i < rowsA; ++i) {
    const float* a = A + static_cast<std::ptrdiff_t>(i) * cols;
    float* c = C + static_cast<std::ptrdiff_t>(i) * rowsB;
    int j = 0;
    for (; j + 4 <= rowsB; j += 4) {
      const float* b0 = B + static_cast<std::ptrdiff_t>(j) * strideB;
      const float* b1 = b0 + strideB;
      const float* b2 = b1 + strideB;
      const float* b3 = b2 + strideB;
      float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
      for (int k = 0; k < cols; ++k) {
        const float ak = a[k];
        s0 += ak * b0[k];
        s1 += ak * b1[k];
        s2 += ak * b2[k];
        s3 += ak * b3[k];
      }
      c[j] = s0;
      c[j + 1] = s1;
      c[j + 2] = s2;
      c[j + 3] = s3;
    }
    for (; j < rowsB; ++j) vec_dot(a, B + static_cast<std::ptrdiff_t>(j) * strideB, cols, c + j);
  }
  return 0;
}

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
  std::memcpy(W, A, count * sizeof(float));
  mat_identity(inv, n, n);

  const std::size_t un = static_cast<std::size_t>(n);
  auto row = [un](float* m, int r) { return m + static_cast<std::size_t>(r) * un; };

  int status = kMatOk;
  for (int j = 0; j < n && status == kMatOk; ++j) {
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
