// Pixel-wise filters on tiny literal images: the rounding of the luma
// weights, the integer gray, the signed threshold and the float stretch.
#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>
#include <vector>

#include "imageproc/filters.h"

namespace {

using Byte = std::uint8_t;
using Bytes = std::vector<std::uint8_t>;

// One pixel in b, g, r byte order and the luma it must give. Fractions are cut, not rounded: red
// is 255 x 0.3 = 76.5 and expects 76, blue is 255 x 0.11 = 28.05 and expects 28.
struct LumaRow {
  const char* name;
  std::uint8_t b, g, r;
  std::uint8_t luma;
};

// The weights sum to 1 - 2^-26: gray v >= 1 comes out as v - 1.
const LumaRow kLuma[] = {
    {"black", 0, 0, 0, 0},       {"gray 1", 1, 1, 1, 0},     {"gray 100", 100, 100, 100, 99},
    {"white", 255, 255, 255, 254}, {"blue", 255, 0, 0, 28},  {"green", 0, 255, 0, 150},
    {"red", 0, 0, 255, 76},
};

TEST(Luma, ConvertToLumaUsesTheFloatWeightsExactly) {
  for (const LumaRow& row : kLuma) {
    const Bytes src = {row.b, row.g, row.r};
    // No row expects 7, so a call that leaves the byte alone fails.
    Bytes dst = {7};
    convertToLuma(1, 1, src.data(), dst.data());
    EXPECT_EQ(dst[0], row.luma) << row.name;
  }
}

TEST(Luma, LuminanceSetsAllThreeBytesInPlace) {
  for (const LumaRow& row : kLuma) {
    Bytes img = {row.b, row.g, row.r};
    // Source and destination are the same buffer, so all three bytes of a pixel have to be read
    // before the first is overwritten.
    filterLuminance(1, 1, img.data(), img.data());
    EXPECT_EQ(img, (Bytes{row.luma, row.luma, row.luma})) << row.name;
  }
}

TEST(Gray, TruncatedIntegerMeanInPlace) {
  struct Row {
    std::uint8_t b, g, r, v;
  };
  // The first row adds up to 764, and 764 / 3 = 254.67 is cut to 254. Sums this large do not fit
  // in a byte, so adding in eight bits would fail here.
  for (const Row& row : {Row{255, 255, 254, 254}, Row{1, 1, 0, 0}, Row{255, 255, 255, 255},
                         Row{2, 2, 1, 1}, Row{0, 0, 0, 0}}) {
    Bytes img = {row.b, row.g, row.r};
    filterGray(1, 1, img.data(), img.data());
    EXPECT_EQ(img, (Bytes{row.v, row.v, row.v})) << int(row.b) << " " << int(row.g) << " " << int(row.r);
  }
}

// A byte becomes 255 only when it is strictly above the value, so 150 against 150 gives 0. The
// negative rows need a signed comparison: read as unsigned, -1 would be larger than any byte and
// the whole row would come out 0.
TEST(Threshold, SignedComparisonPerByte) {
  const Bytes src = {0, 149, 150, 151, 254, 255};
  struct Row {
    const char* name;
    std::int32_t value;
    Bytes want;
  };
  const Row rows[] = {
      {"150", 150, {0, 0, 0, 255, 255, 255}},
      {"negative", -1, {255, 255, 255, 255, 255, 255}},
      {"most negative", INT32_MIN, {255, 255, 255, 255, 255, 255}},
      {"zero", 0, {0, 255, 255, 255, 255, 255}},
      {"254", 254, {0, 0, 0, 0, 0, 255}},
      {"255", 255, {0, 0, 0, 0, 0, 0}},
      {"above a byte", 256, {0, 0, 0, 0, 0, 0}},
  };
  for (const Row& row : rows) {
    // The 9 is neither of the two possible results, so a skipped byte shows up.
    Bytes dst(6, 9);
    filterThreshold(2, 1, row.value, src.data(), dst.data(), 3);
    EXPECT_EQ(dst, row.want) << row.name;
  }
}

TEST(Invert, EveryByte) {
  const Bytes src = {0, 1, 128, 255};
  Bytes dst(4);
  filterInvert(4, 1, src.data(), dst.data(), 1);
  EXPECT_EQ(dst, (Bytes{255, 254, 127, 0}));
}

TEST(Normalize, FloatScaleTruncates) {
  struct Row {
    const char* name;
    Bytes src;
    std::uint8_t lo, hi;
    Bytes want;
  };
  // Results are lo + (v - min) x (hi - lo) / (max - min), cut to a whole number. In "into
  // 100..255" the scale is 155 / 3 = 51.67, so 2 gives 100 + 103 = 203. A uniform source has no
  // range to divide by and gives lo throughout.
  const Row rows[] = {
      // scale = 255 / 200 rounds to just below 1.275: 200 gives 254.
      {"0..200", {0, 100, 200}, 0, 255, {0, 127, 254}},
      // scale = 255 / 150 rounds to just above 1.7: 200 gives 255.
      {"50..200", {50, 125, 200}, 0, 255, {0, 127, 255}},
      {"channels together", {10, 20, 30, 40, 50, 60}, 0, 100, {0, 20, 40, 60, 80, 100}},
      {"into 100..255", {0, 1, 2, 3}, 100, 255, {100, 151, 203, 255}},
      {"uniform", {9, 9, 9}, 30, 40, {30, 30, 30}},
      {"all zero", {0, 0, 0}, 30, 40, {30, 30, 30}},
      {"lo equals hi", {0, 50, 255}, 12, 12, {12, 12, 12}},
  };
  for (const Row& row : rows) {
    Bytes dst(row.src.size(), 1);
    // Each source goes in as a single line of one-channel pixels, as wide as it has values.
    filterNormalize(int(row.src.size()), 1, row.src.data(), dst.data(), 1, row.lo, row.hi);
    EXPECT_EQ(dst, row.want) << row.name;
  }
}

// The refusal has to come before the first write: the three starting bytes must survive.
TEST(Normalize, LoAboveHiWritesNothing) {
  const Bytes src = {0, 100, 200};
  Bytes dst = {1, 2, 3};
  filterNormalize(3, 1, src.data(), dst.data(), 1, 200, 100);
  EXPECT_EQ(dst, (Bytes{1, 2, 3}));
}

// Unlike filterNormalize, a map with one label throughout gives 0 and not lo. In "all negative"
// the range is -4 to about 0, so the scale is 200 / 4 = 50 and -2 lands on 100.
TEST(NormalizeLabels, StretchAndUniformMaps) {
  struct Row {
    const char* name;
    std::vector<std::int32_t> labels;
    std::uint8_t lo, hi;
    Bytes want;
  };
  const Row rows[] = {
      {"labels 0..3", {0, 1, 2, 3}, 100, 255, {100, 151, 203, 255}},
      {"all equal", {5, 5, 5, 5}, 100, 255, {0, 0, 0, 0}},
      {"all background", {0, 0, 0, 0}, 100, 255, {0, 0, 0, 0}},
      // max starts at the smallest positive float, so the stretch of a map
      // below zero ends near zero rather than at its highest label.
      {"all negative", {-4, -2, -4, -2}, 0, 200, {0, 100, 0, 100}},
      {"lo above hi", {0, 1, 2, 3}, 200, 100, {9, 9, 9, 9}},
  };
  for (const Row& row : rows) {
    Bytes dst(row.labels.size(), 9);
    normalizeLabels(int(row.labels.size()), 1, row.labels.data(), dst.data(), 1, row.lo, row.hi);
    EXPECT_EQ(dst, row.want) << row.name;
  }
}

// Nothing is read or written for an empty or negative size.
TEST(PixelFilters, EmptySizesWriteNothing) {
  const Bytes src(12, 100);
  const std::vector<std::int32_t> labels(4, 1);
  for (auto [w, h, ch] : {std::tuple{0, 4, 1}, std::tuple{4, 0, 3}, std::tuple{-1, 4, 1},
                          std::tuple{4, -2, 1}, std::tuple{1, 1, 0}, std::tuple{1, 1, -3}}) {
    Bytes dst(12, 5);
    if (ch == 1 || ch == 3) {
      convertToLuma(w, h, src.data(), dst.data());
      convertToGray(w, h, src.data(), dst.data());
      filterLuminance(w, h, src.data(), dst.data());
      filterGray(w, h, src.data(), dst.data());
    }
    filterThreshold(w, h, 0, src.data(), dst.data(), ch);
    filterInvert(w, h, src.data(), dst.data(), ch);
    filterNormalize(w, h, src.data(), dst.data(), ch, 0, 255);
    normalizeLabels(w, h, labels.data(), dst.data(), ch, 0, 255);
    EXPECT_EQ(dst, Bytes(12, 5)) << w << "x" << h << "x" << ch;
  }
}

// The one-channel conversions give the byte their three-channel filters
// write three times, on every pixel value and across the vector blocks'
// ends (the one-channel colour views rest on it).
TEST(PixelFilters, OneChannelConversionsGiveTheThreeChannelFiltersByte) {
  // Every (b, g, r) with steps of 5, then random pixels, at widths around 32 and 64.
  Bytes src;
  for (int b = 0; b < 256; b += 5)
    for (int g = 0; g < 256; g += 5)
      for (int r = 0; r < 256; r += 5) src.insert(src.end(), {Byte(b), Byte(g), Byte(r)});
  std::uint32_t seed = 1;
  for (int i = 0; i < 3 * 4099; ++i) src.push_back(Byte((seed = seed * 1103515245u + 12345u) >> 24));
  const int pixels = int(src.size() / 3);
  for (int w : {1, 31, 33, 63, 65, pixels}) {
    const int h = pixels / w;
    Bytes luma(size_t(w) * h + 1, 7), gray(size_t(w) * h + 1, 7), three(size_t(w) * h * 3);
    convertToLuma(w, h, src.data(), luma.data());
    convertToGray(w, h, src.data(), gray.data());
    EXPECT_EQ(luma.back(), 7);
    EXPECT_EQ(gray.back(), 7);
    filterLuminance(w, h, src.data(), three.data());
    for (int i = 0; i < w * h; ++i) ASSERT_EQ(luma[i], three[3 * size_t(i)]) << "luma, width " << w << " pixel " << i;
    filterGray(w, h, src.data(), three.data());
    for (int i = 0; i < w * h; ++i) ASSERT_EQ(gray[i], three[3 * size_t(i)]) << "gray, width " << w << " pixel " << i;
  }
}

}  // namespace
