// Pixel-wise filters: see filters.h for the contract.
//
// The loops are flat over the interleaved bytes and use only operations that
// gcc vectorises at -O3 (byte min/max/compare, 16- and 32-bit multiplies).
#include "imageproc/filters.h"
#include "imageproc/filters_clones.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

using std::size_t;
using std::uint8_t;
using std::uint16_t;
using std::uint32_t;

// Number of elements of a width x height x channels run; 0 when any is <= 0.
size_t runLength(int width, int height, int channels) {
  if (width <= 0 || height <= 0 || channels <= 0) return 0;
  return size_t(width) * size_t(height) * size_t(channels);
}

// Luma weights. The float numbers nearest 0.11, 0.59 and 0.3 are
// 14763950, 79188456 and 40265320 times 2^-27; halved, they are integers over
// 2^26 summing to 2^26 - 1. So trunc(0.11f b + 0.59f g + 0.3f r), formed
// exactly, is (7381975 b + 39594228 g + 20132660 r) >> 26.
// That sum needs 34 bits; splitting each weight as hi * 2^10 + lo keeps every
// partial sum in 32 bits, and floor((H * 2^10 + L) / 2^26) equals
// floor((H + floor(L / 2^10)) / 2^16).
constexpr uint32_t kBlueHi = 7208, kBlueLo = 983;     // 7381975
constexpr uint32_t kGreenHi = 38666, kGreenLo = 244;  // 39594228
constexpr uint32_t kRedHi = 19660, kRedLo = 820;      // 20132660
static_assert(kBlueHi * 1024 + kBlueLo == 7381975u, "blue weight");
static_assert(kGreenHi * 1024 + kGreenLo == 39594228u, "green weight");
static_assert(kRedHi * 1024 + kRedLo == 20132660u, "red weight");
static_assert(7381975u + 39594228u + 20132660u == (1u << 26) - 1u, "weights sum to 1 - 2^-26");

inline uint8_t luma(uint32_t b, uint32_t g, uint32_t r) {
  const uint32_t hi = kBlueHi * b + kGreenHi * g + kRedHi * r;
  const uint32_t lo = kBlueLo * b + kGreenLo * g + kRedLo * r;
  return uint8_t((hi + (lo >> 10)) >> 16);
}

// floor(s / 3) for s <= 765: 21846 / 2^16 exceeds 1/3 by under 1.1e-5, which
// times 765 stays below the 1/3 gap to the next integer.
inline uint8_t third(uint32_t s) { return uint8_t((s * 21846u) >> 16); }

// dst = lo + floor(w / 2^s), w = u mh + floor(u ml / 2^16), u = src - min.
// w < 2^16, so for s >= 1 the shift is itself a high-half multiply by
// 2^(16 - s), which keeps the whole loop in 16-bit lanes. Out of line so that
// the constants' known ranges do not steer gcc away from 16-bit multiplies.
template <bool kShift>
ARV_FILTER_CLONES [[gnu::noinline]] void stretch(const uint8_t* src, uint8_t* dst, size_t n,
                                                 uint8_t mn, uint16_t mh, uint16_t ml,
                                                 uint16_t shiftMul, uint8_t lo) {
  for (size_t i = 0; i < n; ++i) {
    const uint16_t u = uint16_t(src[i] - mn);
    const uint16_t whole = uint16_t(u * mh);
    const uint16_t frac = uint16_t((uint32_t(u) * uint32_t(ml)) >> 16);
    uint16_t w = uint16_t(whole + frac);
    if (kShift) w = uint16_t((uint32_t(w) * uint32_t(shiftMul)) >> 16);
    dst[i] = uint8_t(lo + w);
  }
}

}  // namespace

ARV_FILTER_CLONES
void convertToLuma(int width, int height, const uint8_t* src, uint8_t* dst) {
  const size_t n = runLength(width, height, 1);
  for (size_t i = 0; i < n; ++i)
    dst[i] = luma(src[3 * i], src[3 * i + 1], src[3 * i + 2]);
}

// Blocks of pixels: their lumas go to a stack buffer first and are spread to
// three bytes after, two loops that each vectorise on their own. A block is
// read completely before it is written, so src may equal dst.
ARV_FILTER_CLONES
void filterLuminance(int width, int height, const uint8_t* src, uint8_t* dst) {
  constexpr size_t kBlock = 1024;
  uint8_t v[kBlock];
  const size_t n = runLength(width, height, 1);
  for (size_t p = 0; p < n; p += kBlock) {
    const size_t len = n - p < kBlock ? n - p : kBlock;
    const uint8_t* s = src + 3 * p;
    uint8_t* d = dst + 3 * p;
    for (size_t i = 0; i < len; ++i) v[i] = luma(s[3 * i], s[3 * i + 1], s[3 * i + 2]);
    for (size_t i = 0; i < len; ++i) {
      d[3 * i] = v[i];
      d[3 * i + 1] = v[i];
      d[3 * i + 2] = v[i];
    }
  }
}

ARV_FILTER_CLONES
void filterGray(int width, int height, const uint8_t* src, uint8_t* dst) {
  const size_t n = runLength(width, height, 1);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t v = third(uint32_t(src[3 * i]) + src[3 * i + 1] + src[3 * i + 2]);
    dst[3 * i] = v;
    dst[3 * i + 1] = v;
    dst[3 * i + 2] = v;
  }
}

ARV_FILTER_CLONES
void filterThreshold(int width, int height, std::int32_t value, const uint8_t* src, uint8_t* dst,
                     int channels) {
  const size_t n = runLength(width, height, channels);
  if (n == 0) return;
  // Every byte lies in 0..255: a value below 0 passes all of them, one of
  // 255 or more none; in between the comparison fits in a byte.
  if (value < 0 || value >= 255) {
    std::memset(dst, value < 0 ? 255 : 0, n);
    return;
  }
  const uint8_t t = uint8_t(value);
  for (size_t i = 0; i < n; ++i) dst[i] = src[i] > t ? 255 : 0;
}

ARV_FILTER_CLONES
void filterInvert(int width, int height, const uint8_t* src, uint8_t* dst, int channels) {
  const size_t n = runLength(width, height, channels);
  for (size_t i = 0; i < n; ++i) dst[i] = uint8_t(255 - src[i]);
}

ARV_FILTER_CLONES
void filterNormalize(int width, int height, const uint8_t* src, uint8_t* dst, int channels,
                     uint8_t lo, uint8_t hi) {
  const size_t n = runLength(width, height, channels);
  if (n == 0 || lo > hi) return;
  uint8_t mn = 255, mx = 0;
  for (size_t i = 0; i < n; ++i) {
    mn = src[i] < mn ? src[i] : mn;
    mx = src[i] > mx ? src[i] : mx;
  }
  // A uniform image (all zero included) maps to lo. The float search the
  // stretch is defined by starts max at FLT_MIN, which only matters then.
  if (mn == mx || lo == hi) {
    std::memset(dst, lo, n);
    return;
  }
  // scale = (hi - lo) / (max - min) rounded to float: m 2^-q with m a 24-bit
  // integer. Since 1/255 <= scale <= 255, q = 16 + s with s in 0..15, and
  // for u = v - min <= 255 the product u m, which is exact, stays below 2^32.
  // trunc(u * scale) = floor(u m / 2^(16 + s)); with m = mh 2^16 + ml that is
  // floor((u mh + floor(u ml / 2^16)) / 2^s), where u mh < 2^16 and the sum,
  // being floor(u m / 2^16), also fits in 16 bits.
  const float scale = float(hi - lo) / float(mx - mn);
  int e = 0;
  const float f = std::frexp(scale, &e);  // scale = f 2^e, 0.5 <= f < 1
  const uint32_t m = uint32_t(std::ldexp(f, 24));
  const int s = 8 - e;
  const uint16_t mh = uint16_t(m >> 16), ml = uint16_t(m & 0xFFFFu);
  if (s == 0)
    stretch<false>(src, dst, n, mn, mh, ml, 0, lo);
  else
    stretch<true>(src, dst, n, mn, mh, ml, uint16_t(1u << (16 - s)), lo);
}

ARV_FILTER_CLONES
void normalizeLabels(int width, int height, const std::int32_t* labels, uint8_t* dst,
                     int channels, uint8_t lo, uint8_t hi) {
  const size_t n = runLength(width, height, channels);
  if (n == 0 || lo > hi) return;
  // Labels are stretched as float numbers, max starting at FLT_MIN rather
  // than at the lowest float: for a map whose labels are all below zero the
  // stretch runs from the lowest label up to (nearly) zero.
  // Conversion to float keeps the order, so the float extremes are the
  // converted integer extremes; the map is uniform when they are equal.
  std::int32_t low = labels[0], high = labels[0];
  for (size_t i = 0; i < n; ++i) {
    low = labels[i] < low ? labels[i] : low;
    high = labels[i] > high ? labels[i] : high;
  }
  const float mn = float(low), top = float(high);
  const float mx = top > FLT_MIN ? top : FLT_MIN;
  if (mn == top) {
    std::memset(dst, 0, n);
    return;
  }
  const float scale = float(hi - lo) / (mx - mn);
  for (size_t i = 0; i < n; ++i) {
    const double t = double(lo) + (double(float(labels[i])) - double(mn)) * double(scale);
    dst[i] = uint8_t(static_cast<long long>(t) & 0xFF);
  }
}
