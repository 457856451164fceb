// Pixel-wise filters: see filters.h for the contract.
//
// The one-byte loops are flat over the interleaved bytes and use only
// operations that gcc vectorises at -O3 (byte min/max/compare, 16- and
// 32-bit multiplies); the three-byte conversions have an AVX2 path of their own.
#include "imageproc/filters.h"
#include "imageproc/filters_clones.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>

// The three-channel conversions have a hand-written AVX2 path, chosen at run
// time by the processor; the portable build and other processors use the
// plain loops, which give the same bytes.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(ARV_FILTERS_PORTABLE)
#define ARV_PIXEL_AVX2 1
#define ARV_AVX2 __attribute__((target("avx2")))
#include <immintrin.h>
// The luma, which every detection frame starts with, has an AVX-512 path as
// well, for processors with the byte permutes (VBMI), which take the three
// channels apart in two instructions; ARV_FILTERS_NO_AVX512 leaves it out so
// that the AVX2 path can be tested on a processor that has both.
#ifndef ARV_FILTERS_NO_AVX512
#define ARV_PIXEL_AVX512 1
#define ARV_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))
#endif
#endif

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

// Luma. The float weights nearest 0.3, 0.59 and 0.11 are those decimals
// plus tiny errors: 2^27 * 100 * (0.3f - 0.3) = 160, for 0.59f -352 and for
// 0.11f -8. So 0.11f b + 0.59f g + 0.3f r = N / 100 + e with
// N = 11 b + 59 g + 30 r (at most 25500) and
// e = -8 (b + 44 g - 20 r) / (100 * 2^27), |e| < 2^-16: far below the 1/100
// between neighbouring values of N / 100. The truncation is therefore
// floor(N / 100), less 1 exactly when N is a multiple of 100 and e < 0,
// i.e. b + 44 g > 20 r (gray pixels: v - 1). Both cases are
// floor((2N - [b + 44 g > 20 r]) / 200), all in 16 bits.
inline uint8_t luma(uint32_t b, uint32_t g, uint32_t r) {
  const uint32_t twiceN = 2 * (11 * b + 59 * g + 30 * r);
  const uint32_t below = b + 44 * g > 20 * r ? 1 : 0;
  return uint8_t((twiceN - below) / 200);
}

// floor(s / 3) for s <= 765: 21846 / 2^16 exceeds 1/3 by under 1.1e-5, which
// times 765 stays below the 1/3 gap to the next integer.
inline uint8_t third(uint32_t s) { return uint8_t((s * 21846u) >> 16); }

#ifdef ARV_PIXEL_AVX2
// 32 pixels at a time with AVX2: the same arithmetic as luma() and third()
// in 16-bit lanes. The three-byte pixels are taken apart with byte shuffles,
// which gcc does not generate for these loops on its own.

bool haveAvx2() {
  static const bool yes = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);
  return yes;
}

// The 16 pixels at p (48 bytes): their (b, g) byte pairs and their r as
// 16-bit lanes, pixels 0..7 in the low 128-bit lane and 8..15 in the high
// one. Each lane holds bytes 0..15 (pixels 0..4) of its 24 in one load and
// bytes 8..23 (pixels 5..7) in the other.
ARV_AVX2 inline void split16(const uint8_t* p, __m256i& bg, __m256i& r) {
  const __m256i v0 = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 24),
                                         reinterpret_cast<const __m128i*>(p));
  const __m256i v1 = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 32),
                                         reinterpret_cast<const __m128i*>(p + 8));
  const __m256i bg0 = _mm256_setr_epi8(0, 1, 3, 4, 6, 7, 9, 10, 12, 13, -1, -1, -1, -1, -1, -1,  //
                                       0, 1, 3, 4, 6, 7, 9, 10, 12, 13, -1, -1, -1, -1, -1, -1);
  const __m256i bg1 = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 7, 8, 10, 11, 13, 14,  //
                                       -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 7, 8, 10, 11, 13, 14);
  const __m256i r0 = _mm256_setr_epi8(2, -1, 5, -1, 8, -1, 11, -1, 14, -1, -1, -1, -1, -1, -1, -1,  //
                                      2, -1, 5, -1, 8, -1, 11, -1, 14, -1, -1, -1, -1, -1, -1, -1);
  const __m256i r1 = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 9, -1, 12, -1, 15, -1,  //
                                      -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 9, -1, 12, -1, 15, -1);
  bg = _mm256_or_si256(_mm256_shuffle_epi8(v0, bg0), _mm256_shuffle_epi8(v1, bg1));
  r = _mm256_or_si256(_mm256_shuffle_epi8(v0, r0), _mm256_shuffle_epi8(v1, r1));
}

// luma() of 16 pixels. maddubs forms 11 b + 59 g and b + 44 g (at most
// 17850, no saturation); floor(x / 200) = floor(floor(x / 8) * 41944 / 2^20)
// for x <= 51000.
ARV_AVX2 inline __m256i luma16(const uint8_t* p) {
  __m256i bg, r;
  split16(p, bg, r);
  const __m256i n = _mm256_add_epi16(_mm256_maddubs_epi16(bg, _mm256_set1_epi16(59 << 8 | 11)),
                                     _mm256_mullo_epi16(r, _mm256_set1_epi16(30)));
  const __m256i bPlus44g = _mm256_maddubs_epi16(bg, _mm256_set1_epi16(44 << 8 | 1));
  const __m256i below = _mm256_cmpgt_epi16(bPlus44g, _mm256_mullo_epi16(r, _mm256_set1_epi16(20)));
  const __m256i x = _mm256_add_epi16(_mm256_add_epi16(n, n), below);  // below is -1 or 0
  return _mm256_srli_epi16(_mm256_mulhi_epu16(_mm256_srli_epi16(x, 3), _mm256_set1_epi16(short(41944))), 4);
}

// third() of the sum of 16 pixels.
ARV_AVX2 inline __m256i gray16(const uint8_t* p) {
  __m256i bg, r;
  split16(p, bg, r);
  const __m256i sum = _mm256_add_epi16(_mm256_maddubs_epi16(bg, _mm256_set1_epi16(1 << 8 | 1)), r);
  return _mm256_mulhi_epu16(sum, _mm256_set1_epi16(21846));
}

// The values of 32 pixels at p as bytes in pixel order.
template <bool kLuma>
ARV_AVX2 inline __m256i values32(const uint8_t* p) {
  const __m256i a = kLuma ? luma16(p) : gray16(p);
  const __m256i b = kLuma ? luma16(p + 48) : gray16(p + 48);
  // packus interleaves the 128-bit lanes: pixels 0-7, 16-23, 8-15, 24-31.
  return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
}

// Each of 16 bytes three times: 48 bytes at d.
ARV_AVX2 inline void spread16(__m128i v, uint8_t* d) {
  const __m128i m0 = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
  const __m128i m1 = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
  const __m128i m2 = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_shuffle_epi8(v, m0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_shuffle_epi8(v, m1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 32), _mm_shuffle_epi8(v, m2));
}

// Whole blocks of 32 pixels; returns the number of pixels done. Every block
// is read before it is written, so src may equal dst.
template <bool kLuma>
ARV_AVX2 size_t valueBlocks(const uint8_t* src, uint8_t* dst, size_t n) {
  size_t i = 0;
  for (; i + 32 <= n; i += 32)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), values32<kLuma>(src + 3 * i));
  return i;
}

ARV_AVX2 size_t lumaBlocks(const uint8_t* src, uint8_t* dst, size_t n) { return valueBlocks<true>(src, dst, n); }

#ifdef ARV_PIXEL_AVX512
bool haveAvx512() {
  static const bool yes = (__builtin_cpu_init(), __builtin_cpu_supports("avx512f") != 0 &&
                                                     __builtin_cpu_supports("avx512bw") != 0 &&
                                                     __builtin_cpu_supports("avx512vbmi") != 0);
  return yes;
}

// Byte indices into the 128 bytes of two registers (lo, then hi) that gather
// 32 pixels' (b, g) pairs, and their r with a zero byte above (taken with a
// mask): pixels 0..31 of lo:hi for half 0, pixels 32..63 of three registers
// for half 1, whose bytes start at byte 32 of the middle register.
struct LumaGather {
  alignas(64) uint8_t bg[2][64];
  alignas(64) uint8_t r[2][64];
};

LumaGather makeLumaGather() {
  LumaGather t{};
  for (int half = 0; half < 2; ++half) {
    const int first = half ? 32 : 0;
    for (int i = 0; i < 32; ++i) {
      t.bg[half][2 * i] = uint8_t(first + 3 * i);
      t.bg[half][2 * i + 1] = uint8_t(first + 3 * i + 1);
      t.r[half][2 * i] = uint8_t(first + 3 * i + 2);
    }
  }
  return t;
}

const LumaGather kLumaGather = makeLumaGather();

// luma16 on 32 pixels held in lo:hi at the given half: the same arithmetic.
ARV_AVX512 inline __m512i luma32(__m512i lo, __m512i hi, int half) {
  const __m512i bg = _mm512_permutex2var_epi8(lo, _mm512_load_si512(kLumaGather.bg[half]), hi);
  const __m512i r = _mm512_maskz_permutex2var_epi8(0x5555555555555555ULL, lo, _mm512_load_si512(kLumaGather.r[half]), hi);
  const __m512i n = _mm512_add_epi16(_mm512_maddubs_epi16(bg, _mm512_set1_epi16(59 << 8 | 11)),
                                     _mm512_mullo_epi16(r, _mm512_set1_epi16(30)));
  const __m512i bPlus44g = _mm512_maddubs_epi16(bg, _mm512_set1_epi16(44 << 8 | 1));
  const __mmask32 below = _mm512_cmpgt_epi16_mask(bPlus44g, _mm512_mullo_epi16(r, _mm512_set1_epi16(20)));
  const __m512i twiceN = _mm512_add_epi16(n, n);
  const __m512i x = _mm512_mask_sub_epi16(twiceN, below, twiceN, _mm512_set1_epi16(1));
  return _mm512_srli_epi16(_mm512_mulhi_epu16(_mm512_srli_epi16(x, 3), _mm512_set1_epi16(short(41944))), 4);
}

// 64 pixels (192 bytes, three registers) at a time.
ARV_AVX512 size_t lumaBlocks512(const uint8_t* src, uint8_t* dst, size_t n) {
  // packus works per 128-bit lane: lane k holds pixels 8k.. of the first 32
  // and 32 + 8k.. of the second; the permutation puts them in order.
  const __m512i order = _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7);
  size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    const uint8_t* p = src + 3 * i;
    const __m512i v0 = _mm512_loadu_si512(p), v1 = _mm512_loadu_si512(p + 64), v2 = _mm512_loadu_si512(p + 128);
    const __m512i packed = _mm512_packus_epi16(luma32(v0, v1, 0), luma32(v1, v2, 1));
    _mm512_storeu_si512(dst + i, _mm512_maskz_permutexvar_epi64(0xFF, order, packed));
  }
  return i;
}
#endif

template <bool kLuma>
ARV_AVX2 size_t spreadBlocks(const uint8_t* src, uint8_t* dst, size_t n) {
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i v = values32<kLuma>(src + 3 * i);
    spread16(_mm256_castsi256_si128(v), dst + 3 * i);
    spread16(_mm256_extracti128_si256(v, 1), dst + 3 * i + 48);
  }
  return i;
}
#endif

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

void convertToLuma(int width, int height, const uint8_t* src, uint8_t* dst) {
  const size_t n = runLength(width, height, 1);
  size_t i = 0;
#ifdef ARV_PIXEL_AVX512
  if (haveAvx512()) i = lumaBlocks512(src, dst, n);
#endif
#ifdef ARV_PIXEL_AVX2
  if (haveAvx2()) i += lumaBlocks(src + 3 * i, dst + i, n - i);
#endif
  for (; i < n; ++i) dst[i] = luma(src[3 * i], src[3 * i + 1], src[3 * i + 2]);
}

// Each pixel is read before it is written, so src may equal dst.
void filterLuminance(int width, int height, const uint8_t* src, uint8_t* dst) {
  const size_t n = runLength(width, height, 1);
  size_t i = 0;
#ifdef ARV_PIXEL_AVX2
  if (haveAvx2()) i = spreadBlocks<true>(src, dst, n);
#endif
  for (; i < n; ++i) {
    const uint8_t v = luma(src[3 * i], src[3 * i + 1], src[3 * i + 2]);
    dst[3 * i] = v;
    dst[3 * i + 1] = v;
    dst[3 * i + 2] = v;
  }
}

void filterGray(int width, int height, const uint8_t* src, uint8_t* dst) {
  const size_t n = runLength(width, height, 1);
  size_t i = 0;
#ifdef ARV_PIXEL_AVX2
  if (haveAvx2()) i = spreadBlocks<false>(src, dst, n);
#endif
  for (; i < n; ++i) {
    const uint8_t v = third(uint32_t(src[3 * i]) + src[3 * i + 1] + src[3 * i + 2]);
    dst[3 * i] = v;
    dst[3 * i + 1] = v;
    dst[3 * i + 2] = v;
  }
}

void convertToGray(int width, int height, const uint8_t* src, uint8_t* dst) {
  const size_t n = runLength(width, height, 1);
  size_t i = 0;
#ifdef ARV_PIXEL_AVX2
  if (haveAvx2()) i = valueBlocks<false>(src, dst, n);
#endif
  for (; i < n; ++i) dst[i] = third(uint32_t(src[3 * i]) + src[3 * i + 1] + src[3 * i + 2]);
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
