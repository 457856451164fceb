#include "app/frame/texture_pixels.h"

#include "imageproc/filters_clones.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace viewer {

// Plain loops: built for AVX2 as well, where the compiler turns the stride-3
// accesses into byte shuffles.
ARV_FILTER_CLONES_AVX2 void extractChannel(const std::uint8_t* __restrict bgr, std::size_t pixels, int channel,
                                           std::uint8_t* __restrict out) {
  const std::uint8_t* __restrict src = bgr + channel;
  for (std::size_t i = 0; i < pixels; ++i) out[i] = src[3 * i];
}

namespace {

void bgrToBgraPlain(const std::uint8_t* __restrict bgr, std::size_t pixels, std::uint8_t* __restrict out) {
  for (std::size_t i = 0; i < pixels; ++i) {
    out[4 * i] = bgr[3 * i];
    out[4 * i + 1] = bgr[3 * i + 1];
    out[4 * i + 2] = bgr[3 * i + 2];
    out[4 * i + 3] = 255;
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
// Four pixels (12 bytes) spread onto 16 with a byte shuffle, the fourth byte
// of each set to 255. A 16-byte load at pixel i reads up to byte 3 i + 15,
// inside the frame while i + 6 <= pixels; the rest goes the plain way.
#define ARV_SPREAD_INDEXES 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1

__attribute__((target("ssse3"))) void bgrToBgraSsse3(const std::uint8_t* bgr, std::size_t pixels,
                                                      std::uint8_t* out) {
  const __m128i spread = _mm_setr_epi8(ARV_SPREAD_INDEXES);
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xff000000u));
  std::size_t i = 0;
  for (; i + 6 <= pixels; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr + 3 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), _mm_or_si128(_mm_shuffle_epi8(v, spread), alpha));
  }
  bgrToBgraPlain(bgr + 3 * i, pixels - i, out + 4 * i);
}

__attribute__((target("avx2"))) void bgrToBgraAvx2(const std::uint8_t* bgr, std::size_t pixels,
                                                    std::uint8_t* out) {
  const __m256i spread = _mm256_setr_epi8(ARV_SPREAD_INDEXES, ARV_SPREAD_INDEXES);
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xff000000u));
  std::size_t i = 0;
  // Pixels i..i+3 in the low lane, i+4..i+7 in the high one; the high load
  // reads up to byte 3 i + 27, inside the frame while i + 10 <= pixels.
  for (; i + 10 <= pixels; i += 8) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr + 3 * i));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr + 3 * i + 12));
    const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * i), _mm256_or_si256(_mm256_shuffle_epi8(v, spread), alpha));
  }
  bgrToBgraPlain(bgr + 3 * i, pixels - i, out + 4 * i);
}
#undef ARV_SPREAD_INDEXES
#endif

}  // namespace

void bgrToBgra(const std::uint8_t* bgr, std::size_t pixels, std::uint8_t* out) {
#if defined(__x86_64__) && defined(__GNUC__)
  static const int level = __builtin_cpu_supports("avx2") ? 2 : __builtin_cpu_supports("ssse3") ? 1 : 0;
  if (level == 2) return bgrToBgraAvx2(bgr, pixels, out);
  if (level == 1) return bgrToBgraSsse3(bgr, pixels, out);
#endif
  bgrToBgraPlain(bgr, pixels, out);
}

ARV_FILTER_CLONES_AVX2 void greyToBgr(const std::uint8_t* __restrict grey, std::size_t pixels,
                                      std::uint8_t* __restrict out) {
  for (std::size_t i = 0; i < pixels; ++i) {
    out[3 * i] = grey[i];
    out[3 * i + 1] = grey[i];
    out[3 * i + 2] = grey[i];
  }
}

}  // namespace viewer
