// Every filter against the plain reference loops of filters_reference.cpp,
// on random images of awkward sizes (including rows longer than the filters'
// internal chunks and channel counts beyond their fast paths) and with extreme
// parameters. dst starts with random bytes in both runs, so the pixels a
// filter must leave alone are checked too.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "filters_reference.h"
#include "imageproc/filters.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Pixels are stored row by row with their channels interleaved: byte c of pixel (x, y) is at (y *
// w + x) * ch + c.
struct Shape {
  int w, h, ch;
};

std::string describe(const Shape& s) {
  return std::to_string(s.w) + "x" + std::to_string(s.h) + "x" + std::to_string(s.ch);
}

// Small sizes where border rules meet, odd sizes, rows that span several
// chunks, and a camera frame.
const std::vector<Shape> kSmallShapes = {
    {1, 1, 1}, {1, 1, 3}, {2, 2, 1}, {2, 2, 3}, {3, 3, 1}, {3, 3, 3}, {7, 5, 1},
    {7, 5, 3}, {5, 7, 3}, {1, 6, 1}, {6, 1, 3}, {2, 3, 3}, {3, 2, 1}, {9, 9, 2},
    {5, 4, 65}, {2100, 3, 1}, {1500, 4, 3},
};
#ifdef ARV_FILTERS_QUICK
// With no frame shapes, the last loop of sweep does nothing and its frameParams go unused.
const std::vector<Shape> kFrameShapes = {};
#else
const std::vector<Shape> kFrameShapes = {{640, 480, 1}, {640, 480, 3}};
#endif

enum class Kind { Noise, Smooth, Sparse };

// Noise: every byte random. Smooth: a gradient with small noise, so that
// thresholds fall inside the range of the responses. Sparse: mostly one
// value with a few 0 and 255 spikes.
Bytes randomImage(const Shape& s, Kind kind, std::uint32_t seed) {
  // A fixed seed repeats the same image from run to run, so a failure can be reproduced. The
  // distributions may still give other values under another standard library.
  std::mt19937 rng(seed);
  Bytes img(std::size_t(s.w) * s.h * s.ch);
  std::uniform_int_distribution<int> byte(0, 255), small(-6, 6), pick(0, 19);
  // Drawn for every kind, though only Sparse uses it; moving it into that case would change the
  // Noise and Smooth images.
  const int base = byte(rng);
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x)
      for (int c = 0; c < s.ch; ++c) {
        int v = 0;
        switch (kind) {
          case Kind::Noise: v = byte(rng); break;
          // At x 10, y 4, c 1 the gradient is 30 + 20 + 40 = 90, plus or minus 6. The modulo makes
          // it drop from near 255 to near 0 now and then, so a smooth image holds some steep edges
          // too.
          case Kind::Smooth: v = (x * 3 + y * 5 + c * 40) % 256 + small(rng); break;
          case Kind::Sparse: {
            const int p = pick(rng);
            // One value in twenty becomes 0 and one in twenty 255; the other eighteen keep the
            // base.
            v = p == 0 ? 0 : p == 1 ? 255 : base;
            break;
          }
        }
        // Smooth can reach -6 or 261; without the clamp the cast would wrap those to 250 and 5.
        img[(std::size_t(y) * s.w + x) * s.ch + c] = std::uint8_t(std::clamp(v, 0, 255));
      }
  return img;
}

using Filter = std::function<void(const Shape&, const std::uint8_t*, std::uint8_t*)>;

// Runs the filter and its reference from the same src into two copies of the
// same random dst and expects identical bytes.
void expectSame(const Shape& s, const Bytes& src, std::size_t dstSize, const Filter& filter,
                const Filter& reference, std::uint32_t seed) {
  // The seed passed in has already produced src; the xor starts this generator elsewhere, so that
  // dst's bytes do not come from the same random sequence as the image.
  std::mt19937 rng(seed ^ 0x9e3779b9u);
  Bytes got(dstSize);
  for (auto& b : got) b = std::uint8_t(rng());
  // Both runs must start from identical bytes: a byte that neither side writes then compares
  // equal, and one that a single side writes shows up as a difference.
  Bytes want = got;
  filter(s, src.data(), got.data());
  reference(s, src.data(), want.data());
  if (got == want) return;
  // The scan needs no bounds check, because the buffers have equal size and are known to differ
  // somewhere.
  std::size_t i = 0;
  while (got[i] == want[i]) ++i;
  // Channels per pixel come from dst rather than from the shape, since luma output has one channel
  // for a three-channel source. For 7x5 with 105 bytes, per is 3 and byte 50 is pixel 16: x 2, y
  // 2, channel 2.
  const int per = int(dstSize / (std::size_t(s.w) * s.h));
  const int pixel = int(i) / per;
  // This failure is not fatal, so the sweep goes on to the remaining parameters and shapes.
  ADD_FAILURE() << describe(s) << ": first difference at x " << pixel % s.w << " y "
                << pixel / s.w << " channel " << int(i) % per << ": got " << int(got[i])
                << ", want " << int(want[i]);
}

// Every shape (1 and 3 channels where the filter takes any count), every
// image kind, every parameter; the camera frames with the parameters in
// `frameParams` only, to keep the sanitised run short.
void sweep(const std::vector<int>& params, const std::vector<int>& frameParams, bool anyChannels,
           const std::function<void(int, const Shape&, const std::uint8_t*, std::uint8_t*)>& f,
           const std::function<void(int, const Shape&, const std::uint8_t*, std::uint8_t*)>& r,
           int dstChannels = 0) {
  // Each image gets the next seed, so adding or moving a shape or kind changes the images
  // generated after it.
  std::uint32_t seed = 1;
  auto run = [&](const Shape& s, const std::vector<int>& ps, const std::vector<Kind>& kinds) {
    // Filters with a fixed pixel layout take three channels; shapes with 1, 2 or 65 are skipped
    // for them.
    if (!anyChannels && s.ch != 3) return;
    for (Kind kind : kinds) {
      const Bytes src = randomImage(s, kind, ++seed);
      // A dstChannels of 0 means the output has as many channels as the source.
      const std::size_t dstSize =
          std::size_t(s.w) * s.h * (dstChannels ? dstChannels : s.ch);
      // All parameters share one source image and, through the same seed, one initial dst, so
      // results for different parameters differ by the parameter alone.
      for (int p : ps) {
        SCOPED_TRACE(describe(s) + " kind " + std::to_string(int(kind)) + " param " +
                     std::to_string(p));
        // The lambdas bind the current parameter by reference, which holds because expectSame
        // calls them before it returns.
        expectSame(
            s, src, dstSize,
            [&](const Shape& sh, const std::uint8_t* a, std::uint8_t* b) { f(p, sh, a, b); },
            [&](const Shape& sh, const std::uint8_t* a, std::uint8_t* b) { r(p, sh, a, b); },
            seed);
      }
    }
  };
  for (const Shape& s : kSmallShapes) run(s, params, {Kind::Noise, Kind::Smooth, Kind::Sparse});
  for (const Shape& s : kFrameShapes) run(s, frameParams, {Kind::Noise, Kind::Smooth});
}

// 46340 squared is 2147395600 and fits in 32 bits, while 46341 squared is 2147488281 and does not.
// 1140 and 1141 lie on either side of the root of 1300500, the largest squared Sobel gradient.
const std::vector<int> kThresholds = {INT_MIN, -100000, -256, -1, 0,    1,     7,      100, 150,
                                      254,     255,     256,  510, 1000, 1140, 1141, 46340, 46341, INT_MAX};

TEST(FiltersDifferential, ConvertToLuma) {
  // The single parameter 0 is a dummy that makes sweep run once per image; the final 1 sizes dst
  // at one byte per pixel.
  sweep({0}, {0}, false,
        [](int, const Shape& s, const std::uint8_t* a, std::uint8_t* b) { convertToLuma(s.w, s.h, a, b); },
        [](int, const Shape& s, const std::uint8_t* a, std::uint8_t* b) { ref::convertToLuma(s.w, s.h, a, b); },
        1);
}

TEST(FiltersDifferential, LuminanceAndGray) {
  // Here the parameter picks the function: 0 for luminance, 1 for gray.
  sweep({0, 1}, {0, 1}, false,
        [](int p, const Shape& s, const std::uint8_t* a, std::uint8_t* b) {
          p ? filterGray(s.w, s.h, a, b) : filterLuminance(s.w, s.h, a, b);
        },
        [](int p, const Shape& s, const std::uint8_t* a, std::uint8_t* b) {
          p ? ref::filterGray(s.w, s.h, a, b) : ref::filterLuminance(s.w, s.h, a, b);
        });
}

TEST(FiltersDifferential, LuminanceAndGrayInPlace) {
  for (const Shape& s : {Shape{7, 5, 3}, Shape{640, 480, 3}}) {
    const Bytes src = randomImage(s, Kind::Noise, 5);
    for (int gray = 0; gray < 2; ++gray) {
      // The reference reads the untouched src, so a filter that overwrites input it still needs
      // gives a different result.
      Bytes inPlace = src, want(src.size());
      if (gray) {
        filterGray(s.w, s.h, inPlace.data(), inPlace.data());
        ref::filterGray(s.w, s.h, src.data(), want.data());
      } else {
        filterLuminance(s.w, s.h, inPlace.data(), inPlace.data());
        ref::filterLuminance(s.w, s.h, src.data(), want.data());
      }
      EXPECT_EQ(inPlace, want) << describe(s) << (gray ? " gray" : " luminance");
    }
  }
}

TEST(FiltersDifferential, Threshold) {
  sweep(kThresholds, {INT_MIN, -1, 0, 150, 254, 255, INT_MAX}, true,
        [](int t, const Shape& s, const std::uint8_t* a, std::uint8_t* b) { filterThreshold(s.w, s.h, t, a, b, s.ch); },
        [](int t, const Shape& s, const std::uint8_t* a, std::uint8_t* b) { ref::filterThreshold(s.w, s.h, t, a, b, s.ch); });
}

TEST(FiltersDifferential, Invert) {
  sweep({0}, {0}, true,
        [](int, const Shape& s, const std::uint8_t* a, std::uint8_t* b) { filterInvert(s.w, s.h, a, b, s.ch); },
        [](int, const Shape& s, const std::uint8_t* a, std::uint8_t* b) { ref::filterInvert(s.w, s.h, a, b, s.ch); });
}

// The parameter packs lo and hi as lo * 256 + hi.
TEST(FiltersDifferential, Normalize) {
  // 50 * 256 + 60 is 12860, which unpacks to lo 50 (12860 >> 8) and hi 60 (12860 & 255). The list
  // includes an empty target range, 7 to 7, and a reversed one, 200 to 100.
  const std::vector<int> ranges = {0 * 256 + 255, 100 * 256 + 255, 50 * 256 + 60, 7 * 256 + 7,
                                   200 * 256 + 100, 0 * 256 + 1, 254 * 256 + 255};
  sweep(ranges, {0 * 256 + 255, 100 * 256 + 255}, true,
        [](int p, const Shape& s, const std::uint8_t* a, std::uint8_t* b) {
          filterNormalize(s.w, s.h, a, b, s.ch, std::uint8_t(p >> 8), std::uint8_t(p & 255));
        },
        [](int p, const Shape& s, const std::uint8_t* a, std::uint8_t* b) {
          ref::filterNormalize(s.w, s.h, a, b, s.ch, std::uint8_t(p >> 8), std::uint8_t(p & 255));
        });
}

// Every pair of byte range max - min (1..255) and target range hi - lo
// (0..255), over an image holding every value of the range: each scale the
// stretch can meet, applied to every byte it can meet.
TEST(FiltersDifferential, NormalizeEveryScale) {
  Bytes src(256), got(256), want(256);
  for (int d = 1; d <= 255; ++d) {
    // The image ends at 255 and holds d + 1 consecutive values: d = 3 gives 252, 253, 254, 255, so
    // max - min is exactly d.
    for (int i = 0; i <= d; ++i) src[std::size_t(i)] = std::uint8_t(255 - d + i);
    for (int range = 0; range <= 255; ++range) {
      // The modulus keeps lo at 255 - range or below, so hi cannot pass 255. Range 100 gives 700 %
      // 156 = 76 and hi 176; range 255 leaves only lo 0.
      const std::uint8_t lo = std::uint8_t((range * 7) % (256 - range));
      const std::uint8_t hi = std::uint8_t(lo + range);
      filterNormalize(d + 1, 1, src.data(), got.data(), 1, lo, hi);
      ref::filterNormalize(d + 1, 1, src.data(), want.data(), 1, lo, hi);
      // Only the first d + 1 bytes belong to this image; the rest of the buffers is left over from
      // other rounds.
      ASSERT_TRUE(std::equal(got.begin(), got.begin() + d + 1, want.begin()))
          << "byte range " << d << ", lo " << int(lo) << ", hi " << int(hi);
    }
  }
}

TEST(FiltersDifferential, NormalizeLabels) {
  std::mt19937 rng(11);
  struct Case {
    const char* name;
    std::int32_t lowest, highest;
  };
  // From 2^24 = 16777216 on, float cannot hold every integer, and that case straddles the limit.
  // In the full range, highest - lowest is 2^32 - 1, too large for a signed 32-bit difference.
  const Case cases[] = {{"blob labels", 0, 40},      {"two labels", 3, 4},
                        {"negative", -50, -2},       {"straddling zero", -9, 9},
                        {"beyond float precision", 16777000, 16777300},
                        {"full range", INT_MIN, INT_MAX}};
  for (const Case& c : cases) {
    // The 1x1 image has a single label, so its minimum and maximum coincide.
    for (const Shape& s : {Shape{1, 1, 1}, Shape{7, 5, 1}, Shape{4, 3, 3}, Shape{640, 480, 1}}) {
      std::uniform_int_distribution<std::int32_t> label(c.lowest, c.highest);
      std::vector<std::int32_t> labels(std::size_t(s.w) * s.h * s.ch);
      for (auto& l : labels) l = label(rng);
      for (auto [lo, hi] : {std::pair<int, int>{100, 255}, {0, 255}, {9, 9}, {200, 100}}) {
        Bytes got(labels.size(), 77), want(labels.size(), 77);
        normalizeLabels(s.w, s.h, labels.data(), got.data(), s.ch, std::uint8_t(lo), std::uint8_t(hi));
        ref::normalizeLabels(s.w, s.h, labels.data(), want.data(), s.ch, std::uint8_t(lo), std::uint8_t(hi));
        EXPECT_EQ(got, want) << c.name << " " << describe(s) << " lo " << lo << " hi " << hi;
      }
    }
  }
}

// A window of radius r is 2r + 1 pixels wide. Radius 3 needs 7 in both directions: the 9x9 shape
// keeps a 3x3 interior, while 7x5 has none.
const std::vector<int> kRadii = {-1, 0, 1, 2, 3};

TEST(FiltersDifferential, Mean) {
  sweep(kRadii, {1, 2}, true,
        [](int r, const Shape& s, const std::uint8_t* a, std::uint8_t* b) { filterMean(s.w, s.h, r, a, b, s.ch); },
        [](int r, const Shape& s, const std::uint8_t* a, std::uint8_t* b) { ref::filterMean(s.w, s.h, r, a, b, s.ch); });
}

TEST(FiltersDifferential, Median) {
  sweep(kRadii, {1}, true,
        [](int r, const Shape& s, const std::uint8_t* a, std::uint8_t* b) { filterMedian(s.w, s.h, r, a, b, s.ch); },
        [](int r, const Shape& s, const std::uint8_t* a, std::uint8_t* b) { ref::filterMedian(s.w, s.h, r, a, b, s.ch); });
}

TEST(FiltersDifferential, Conservative) {
  sweep(kRadii, {1}, true,
        [](int r, const Shape& s, const std::uint8_t* a, std::uint8_t* b) { filterConservative(s.w, s.h, r, a, b, s.ch); },
        [](int r, const Shape& s, const std::uint8_t* a, std::uint8_t* b) { ref::filterConservative(s.w, s.h, r, a, b, s.ch); });
}

TEST(FiltersDifferential, Gaussian) {
  // The parameter counts smoothing steps and is not a radius. The vertical pass reads dst's border
  // rows, so the random starting bytes flow into the result and must match in both runs.
  sweep({INT_MIN, -1, 0, 1, 2, 3, 7, 40, 1000}, {1, 3}, true,
        [](int n, const Shape& s, const std::uint8_t* a, std::uint8_t* b) { filterGaussian(s.w, s.h, n, a, b, s.ch); },
        [](int n, const Shape& s, const std::uint8_t* a, std::uint8_t* b) { ref::filterGaussian(s.w, s.h, n, a, b, s.ch); });
}

TEST(FiltersDifferential, LoG) {
  // A copy, because Sobel and Threshold use the shared list as it stands.
  std::vector<int> ts = kThresholds;
  // L spans -1020 to 1020 inside the image and must exceed the bound: -1021 passes everything,
  // 1019 only L = 1020, and 1020 nothing. Edges compare with t / 2 and corners with t / 4, so the
  // same limits recur near two and four times the value: 2041 / 2 = 1020 and -4081 / 4 = -1020
  // after truncation.
  for (int t : {-1021, -1020, -1019, -2041, -2040, -4081, -4080, 1019, 1020, 1021, 2041, 4081})
    ts.push_back(t);
  sweep(ts, {-1, 10, 255}, true,
        [](int t, const Shape& s, const std::uint8_t* a, std::uint8_t* b) { filterLoG(s.w, s.h, t, a, b, s.ch); },
        [](int t, const Shape& s, const std::uint8_t* a, std::uint8_t* b) { ref::filterLoG(s.w, s.h, t, a, b, s.ch); });
}

TEST(FiltersDifferential, Sobel) {
  sweep(kThresholds, {-300, 0, 100, 560}, true,
        [](int t, const Shape& s, const std::uint8_t* a, std::uint8_t* b) { filterSobel(s.w, s.h, t, a, b, s.ch); },
        [](int t, const Shape& s, const std::uint8_t* a, std::uint8_t* b) { ref::filterSobel(s.w, s.h, t, a, b, s.ch); });
}

// Every (b, g, r): the integer luma (alone and spread to three bytes) must
// equal the float weights evaluated exactly, for all 2^24 pixels, and so must
// the gray mean.
TEST(FiltersDifferential, LumaEveryPixel) {
  // 4096 * 4096 is 2^24, one pixel for each colour. The three-channel buffers take 48 MiB apiece,
  // which matters when running under a sanitiser.
  const int w = 4096, h = 4096;
  Bytes src(std::size_t(w) * h * 3);
  for (std::size_t i = 0; i < std::size_t(w) * h; ++i) {
    // The index itself is the colour: i = 0x010203 gives b 3, g 2, r 1.
    src[3 * i] = std::uint8_t(i);
    src[3 * i + 1] = std::uint8_t(i >> 8);
    src[3 * i + 2] = std::uint8_t(i >> 16);
  }
  Bytes got(std::size_t(w) * h), want(got.size());
  convertToLuma(w, h, src.data(), got.data());
  ref::convertToLuma(w, h, src.data(), want.data());
  EXPECT_EQ(got, want);
  Bytes gray(src.size()), grayWant(src.size());
  filterGray(w, h, src.data(), gray.data());
  ref::filterGray(w, h, src.data(), grayWant.data());
  EXPECT_EQ(gray, grayWant);
  filterLuminance(w, h, src.data(), gray.data());
  ref::filterLuminance(w, h, src.data(), grayWant.data());
  EXPECT_EQ(gray, grayWant);
}

// Every window sum 0..9 * 255 through the radius-1 mean.
TEST(FiltersDifferential, MeanEveryWindowSum) {
  for (int sum = 0; sum <= 9 * 255; ++sum) {
    Bytes src(9), got(9, 0), want(9, 0);
    int left = sum;
    // Bytes are filled greedily up to 255: a sum of 600 becomes 255, 255, 90 and six zeros. The
    // largest sum, 2295, fills all nine and leaves nothing over.
    for (auto& b : src) {
      b = std::uint8_t(std::min(left, 255));
      left -= b;
    }
    // In a 3x3 image only the centre has a full window, so each round tests one average; the
    // border bytes stay 0 on both sides.
    filterMean(3, 3, 1, src.data(), got.data(), 1);
    ref::filterMean(3, 3, 1, src.data(), want.data(), 1);
    ASSERT_EQ(got, want) << "window sum " << sum;
  }
}

}  // namespace
