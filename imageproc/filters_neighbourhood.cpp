// Neighbourhood filters: see filters.h for the contract.
//
// The radius-1 filters and the Gaussian, LoG and Sobel loops run flat over
// the interleaved bytes of a row: the neighbour of byte i to the left is
// i - channels, the one above is i - stride. Arithmetic stays in the
// narrowest lanes that hold it exactly (bytes for min/max, 16 bits for sums)
// so that gcc vectorises it at -O3. Other radii take plain loops whose cost
// grows with the radius; the system itself only uses radius 1.
#include "imageproc/filters.h"
#include "imageproc/filters_clones.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(ARV_FILTERS_PORTABLE)
#include <immintrin.h>
#endif

namespace {

using std::size_t;
using std::uint8_t;
using std::uint16_t;
using std::uint32_t;
using std::uint64_t;
using std::int16_t;
using std::int32_t;
using std::int64_t;

using Byte = uint8_t;

bool validSize(int width, int height, int channels) {
  return width > 0 && height > 0 && channels > 0;
}

// Whether some (2r + 1)^2 window fits inside the image.
bool hasInterior(int width, int height, int radius) {
  const long long side = 2LL * radius + 1;
  return radius >= 0 && side <= width && side <= height;
}

inline Byte min8(Byte a, Byte b) { return a < b ? a : b; }
inline Byte max8(Byte a, Byte b) { return a > b ? a : b; }
// Median of three by min/max only.
inline Byte med3(Byte a, Byte b, Byte c) { return max8(min8(a, b), min8(max8(a, b), c)); }

// Sorts three bytes by min/max only.
inline void sort3(Byte a, Byte b, Byte c, Byte& lo, Byte& md, Byte& hi) {
  const Byte abLo = min8(a, b), abHi = max8(a, b);
  lo = min8(abLo, c);
  hi = max8(abHi, c);
  md = max8(abLo, min8(abHi, c));
}

// Row chunks processed through stack buffers: kChunk output bytes with up to
// kMaxChunkChannels bytes of margin either side.
constexpr size_t kChunk = 2048;
constexpr size_t kMaxChunkChannels = 64;

// floor(s / 9) for s <= 9 * 255: 7282 / 2^16 exceeds 1/9 by under 3.4e-6,
// which times 2295 stays below the 1/9 gap to the next integer.
inline Byte ninth(uint32_t s) { return Byte((s * 7282u) >> 16); }

// ---------------------------------------------------------------- mean

// Rows are done in chunks of kChunk output bytes: the column sums of the
// chunk and of one pixel either side go to a stack buffer, then each output
// adds three of them. Up to kMaxChunkChannels; beyond, each output sums its
// nine bytes directly.
ARV_FILTER_CLONES
void meanRadius1(int width, int height, const Byte* __restrict src, Byte* __restrict dst,
                 size_t ch) {
  const size_t stride = size_t(width) * ch;
  for (int y = 1; y < height - 1; ++y) {
    const Byte* up = src + size_t(y - 1) * stride;
    const Byte* mid = up + stride;
    const Byte* dn = mid + stride;
    Byte* out = dst + size_t(y) * stride;
    if (ch > kMaxChunkChannels) {
      for (size_t i = ch; i < stride - ch; ++i) {
        const uint32_t s = uint32_t(up[i - ch]) + up[i] + up[i + ch] + mid[i - ch] + mid[i] +
                           mid[i + ch] + dn[i - ch] + dn[i] + dn[i + ch];
        out[i] = ninth(s);
      }
      continue;
    }
    uint16_t col[kChunk + 2 * kMaxChunkChannels];
    for (size_t a = ch; a < stride - ch; a += kChunk) {
      const size_t len = std::min(kChunk, stride - ch - a);
      const size_t base = a - ch;
      for (size_t j = 0; j < len + 2 * ch; ++j)
        col[j] = uint16_t(up[base + j] + mid[base + j] + dn[base + j]);
      Byte* o = out + a;
      for (size_t j = 0; j < len; ++j)
        o[j] = ninth(uint16_t(col[j] + col[j + ch] + col[j + 2 * ch]));
    }
  }
}

// Any radius: a running horizontal sum of column sums, O(r) per pixel.
void meanAnyRadius(int width, int height, int r, const Byte* src, Byte* dst, size_t ch) {
  const size_t stride = size_t(width) * ch;
  const uint64_t side = 2 * uint64_t(r) + 1;
  const uint64_t count = side * side;
  auto column = [&](int x, int y, size_t c) {
    uint64_t s = 0;
    for (int yy = y - r; yy <= y + r; ++yy) s += src[size_t(yy) * stride + size_t(x) * ch + c];
    return s;
  };
  for (int y = r; y < height - r; ++y) {
    for (size_t c = 0; c < ch; ++c) {
      uint64_t s = 0;
      for (int x = 0; x <= 2 * r; ++x) s += column(x, y, c);
      for (int x = r; x < width - r; ++x) {
        dst[size_t(y) * stride + size_t(x) * ch + c] = Byte(s / count);
        if (x + r + 1 < width) s = s + column(x + r + 1, y, c) - column(x - r, y, c);
      }
    }
  }
}

// ---------------------------------------------------------------- median

// The median of a 3 x 3 window is the median of three numbers: the largest
// column minimum, the median of the column medians and the smallest column
// maximum, each column sorted on its own. Each column is sorted once per
// chunk into three stack buffers and shared by the three outputs whose window
// holds it.
ARV_FILTER_CLONES_AVX2
void medianRadius1(int width, int height, const Byte* __restrict src, Byte* __restrict dst,
                   size_t ch) {
  const size_t stride = size_t(width) * ch;
  for (int y = 1; y < height - 1; ++y) {
    const Byte* up = src + size_t(y - 1) * stride;
    const Byte* mid = up + stride;
    const Byte* dn = mid + stride;
    Byte* out = dst + size_t(y) * stride;
    if (ch > kMaxChunkChannels) {
      for (size_t i = ch; i < stride - ch; ++i) {
        Byte lo[3], md[3], hi[3];
        for (int k = 0; k < 3; ++k) {
          const size_t j = i + size_t(k) * ch - ch;
          sort3(up[j], mid[j], dn[j], lo[k], md[k], hi[k]);
        }
        out[i] = med3(max8(max8(lo[0], lo[1]), lo[2]), med3(md[0], md[1], md[2]),
                      min8(min8(hi[0], hi[1]), hi[2]));
      }
      continue;
    }
    Byte lo[kChunk + 2 * kMaxChunkChannels], md[kChunk + 2 * kMaxChunkChannels],
        hi[kChunk + 2 * kMaxChunkChannels];
    for (size_t a = ch; a < stride - ch; a += kChunk) {
      const size_t len = std::min(kChunk, stride - ch - a);
      const size_t base = a - ch;
      for (size_t j = 0; j < len + 2 * ch; ++j)
        sort3(up[base + j], mid[base + j], dn[base + j], lo[j], md[j], hi[j]);
      Byte* o = out + a;
      const size_t c2 = 2 * ch;
      for (size_t j = 0; j < len; ++j) {
        const Byte maxLo = max8(max8(lo[j], lo[j + ch]), lo[j + c2]);
        const Byte minHi = min8(min8(hi[j], hi[j + ch]), hi[j + c2]);
        o[j] = med3(maxLo, med3(md[j], md[j + ch], md[j + c2]), minHi);
      }
    }
  }
}

// Any radius: Huang's running histogram. `med` is the current median and
// `below` the number of window values less than it; the median of N values is
// the one of rank k = (N - 1) / 2, i.e. below <= k < below + hist[med].
void medianAnyRadius(int width, int height, int r, const Byte* src, Byte* dst, size_t ch) {
  const size_t stride = size_t(width) * ch;
  const uint64_t side = 2 * uint64_t(r) + 1;
  const uint64_t k = (side * side - 1) / 2;
  uint64_t hist[256];
  for (int y = r; y < height - r; ++y) {
    for (size_t c = 0; c < ch; ++c) {
      std::memset(hist, 0, sizeof hist);
      auto at = [&](int x, int yy) { return src[size_t(yy) * stride + size_t(x) * ch + c]; };
      for (int yy = y - r; yy <= y + r; ++yy)
        for (int x = 0; x <= 2 * r; ++x) ++hist[at(x, yy)];
      int med = 0;
      uint64_t below = 0;
      for (int x = r; x < width - r; ++x) {
        if (x > r) {
          for (int yy = y - r; yy <= y + r; ++yy) {
            const Byte out = at(x - r - 1, yy), in = at(x + r, yy);
            --hist[out];
            if (out < med) --below;
            ++hist[in];
            if (in < med) ++below;
          }
        }
        while (below > k) {
          --med;
          below -= hist[med];
        }
        while (below + hist[med] <= k) {
          below += hist[med];
          ++med;
        }
        dst[size_t(y) * stride + size_t(x) * ch + c] = Byte(med);
      }
    }
  }
}

// ---------------------------------------------------------------- conservative

// The centre clamped to the range of its eight neighbours: when it lies above
// their maximum it becomes that maximum, below their minimum that minimum.
ARV_FILTER_CLONES_AVX2
void conservativeRadius1(int width, int height, const Byte* __restrict src, Byte* __restrict dst,
                         size_t ch) {
  const size_t stride = size_t(width) * ch;
  for (int y = 1; y < height - 1; ++y) {
    const Byte* up = src + size_t(y - 1) * stride;
    const Byte* mid = up + stride;
    const Byte* dn = mid + stride;
    Byte* out = dst + size_t(y) * stride;
    for (size_t i = ch; i < stride - ch; ++i) {
      const Byte mx = max8(max8(max8(up[i - ch], up[i]), max8(up[i + ch], mid[i - ch])),
                           max8(max8(mid[i + ch], dn[i - ch]), max8(dn[i], dn[i + ch])));
      const Byte mn = min8(min8(min8(up[i - ch], up[i]), min8(up[i + ch], mid[i - ch])),
                           min8(min8(mid[i + ch], dn[i - ch]), min8(dn[i], dn[i + ch])));
      out[i] = min8(max8(mid[i], mn), mx);
    }
  }
}

void conservativeAnyRadius(int width, int height, int r, const Byte* src, Byte* dst, size_t ch) {
  const size_t stride = size_t(width) * ch;
  for (int y = r; y < height - r; ++y) {
    for (int x = r; x < width - r; ++x) {
      for (size_t c = 0; c < ch; ++c) {
        Byte mx = 0, mn = 255;
        for (int yy = y - r; yy <= y + r; ++yy) {
          for (int xx = x - r; xx <= x + r; ++xx) {
            if (yy == y && xx == x) continue;
            const Byte v = src[size_t(yy) * stride + size_t(xx) * ch + c];
            mx = max8(mx, v);
            mn = min8(mn, v);
          }
        }
        const Byte v = src[size_t(y) * stride + size_t(x) * ch + c];
        dst[size_t(y) * stride + size_t(x) * ch + c] = min8(max8(v, mn), mx);
      }
    }
  }
}

// ---------------------------------------------------------------- gaussian

// Horizontal 1-2-1 pass of one row from s into a distinct d, bytes
// ch..stride-ch-1. Returns whether any byte of d changed.
inline bool smoothRow(const Byte* __restrict s, Byte* __restrict d, size_t stride, size_t ch) {
  Byte diff = 0;
  for (size_t i = ch; i < stride - ch; ++i) {
    const Byte v = Byte((uint32_t(s[i - ch]) + 2u * s[i] + s[i + ch]) >> 2);
    diff |= Byte(v ^ d[i]);
    d[i] = v;
  }
  return diff != 0;
}

// Horizontal pass of one row in place. The row is copied in chunks, each with
// the old bytes one pixel either side, into a stack buffer; the old bytes to
// the left of a chunk were saved before the previous chunk overwrote them.
ARV_FILTER_CLONES
bool smoothRowInPlace(Byte* row, size_t stride, size_t ch) {
  bool changed = false;
  if (ch <= kMaxChunkChannels) {
    Byte buf[kChunk + 2 * kMaxChunkChannels];
    Byte saved[kMaxChunkChannels];
    std::memcpy(saved, row, ch);
    for (size_t a = ch; a < stride - ch; a += kChunk) {
      const size_t len = std::min(kChunk, stride - ch - a);
      std::memcpy(buf, saved, ch);
      std::memcpy(buf + ch, row + a, len + ch);
      std::memcpy(saved, buf + len, ch);  // old bytes a+len-ch .. a+len-1
      changed |= smoothRow(buf, row + a - ch, len + 2 * ch, ch);
    }
    return changed;
  }
  // Very many channels: each channel walks its row carrying the old left byte.
  for (size_t c = 0; c < ch; ++c) {
    Byte left = row[c];
    for (size_t i = ch + c; i < stride - ch; i += ch) {
      const Byte centre = row[i];
      const Byte v = Byte((uint32_t(left) + 2u * centre + row[i + ch]) >> 2);
      changed |= v != centre;
      row[i] = v;
      left = centre;
    }
  }
  return changed;
}

// Vertical 1-2-1 pass in place over the interior bytes of rows 1..height-2.
// Columns do not interact, so the image is walked in strips of kChunk bytes,
// each going down the rows with the old bytes of the row above on the stack.
ARV_FILTER_CLONES
bool smoothColumnsInPlace(Byte* img, int height, size_t stride, size_t ch) {
  Byte above[kChunk], centre[kChunk];
  Byte diff = 0;
  for (size_t a = ch; a < stride - ch; a += kChunk) {
    const size_t len = std::min(kChunk, stride - ch - a);
    std::memcpy(above, img + a, len);
    for (int y = 1; y < height - 1; ++y) {
      Byte* row = img + size_t(y) * stride + a;
      const Byte* below = row + stride;
      std::memcpy(centre, row, len);
      for (size_t i = 0; i < len; ++i) {
        const Byte v = Byte((uint32_t(above[i]) + 2u * centre[i] + below[i]) >> 2);
        diff |= Byte(v ^ centre[i]);
        row[i] = v;
      }
      std::memcpy(above, centre, len);
    }
  }
  return diff != 0;
}

// The first step, src into dst, fused: the image is walked in strips of
// kChunk bytes, each going down the rows with the horizontal results of three
// rows on the stack (row r in slot r mod 3). The vertical pass takes rows 0
// and height-1 from dst as they are: the horizontal pass never wrote them.
ARV_FILTER_CLONES
void smoothFirstStep(int height, const Byte* __restrict src, Byte* __restrict dst, size_t stride,
                     size_t ch) {
  Byte rows[3][kChunk];
  for (size_t a = ch; a < stride - ch; a += kChunk) {
    const size_t len = std::min(kChunk, stride - ch - a);
    auto horizontal = [&](int y) {
      const Byte* s = src + size_t(y) * stride + a;
      Byte* h = rows[y % 3];
      for (size_t j = 0; j < len; ++j)
        h[j] = Byte(uint16_t(s[j - ch] + 2 * s[j] + s[j + ch]) >> 2);
      return static_cast<const Byte*>(h);
    };
    const Byte* above = dst + a;
    const Byte* centre = horizontal(1);
    for (int y = 1; y < height - 1; ++y) {
      const Byte* below =
          y + 1 == height - 1 ? dst + size_t(height - 1) * stride + a : horizontal(y + 1);
      Byte* out = dst + size_t(y) * stride + a;
      for (size_t j = 0; j < len; ++j)
        out[j] = Byte(uint16_t(above[j] + 2 * centre[j] + below[j]) >> 2);
      above = centre;
      centre = below;
    }
  }
}

// ---------------------------------------------------------------- LoG

// 255 where sum - 4 centre > bound. The sum lies in -1020..1020, so the bound
// is clamped into -1021..1021 and the comparison runs in 16 bits.
inline int clampBound(int b) { return std::clamp(b, -1021, 1021); }

}  // namespace

void filterMean(int width, int height, int radius, const Byte* src, Byte* dst, int channels) {
  if (!validSize(width, height, channels) || !hasInterior(width, height, radius)) return;
  if (radius == 0) {
    std::memcpy(dst, src, size_t(width) * size_t(height) * size_t(channels));
  } else if (radius == 1) {
    meanRadius1(width, height, src, dst, size_t(channels));
  } else {
    meanAnyRadius(width, height, radius, src, dst, size_t(channels));
  }
}

void filterMedian(int width, int height, int radius, const Byte* src, Byte* dst, int channels) {
  if (!validSize(width, height, channels) || !hasInterior(width, height, radius)) return;
  if (radius == 0) {
    std::memcpy(dst, src, size_t(width) * size_t(height) * size_t(channels));
  } else if (radius == 1) {
    medianRadius1(width, height, src, dst, size_t(channels));
  } else {
    medianAnyRadius(width, height, radius, src, dst, size_t(channels));
  }
}

void filterConservative(int width, int height, int radius, const Byte* src, Byte* dst,
                        int channels) {
  if (!validSize(width, height, channels) || !hasInterior(width, height, radius)) return;
  if (radius == 0) {
    std::memcpy(dst, src, size_t(width) * size_t(height) * size_t(channels));
  } else if (radius == 1) {
    conservativeRadius1(width, height, src, dst, size_t(channels));
  } else {
    conservativeAnyRadius(width, height, radius, src, dst, size_t(channels));
  }
}

void filterGaussian(int width, int height, int steps, const Byte* src, Byte* dst, int channels) {
  if (!validSize(width, height, channels) || steps <= 0) return;
  if (width < 3 || height < 3) return;  // no interior: no pass writes anything
  const size_t ch = size_t(channels), stride = size_t(width) * ch;
  // Step 1 smooths src into dst; every later step smooths dst in place. The
  // vertical pass reads dst's first and last rows, the horizontal passes from
  // step 2 on its first and last columns: the bytes dst held before the call.
  smoothFirstStep(height, src, dst, stride, ch);
  // A step that changes nothing has reached a fixed point: the rest would
  // change nothing either.
  for (int step = 1; step < steps; ++step) {
    bool changed = false;
    for (int y = 1; y < height - 1; ++y)
      changed |= smoothRowInPlace(dst + size_t(y) * stride, stride, ch);
    changed |= smoothColumnsInPlace(dst, height, stride, ch);
    if (!changed) break;
  }
}

ARV_FILTER_CLONES
void filterLoG(int width, int height, int threshold, const Byte* __restrict src,
               Byte* __restrict dst, int channels) {
  if (!validSize(width, height, channels)) return;
  if (width < 2 || height < 2) return;  // every pixel needs a neighbour each way
  const size_t ch = size_t(channels), stride = size_t(width) * ch;
  // Interior pixels compare against t, edge pixels against t / 2, corners
  // against t / 4, each a quotient truncated toward zero.
  const int tInner = clampBound(threshold);
  const int tEdge = clampBound(threshold / 2);
  const int tCorner = clampBound(threshold / 4);
  auto edge = [](int sum, Byte c, int bound) -> Byte {
    return sum - 4 * int(c) > bound ? 255 : 0;
  };
  for (int y = 0; y < height; ++y) {
    const Byte* mid = src + size_t(y) * stride;
    const Byte* up = y > 0 ? mid - stride : nullptr;
    const Byte* dn = y < height - 1 ? mid + stride : nullptr;
    Byte* out = dst + size_t(y) * stride;
    if (up && dn) {
      const int16_t t = int16_t(tInner);
      for (size_t i = ch; i < stride - ch; ++i) {
        const int16_t l = int16_t(int16_t(mid[i - ch]) + mid[i + ch] + up[i] + dn[i] - 4 * mid[i]);
        out[i] = l > t ? 255 : 0;
      }
      for (size_t c = 0; c < ch; ++c) {
        out[c] = edge(up[c] + dn[c] + mid[ch + c], mid[c], tEdge);
        const size_t j = stride - ch + c;
        out[j] = edge(up[j] + dn[j] + mid[j - ch], mid[j], tEdge);
      }
    } else {
      const Byte* vert = up ? up : dn;  // the one vertical neighbour
      const int16_t t = int16_t(tEdge);
      for (size_t i = ch; i < stride - ch; ++i) {
        const int16_t l = int16_t(int16_t(mid[i - ch]) + mid[i + ch] + vert[i] - 4 * mid[i]);
        out[i] = l > t ? 255 : 0;
      }
      for (size_t c = 0; c < ch; ++c) {
        out[c] = edge(vert[c] + mid[ch + c], mid[c], tCorner);
        const size_t j = stride - ch + c;
        out[j] = edge(vert[j] + mid[j - ch], mid[j], tCorner);
      }
    }
  }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(ARV_FILTERS_PORTABLE) && \
    !defined(ARV_FILTERS_NO_AVX512)
#define ARV_SOBEL_AVX512 1
#define ARV_AVX512BW __attribute__((target("avx512f,avx512bw")))

bool haveAvx512bw() {
  static const bool yes =
      (__builtin_cpu_init(), __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0);
  return yes;
}

// The Sobel filter's second pass for 32 bytes of a chunk: gx and gy as the
// plain loop forms them in 16-bit lanes, and gx^2 + gy^2 by one multiply-add
// of interleaved (gx, gy) pairs, which the compiler does not find for the
// plain loop and which saves widening both to 32 bits. -1 in a 16-bit lane
// where the magnitude exceeds bound, else 0.
ARV_AVX512BW inline __m512i sobelEdges32(const int16_t* sum, const int16_t* diff, size_t ch, __m512i bound) {
  const __m512i gx = _mm512_sub_epi16(_mm512_loadu_si512(sum), _mm512_loadu_si512(sum + 2 * ch));
  const __m512i d1 = _mm512_loadu_si512(diff + ch);
  const __m512i gy =
      _mm512_add_epi16(_mm512_add_epi16(_mm512_loadu_si512(diff), _mm512_loadu_si512(diff + 2 * ch)), _mm512_add_epi16(d1, d1));
  const __m512i lo = _mm512_unpacklo_epi16(gx, gy), hi = _mm512_unpackhi_epi16(gx, gy);
  const __m512i ones = _mm512_set1_epi32(-1);
  const __m512i a = _mm512_maskz_mov_epi32(_mm512_cmpgt_epi32_mask(_mm512_madd_epi16(lo, lo), bound), ones);
  const __m512i b = _mm512_maskz_mov_epi32(_mm512_cmpgt_epi32_mask(_mm512_madd_epi16(hi, hi), bound), ones);
  return _mm512_packs_epi32(a, b);  // undoes the unpacking's order within each lane
}

// Output bytes j = 0, 64, ... of a chunk while 64 fit; returns how many.
ARV_AVX512BW size_t sobelEdgeBlocks(const int16_t* sum, const int16_t* diff, size_t len, size_t ch, int32_t bound,
                                     Byte* out) {
  const __m512i b = _mm512_set1_epi32(bound);
  const __m512i order = _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7);
  size_t j = 0;
  for (; j + 64 <= len; j += 64) {
    const __m512i packed = _mm512_packs_epi16(sobelEdges32(sum + j, diff + j, ch, b), sobelEdges32(sum + j + 32, diff + j + 32, ch, b));
    _mm512_storeu_si512(out + j, _mm512_maskz_permutexvar_epi64(0xFF, order, packed));
  }
  return j;
}
#endif

ARV_FILTER_CLONES
void filterSobel(int width, int height, int threshold, const Byte* __restrict src,
                 Byte* __restrict dst, int channels) {
  if (!validSize(width, height, channels)) return;
  if (width < 3 || height < 3) return;
  const size_t ch = size_t(channels), stride = size_t(width) * ch;
  // gx^2 + gy^2 never exceeds 1020^2 + 510^2, let alone 2 * 1020^2; t^2 is
  // formed in 64 bits (it does not fit in 32 for |t| > 46340) and capped at
  // that bound, which nothing exceeds either.
  constexpr int64_t kMaxMagnitude = 2 * 1020 * 1020;
  const int64_t t2 = std::min<int64_t>(int64_t(threshold) * threshold, kMaxMagnitude);
  const int32_t bound = int32_t(t2);
  // Separably, per chunk: each column's vertical 1-2-1 sum and up - down
  // difference go to stack buffers; gx is the difference of the sums one
  // pixel left and right, gy the 1-2-1 sum of the differences.
  int16_t sum[kChunk + 2 * kMaxChunkChannels], diff[kChunk + 2 * kMaxChunkChannels];
  for (int y = 1; y < height - 1; ++y) {
    const Byte* up = src + size_t(y - 1) * stride;
    const Byte* mid = up + stride;
    const Byte* dn = mid + stride;
    Byte* out = dst + size_t(y) * stride;
    if (ch > kMaxChunkChannels) {
      for (size_t i = ch; i < stride - ch; ++i) {
        const int32_t gx = (up[i - ch] + 2 * mid[i - ch] + dn[i - ch]) -
                           (up[i + ch] + 2 * mid[i + ch] + dn[i + ch]);
        const int32_t gy = (up[i - ch] + 2 * up[i] + up[i + ch]) -
                           (dn[i - ch] + 2 * dn[i] + dn[i + ch]);
        out[i] = gx * gx + gy * gy > bound ? 255 : 0;
      }
      continue;
    }
    for (size_t a = ch; a < stride - ch; a += kChunk) {
      const size_t len = std::min(kChunk, stride - ch - a);
      const size_t base = a - ch;
      for (size_t j = 0; j < len + 2 * ch; ++j) {
        sum[j] = int16_t(up[base + j] + 2 * mid[base + j] + dn[base + j]);
        diff[j] = int16_t(up[base + j] - dn[base + j]);
      }
      Byte* o = out + a;
      const size_t c2 = 2 * ch;
      size_t j = 0;
#ifdef ARV_SOBEL_AVX512
      if (haveAvx512bw()) j = sobelEdgeBlocks(sum, diff, len, ch, bound, o);
#endif
      for (; j < len; ++j) {
        const int32_t gx = int16_t(sum[j] - sum[j + c2]);
        const int32_t gy = int16_t(diff[j] + 2 * diff[j + ch] + diff[j + c2]);
        o[j] = gx * gx + gy * gy > bound ? 255 : 0;
      }
    }
  }
}
