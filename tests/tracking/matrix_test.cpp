/*
 * Checks the flat, row-major float matrix and vector routines against hand-worked products, exact
 * inverses and sums recomputed in the test. The element-wise and multiply calls report 0 for
 * success, 1 for a null pointer and 2 for a bad dimension, and mat_invert adds 3 for a singular
 * matrix. Buffers are filled with kSentinel before a call that must refuse, so that a stray write
 * shows up. The comparisons are mostly exact, which ties the routines to their order of summation
 * and their rounding as well as to the mathematical result.
 */
#include "tracking/matrix.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// -7.25 has an exact float form, so an untouched entry compares equal with no tolerance, and no
// expected result here has that value.
constexpr float kSentinel = -7.25f;

TEST(MatIdentity, WritesOnesOnTheLeadingDiagonalOnly) {
  struct Case {
    const char* name;
    int rows, cols;
    std::vector<float> expected;
  };
  const Case cases[] = {
      {"2x3", 2, 3, {1, 0, 0, 0, 1, 0}},
      {"3x2", 3, 2, {1, 0, 0, 1, 0, 0}},
      {"1x1", 1, 1, {1}},
  };
  for (const Case& c : cases) {
    // Filling with the sentinel makes the zeros part of the check: a routine that wrote only the
    // ones would leave -7.25 off the diagonal.
    std::vector<float> m(c.expected.size(), kSentinel);
    mat_identity(m.data(), c.rows, c.cols);
    EXPECT_EQ(m, c.expected) << c.name;
  }
  float d[4];
  mat_diagonal(d, 2, 2, 2.5f);
  EXPECT_EQ(std::vector<float>(d, d + 4), (std::vector<float>{2.5f, 0, 0, 2.5f}));
}

TEST(MatMul, ProductAndStatusCodes) {
  const float A[] = {1, 2, 3, 4, 5, 6};     // 2 x 3
  const float B[] = {7, 8, 9, 10, 11, 12};  // 3 x 2
  float C[4];
  // Entry (0, 0) is 1*7 + 2*9 + 3*11 = 58 and entry (1, 1) is 4*8 + 5*10 + 6*12 = 154.
  EXPECT_EQ(mat_mul(A, 2, 3, B, 3, 2, C), 0);
  EXPECT_EQ(std::vector<float>(C, C + 4), (std::vector<float>{58, 64, 139, 154}));

  float untouched[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
  EXPECT_EQ(mat_mul(A, 2, 3, B, 2, 3, untouched), 2) << "colsA != rowsB";
  EXPECT_EQ(mat_mul(A, 0, 3, B, 3, 2, untouched), 2) << "zero dimension";
  // The shapes are also mismatched here (3 columns against 2 rows), so a result of 1 fixes the
  // order of the checks: pointers first, dimensions second.
  EXPECT_EQ(mat_mul(nullptr, 2, 3, B, 2, 3, untouched), 1) << "null wins over bad dimensions";
  EXPECT_EQ(mat_mul(A, 2, 3, B, 3, 2, nullptr), 1);
  for (float v : untouched) EXPECT_EQ(v, kSentinel);

  float y[2];
  const float x[] = {1, 1, 1};
  // A vector of ones turns the product into row sums, 1 + 2 + 3 = 6 and 4 + 5 + 6 = 15. Note that
  // the output comes before the sizes in this call.
  EXPECT_EQ(mat_mul_vec(A, x, y, 2, 3), 0);
  EXPECT_EQ(y[0], 6.0f);
  EXPECT_EQ(y[1], 15.0f);
}

// 1e8 + 1 is not representable in float: a single-precision sum loses the 1,
// the double-precision one keeps it.
TEST(MatMul, AccumulatesInDoubleWhileVecDotAccumulatesInFloat) {
  // Floats near 1e8 are 8 apart, so 1e8 + 1 rounds back to 1e8 and adding -1e8 leaves 0. In double
  // the same sum is 1.
  const float a[] = {1e8f, 1.0f, -1e8f};
  const float ones[] = {1.0f, 1.0f, 1.0f};
  float product = kSentinel;
  ASSERT_EQ(mat_mul(a, 1, 3, ones, 3, 1, &product), 0);
  EXPECT_EQ(product, 1.0f);

  float dot = kSentinel;
  vec_dot(a, ones, 3, &dot);
  EXPECT_EQ(dot, 0.0f);

  float transposed = kSentinel;
  // Here ones is a single row of three with stride 3, not a column. The result must be 0 like
  // vec_dot's, so this routine cannot be swapped for mat_mul without changing results.
  EXPECT_EQ(mat_mul_transposed(a, 1, 3, ones, 1, 3, &transposed), 0);
  EXPECT_EQ(transposed, 0.0f);
}

TEST(VecDot, EmptyStoresZero) {
  float out = kSentinel;
  // With length 0 the null inputs must not be read, yet the output still has to be written: an
  // empty sum is 0, not the old sentinel.
  vec_dot(nullptr, nullptr, 0, &out);
  EXPECT_EQ(out, 0.0f);
}

// Every element must be bit-identical to vec_dot on the strided row; the
// sizes cover whole 4 x 4 blocks and the rows and columns left over.
TEST(MatMulTransposed, MatchesVecDotOnStridedRows) {
  // The stride exceeds the 5 used columns, so each row of B ends in two padding entries. They keep
  // the value 1e30, and a routine that read even one of them would give a visibly wrong sum.
  const int cols = 5, stride = 7;
  for (int rowsA : {3, 9})
    for (int rowsB : {1, 4, 6}) {
      std::vector<float> A(rowsA * cols), B(rowsB * stride, 1e30f), C(rowsA * rowsB);
      // The values run from -0.3 to 0.7 in steps of 0.1, mixing signs and inexact fractions, so
      // that a different order of additions can change the last bits.
      for (int i = 0; i < rowsA * cols; ++i) A[i] = 0.1f * static_cast<float>(i * 7 % 11) - 0.3f;
      for (int j = 0; j < rowsB; ++j)
        for (int k = 0; k < cols; ++k) B[j * stride + k] = 1.0f / static_cast<float>(j + k + 1);
      ASSERT_EQ(mat_mul_transposed(A.data(), rowsA, cols, B.data(), rowsB, stride, C.data()), 0);
      for (int i = 0; i < rowsA; ++i)
        for (int j = 0; j < rowsB; ++j) {
          float expected;
          vec_dot(&A[i * cols], &B[j * stride], cols, &expected);
          // No tolerance is allowed: 9 x 6 leaves one row and two columns beyond the 4 x 4 blocks,
          // and those leftovers must round exactly as the blocks do.
          EXPECT_EQ(C[i * rowsB + j], expected) << rowsA << "x" << rowsB << " at " << i << "," << j;
        }
    }
}

// Each element is its double-precision sum in k order, rounded once, whatever
// the shape (whole 4 x 4 blocks and leftovers).
TEST(MatMul, EveryShapeRoundsOnceFromADoubleSum) {
  const int colsA = 6;
  for (int rowsA : {1, 4, 7})
    for (int colsB : {1, 4, 9}) {
      std::vector<float> A(rowsA * colsA), B(colsA * colsB), C(rowsA * colsB);
      for (size_t i = 0; i < A.size(); ++i) A[i] = 1.0f / static_cast<float>(i + 3);
      for (size_t i = 0; i < B.size(); ++i) B[i] = static_cast<float>(i % 5) - 1.7f;
      ASSERT_EQ(mat_mul(A.data(), rowsA, colsA, B.data(), colsA, colsB, C.data()), 0);
      for (int i = 0; i < rowsA; ++i)
        for (int j = 0; j < colsB; ++j) {
          // The product of two floats fits exactly in a double (24 + 24 bits against 53), so only
          // the additions round. Their order therefore decides the result, and the loop has to run
          // k upwards as the routine does.
          double sum = 0.0;
          for (int k = 0; k < colsA; ++k)
            sum += static_cast<double>(A[i * colsA + k]) * B[k * colsB + j];
          EXPECT_EQ(C[i * colsB + j], static_cast<float>(sum)) << rowsA << "x" << colsB;
        }
    }
}

TEST(MatElementWise, InPlaceAndStatusCodes) {
  float a[] = {1, 2, 3, 4};
  const float b[] = {0.5f, 0.5f, 0.5f, 0.5f};
  // The output is the first operand, so each element must be read before it is overwritten. The
  // values are sums of powers of two, which keeps the comparisons exact.
  EXPECT_EQ(mat_add(a, b, a, 2, 2), 0);
  EXPECT_EQ(std::vector<float>(a, a + 4), (std::vector<float>{1.5f, 2.5f, 3.5f, 4.5f}));
  EXPECT_EQ(mat_sub(a, b, a, 2, 2), 0);
  // The subtraction has brought a back to 1, 2, 3, 4, so doubling gives 2, 4, 6, 8.
  EXPECT_EQ(mat_scale(a, a, 2, 2, 2.0f), 0);
  EXPECT_EQ(std::vector<float>(a, a + 4), (std::vector<float>{2, 4, 6, 8}));

  float out[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
  EXPECT_EQ(mat_add(a, nullptr, out, 2, 2), 1);
  EXPECT_EQ(mat_sub(a, b, nullptr, 2, 2), 1);
  EXPECT_EQ(mat_scale(nullptr, out, 2, 2, 1.0f), 1);
  EXPECT_EQ(mat_add(a, b, out, 2, -1), 2);
  EXPECT_EQ(mat_sub(a, b, out, 0, 2), 2);
  // -2 times -2 is a plausible size of 4, so testing only the product would let this through; each
  // dimension has to be tested.
  EXPECT_EQ(mat_scale(a, out, -2, -2, 1.0f), 2);
  for (float v : out) EXPECT_EQ(v, kSentinel);

  float v[3] = {1, 2, 3};
  // All three vector calls work in place: 1, 2, 3 becomes -1, -2, -3, then doubles to -2, -4, -6,
  // then loses 0.5 per entry. In vec_add both inputs and the output are the same array.
  vec_scale(v, v, 3, -1.0f);
  vec_add(v, v, v, 3);
  vec_sub(v, b, v, 3);
  EXPECT_EQ(std::vector<float>(v, v + 3), (std::vector<float>{-2.5f, -4.5f, -6.5f}));
}

TEST(MatCopy, NothingForEmptyOrNegativeSizes) {
  const float src[] = {1, 2, 3, 4};
  float dst[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
  mat_copy(src, 0, 4, dst);
  // The product of the sizes is +4, exactly the length of dst, so a copy guarded only by the
  // product would overwrite the sentinels.
  mat_copy(src, -2, -2, dst);
  vec_copy(src, -1, dst);
  for (float v : dst) EXPECT_EQ(v, kSentinel);
  mat_copy(src, 2, 2, dst);
  EXPECT_EQ(std::memcmp(src, dst, sizeof dst), 0);
}

TEST(MatAlloc, RejectsNonPositiveAndOverflowingSizes) {
  EXPECT_EQ(mat_alloc(0, 3), nullptr);
  // Two negative sizes multiply to 1, so this must be refused on the signs and not on the element
  // count.
  EXPECT_EQ(mat_alloc(-1, -1), nullptr);
  EXPECT_EQ(vec_alloc(0), nullptr);
  float* p = mat_alloc(3, 4);
  ASSERT_NE(p, nullptr);
  mat_free(p);
  mat_free(nullptr);
}

TEST(MatInvert, Table) {
  struct Case {
    const char* name;
    int n;
    std::vector<float> A;
    int status;
    std::vector<float> inverse;  // checked exactly when status is 0
  };
  // Status 3 means that some column has no pivot left. In "equal rows", subtracting row 0 from row
  // 1 gives a zero row, and column 1 is then zero in both remaining rows.
  const Case cases[] = {
      {"row exchange", 2, {0, 1, 1, 0}, 0, {0, 1, 1, 0}},
      {"identity", 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
      {"diagonal", 2, {2, 0, 0, 4}, 0, {0.5f, 0, 0, 0.25f}},
      {"1x1", 1, {-8}, 0, {-0.125f}},
      {"zero column", 2, {0, 1, 0, 1}, 3, {}},
      {"equal rows", 3, {1, 2, 3, 1, 2, 3, 0, 0, 1}, 3, {}},
      // The first non-zero pivot, 1e-6, is used although 1 lies below it; in
      // float that costs accuracy: (0, 0) comes out as -1.0625, not -1.000001.
      {"first pivot",
       2,
       {1e-6f, 1, 1, 1},
       0,
       {-1.0625f, 1.000001072883606f, 1.000001072883606f, -1.0000010206567822e-06f}},
  };
  for (const Case& c : cases) {
    // The matrix is passed as a copy so that the comparison with c.A afterwards can prove that the
    // inversion did not work in the caller's storage.
    std::vector<float> A = c.A;
    std::vector<float> inv(c.A.size(), kSentinel);
    EXPECT_EQ(mat_invert(A.data(), c.n, inv.data()), c.status) << c.name;
    EXPECT_EQ(A, c.A) << c.name << ": input changed";
    if (c.status == 0) {
      EXPECT_EQ(inv, c.inverse) << c.name;
    }
  }
}

TEST(MatInvert, LargeMatrixUsesHeapCopyAndInverts) {
  const int n = 40;
  std::vector<float> A(n * n, 0.0f), inv(n * n), check(n * n);
  for (int i = 0; i < n; ++i) {
    A[i * n + i] = 4.0f;
    // The neighbours of the diagonal are 1 on both sides, so each row has 4 against at most 1 + 1.
    // Such a diagonally dominant matrix is invertible and well conditioned, which is what makes
    // the 1e-5 bound below reasonable.
    if (i + 1 < n) A[i * n + i + 1] = A[(i + 1) * n + i] = 1.0f;
  }
  ASSERT_EQ(mat_invert(A.data(), n, inv.data()), 0);
  // The inverse is judged by multiplying it back, since its 1600 entries have no convenient
  // hand-worked values.
  ASSERT_EQ(mat_mul(A.data(), n, n, inv.data(), n, n, check.data()), 0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) EXPECT_NEAR(check[i * n + j], i == j ? 1.0f : 0.0f, 1e-5f);
}

TEST(MatInvert, BadArgumentsWriteNothing) {
  const float A[] = {1};
  float inv = kSentinel;
  EXPECT_EQ(mat_invert(nullptr, 1, &inv), 1);
  EXPECT_EQ(mat_invert(A, 0, &inv), 2);
  EXPECT_EQ(inv, kSentinel);
}

}  // namespace
