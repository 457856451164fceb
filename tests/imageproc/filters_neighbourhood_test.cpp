// Neighbourhood filters on tiny literal images: which pixels each filter
// writes, the rounding of each, the thresholds of the edge detectors, and the
// sizes and parameters where the plain definitions would leave the image.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <vector>

#include "imageproc/filters.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint8_t X = 77;  // a dst byte the filter must leave alone

using Filter = std::function<void(int w, int h, const std::uint8_t*, std::uint8_t*, int ch)>;

struct Named {
  const char* name;
  Filter filter;
};

const Named kInteriorFilters[] = {
    {"mean", [](int w, int h, const std::uint8_t* s, std::uint8_t* d, int c) { filterMean(w, h, 1, s, d, c); }},
    {"median", [](int w, int h, const std::uint8_t* s, std::uint8_t* d, int c) { filterMedian(w, h, 1, s, d, c); }},
    {"conservative", [](int w, int h, const std::uint8_t* s, std::uint8_t* d, int c) { filterConservative(w, h, 1, s, d, c); }},
    {"gaussian", [](int w, int h, const std::uint8_t* s, std::uint8_t* d, int c) { filterGaussian(w, h, 1, s, d, c); }},
    {"sobel", [](int w, int h, const std::uint8_t* s, std::uint8_t* d, int c) { filterSobel(w, h, 0, s, d, c); }},
};

TEST(NeighbourhoodBorders, ThreeByThreeWritesOnlyTheCentre) {
  const Bytes src = {10, 20, 30, 40, 50, 60, 70, 80, 90};
  for (const Named& f : kInteriorFilters) {
    Bytes dst(9, X);
    f.filter(3, 3, src.data(), dst.data(), 1);
    for (int i = 0; i < 9; ++i) {
      if (i != 4) {
        EXPECT_EQ(dst[i], X) << f.name << " wrote border byte " << i;
      }
    }
    EXPECT_NE(dst[4], X) << f.name;
  }
  Bytes dst(9, X);
  filterLoG(3, 3, 0, src.data(), dst.data(), 1);
  for (int i = 0; i < 9; ++i) EXPECT_NE(dst[i], X) << "LoG left byte " << i;
}

// Images too small for any interior, or for the LoG's neighbours on both
// sides: nothing is written and (under the sanitisers) nothing outside the
// image is read.
TEST(NeighbourhoodBorders, DegenerateSizesWriteNothing) {
  struct Size {
    int w, h;
  };
  for (const Size s : {Size{1, 1}, Size{2, 2}, Size{1, 5}, Size{5, 1}, Size{2, 7}, Size{7, 2},
                       Size{0, 3}, Size{3, -1}}) {
    const int n = std::max(s.w, 0) * std::max(s.h, 0) * 3;
    const Bytes src(std::size_t(n), 200);
    for (const Named& f : kInteriorFilters) {
      Bytes dst(std::size_t(n), X);
      f.filter(s.w, s.h, src.data(), dst.data(), 3);
      EXPECT_EQ(dst, Bytes(std::size_t(n), X)) << f.name << " " << s.w << "x" << s.h;
    }
    if (s.w < 2 || s.h < 2) {
      Bytes dst(std::size_t(n), X);
      filterLoG(s.w, s.h, 0, src.data(), dst.data(), 3);
      EXPECT_EQ(dst, Bytes(std::size_t(n), X)) << "LoG " << s.w << "x" << s.h;
    }
  }
}

TEST(Mean, TruncatedWindowAverage) {
  struct Row {
    const char* name;
    Bytes window;
    std::uint8_t want;
  };
  const Row rows[] = {
      {"uniform", {42, 42, 42, 42, 42, 42, 42, 42, 42}, 42},
      {"eight ones and a zero", {1, 1, 1, 1, 0, 1, 1, 1, 1}, 0},
      {"sum 17", {1, 2, 1, 2, 3, 2, 1, 2, 3}, 1},
      {"white", Bytes(9, 255), 255},
  };
  for (const Row& row : rows) {
    Bytes dst(9, X);
    filterMean(3, 3, 1, row.window.data(), dst.data(), 1);
    EXPECT_EQ(dst[4], row.want) << row.name;
  }
}

TEST(Median, FifthSmallestOfTheWindow) {
  struct Row {
    const char* name;
    Bytes window;
    std::uint8_t want;
  };
  const Row rows[] = {
      {"nine to one", {9, 1, 8, 2, 7, 3, 6, 4, 5}, 5},
      {"sorted columns disagree", {0, 255, 0, 255, 0, 255, 0, 255, 0}, 0},
      {"five equal", {3, 3, 3, 3, 3, 250, 250, 250, 250}, 3},
      {"lone spike", {10, 10, 10, 10, 255, 10, 10, 10, 10}, 10},
  };
  for (const Row& row : rows) {
    Bytes dst(9, X);
    filterMedian(3, 3, 1, row.window.data(), dst.data(), 1);
    EXPECT_EQ(dst[4], row.want) << row.name;
  }
}

TEST(Conservative, ClampsTheCentreToItsNeighbours) {
  struct Row {
    const char* name;
    std::uint8_t centre, want;
  };
  // Neighbours between 10 and 20.
  const Row rows[] = {{"inside the range", 15, 15}, {"lone 255", 255, 20}, {"lone 0", 0, 10},
                      {"at the maximum", 20, 20}};
  for (const Row& row : rows) {
    const Bytes src = {10, 12, 20, 14, row.centre, 16, 18, 11, 13};
    Bytes dst(9, X);
    filterConservative(3, 3, 1, src.data(), dst.data(), 1);
    EXPECT_EQ(dst[4], row.want) << row.name;
  }
}

TEST(Gaussian, ZeroOrNegativeStepsWriteNothing) {
  const Bytes src(25, 100);
  for (int steps : {0, -1, INT_MIN}) {
    Bytes dst(25, X);
    filterGaussian(5, 5, steps, src.data(), dst.data(), 1);
    EXPECT_EQ(dst, Bytes(25, X)) << steps;
  }
}

// The vertical pass reads dst's untouched first and last rows: on a uniform
// 100 image with dst rows of 0, the first and last interior rows get
// (0 + 2 * 100 + 100) >> 2 = 75.
TEST(Gaussian, OneStepTakesAQuarterOfTheOldBorderRows) {
  const int w = 5, h = 5;
  const Bytes src(w * h, 100);
  Bytes dst(w * h, 0);
  filterGaussian(w, h, 1, src.data(), dst.data(), 1);
  const Bytes want = {
      0, 0,   0,   0,   0,  //
      0, 75,  75,  75,  0,  //
      0, 100, 100, 100, 0,  //
      0, 75,  75,  75,  0,  //
      0, 0,   0,   0,   0,
  };
  EXPECT_EQ(dst, want);
}

TEST(LoG, ThresholdPerPixelClass) {
  // Uniform: L is 0 inside, -v on the edges and -2v at the corners.
  const Bytes uniform(16, 90);
  Bytes dst(16, X);
  filterLoG(4, 4, 15, uniform.data(), dst.data(), 1);
  EXPECT_EQ(dst, Bytes(16, 0));

  // A lone 255: its four direct neighbours see L = 255, it sees -1020.
  Bytes spike(25, 0);
  spike[12] = 255;
  dst.assign(25, X);
  filterLoG(5, 5, 15, spike.data(), dst.data(), 1);
  const Bytes want = {
      0, 0,   0,   0,   0,  //
      0, 0,   255, 0,   0,  //
      0, 255, 0,   255, 0,  //
      0, 0,   255, 0,   0,  //
      0, 0,   0,   0,   0,
  };
  EXPECT_EQ(dst, want);
}

// On a uniform image of 0 every L is 0: the bound decides alone, interior t,
// edges t / 2 and corners t / 4, truncated toward zero.
TEST(LoG, HalvedAndQuarteredBoundsTruncateTowardZero) {
  const Bytes zero(9, 0);
  struct Row {
    int t;
    Bytes want;
  };
  const Row rows[] = {
      {-1, {0, 0, 0, 0, 255, 0, 0, 0, 0}},          // -1/2 = -1/4 = 0
      {-2, {0, 255, 0, 255, 255, 255, 0, 255, 0}},  // -2/2 = -1, -2/4 = 0
      {-4, Bytes(9, 255)},
      {3, Bytes(9, 0)},
  };
  for (const Row& row : rows) {
    Bytes dst(9, X);
    filterLoG(3, 3, row.t, zero.data(), dst.data(), 1);
    EXPECT_EQ(dst, row.want) << "threshold " << row.t;
  }
}

TEST(Sobel, VerticalStep) {
  // Columns 0..2 are 0, columns 3..5 are 255: gx = 1020 next to the step.
  const int w = 6, h = 3;
  Bytes src(w * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 3; x < w; ++x) src[y * w + x] = 255;
  struct Row {
    int t;
    Bytes middleRow;
  };
  const Row rows[] = {
      {200, {X, 0, 255, 255, 0, X}},
      {0, {X, 0, 255, 255, 0, X}},
      {-200, {X, 0, 255, 255, 0, X}},  // acts as its absolute value
      {1019, {X, 0, 255, 255, 0, X}},
      {1020, {X, 0, 0, 0, 0, X}},
  };
  for (const Row& row : rows) {
    Bytes dst(w * h, X);
    filterSobel(w, h, row.t, src.data(), dst.data(), 1);
    EXPECT_EQ(Bytes(dst.begin() + w, dst.begin() + 2 * w), row.middleRow) << "threshold " << row.t;
    EXPECT_EQ(Bytes(dst.begin(), dst.begin() + w), Bytes(w, X));
  }
}

// t * t overflows 32 bits from |t| = 46341 on. The largest squared gradient
// is 1020^2 + 510^2 = 1300500 (left column and top row 255, the opposite
// corner and the bottom right 0), so from |t| = 1141 on nothing passes.
TEST(Sobel, HugeThresholdsDoNotOverflow) {
  const Bytes steepest = {255, 255, 0, 255, 0, 0, 255, 0, 0};  // gx 1020, gy 510
  struct Row {
    int t;
    std::uint8_t want;
  };
  for (const Row row : {Row{1140, 255}, Row{-1140, 255}, Row{1141, 0}, Row{-1141, 0},
                        Row{46341, 0}, Row{65536, 0}, Row{INT_MAX, 0}, Row{INT_MIN, 0}}) {
    Bytes dst(9, X);
    filterSobel(3, 3, row.t, steepest.data(), dst.data(), 1);
    EXPECT_EQ(dst[4], row.want) << "threshold " << row.t;
  }
}

// Radii other than 1: the window stays inside the image and the interior
// shrinks to match; radius 0 copies; a negative radius writes nothing.
TEST(Radius, WindowStaysInsideTheImage) {
  Bytes src(25);
  for (int i = 0; i < 25; ++i) src[i] = std::uint8_t(i * 10);
  struct Row {
    const char* name;
    std::function<void(int, const std::uint8_t*, std::uint8_t*)> filter;
    std::uint8_t centreAtRadius2;
  };
  const Row rows[] = {
      {"mean", [](int r, const std::uint8_t* s, std::uint8_t* d) { filterMean(5, 5, r, s, d, 1); }, 120},
      {"median", [](int r, const std::uint8_t* s, std::uint8_t* d) { filterMedian(5, 5, r, s, d, 1); }, 120},
      {"conservative", [](int r, const std::uint8_t* s, std::uint8_t* d) { filterConservative(5, 5, r, s, d, 1); }, 120},
  };
  for (const Row& row : rows) {
    Bytes dst(25, X);
    row.filter(2, src.data(), dst.data());
    Bytes want(25, X);
    want[12] = row.centreAtRadius2;
    EXPECT_EQ(dst, want) << row.name << " radius 2";

    dst.assign(25, X);
    row.filter(3, src.data(), dst.data());
    EXPECT_EQ(dst, Bytes(25, X)) << row.name << " radius 3 has no interior in 5 x 5";

    dst.assign(25, X);
    row.filter(0, src.data(), dst.data());
    EXPECT_EQ(dst, src) << row.name << " radius 0";

    dst.assign(25, X);
    row.filter(-1, src.data(), dst.data());
    EXPECT_EQ(dst, Bytes(25, X)) << row.name << " negative radius";
  }
}

}  // namespace
