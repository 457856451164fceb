/*
 * Computes each filter's result directly on interleaved bytes, from src into dst, keeping no state
 * between calls. Every public function first refuses unusable arguments and then returns without
 * touching dst. The pixel-wise filters walk the buffer as one flat run, while the neighbourhood
 * filters read through Image and write through px, which share one index formula. Those
 * neighbourhood filters need dst separate from src, since they would otherwise read neighbours
 * already replaced. Except for filterLoG, they also leave the border pixels of dst as the caller
 * had them.
 */
#include "filters_reference.h"

#include <algorithm>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace ref {
namespace {

using std::size_t;
using std::uint8_t;

struct Image {
  const uint8_t* p;
  int w, ch;
  // Widening y first keeps the whole product in size_t, out of reach of int overflow. With w = 4
  // and ch = 3, the value at x = 2, y = 1, c = 1 is byte (4 + 2) x 3 + 1 = 19. Nothing is checked,
  // so callers keep x and y inside the image.
  int at(int x, int y, int c) const { return p[(size_t(y) * w + x) * ch + c]; }
};

uint8_t* px(uint8_t* p, int w, int ch, int x, int y, int c) {
  return p + (size_t(y) * w + x) * ch + c;
}

// Has to run before any size is cast to size_t, where a negative one would turn into a huge count.
// Filters with a fixed pixel layout pass 1 for ch.
bool bad(int w, int h, int ch) { return w <= 0 || h <= 0 || ch <= 0; }

// The weights are float constants widened to double, which keeps their float rounding: gray 100
// comes to just under 100 and is cut to 99.
uint8_t luma(int b, int g, int r) {
  return uint8_t(double(0.11f) * b + double(0.59f) * g + double(0.3f) * r);
}

}  // namespace

void convertToLuma(int w, int h, const uint8_t* src, uint8_t* dst) {
  if (bad(w, h, 1)) return;
  for (size_t i = 0; i < size_t(w) * h; ++i) dst[i] = luma(src[3 * i], src[3 * i + 1], src[3 * i + 2]);
}

void filterLuminance(int w, int h, const uint8_t* src, uint8_t* dst) {
  if (bad(w, h, 1)) return;
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    // Held in a local before any write, so src and dst may be the same buffer.
    const uint8_t v = luma(src[3 * i], src[3 * i + 1], src[3 * i + 2]);
    dst[3 * i] = dst[3 * i + 1] = dst[3 * i + 2] = v;
  }
}

void filterGray(int w, int h, const uint8_t* src, uint8_t* dst) {
  if (bad(w, h, 1)) return;
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    const uint8_t v = uint8_t((src[3 * i] + src[3 * i + 1] + src[3 * i + 2]) / 3);
    dst[3 * i] = dst[3 * i + 1] = dst[3 * i + 2] = v;
  }
}

void filterThreshold(int w, int h, std::int32_t value, const uint8_t* src, uint8_t* dst, int ch) {
  if (bad(w, h, ch)) return;
  for (size_t i = 0; i < size_t(w) * h * ch; ++i) dst[i] = int(src[i]) > value ? 255 : 0;
}

void filterInvert(int w, int h, const uint8_t* src, uint8_t* dst, int ch) {
  if (bad(w, h, ch)) return;
  for (size_t i = 0; i < size_t(w) * h * ch; ++i) dst[i] = uint8_t(255 - src[i]);
}

void filterNormalize(int w, int h, const uint8_t* src, uint8_t* dst, int ch, uint8_t lo,
                     uint8_t hi) {
  if (bad(w, h, ch) || lo > hi) return;
  const size_t n = size_t(w) * h * ch;
  // FLT_MIN is the smallest positive float, not the lowest one. For bytes that is harmless: only
  // an all-zero image stays below it, and that one leaves through the uniform branch.
  float mn = FLT_MAX, mx = FLT_MIN;
  bool uniform = true;
  for (size_t i = 0; i < n; ++i) {
    const float v = src[i];
    if (v < mn) mn = v;
    if (v > mx) mx = v;
    uniform = uniform && src[i] == src[0];
  }
  // Also keeps the division below from seeing a zero range.
  if (uniform) {
    std::memset(dst, lo, n);
    return;
  }
  const float scale = float(hi - lo) / (mx - mn);
  // The product is cut to int before lo is added; normalizeLabels adds lo first and cuts the sum.
  for (size_t i = 0; i < n; ++i)
    dst[i] = uint8_t(lo + int((double(src[i]) - double(mn)) * double(scale)));
}

void normalizeLabels(int w, int h, const std::int32_t* labels, uint8_t* dst, int ch, uint8_t lo,
                     uint8_t hi) {
  if (bad(w, h, ch) || lo > hi) return;
  const size_t n = size_t(w) * h * ch;
  // With only negative labels mx stays at FLT_MIN, so the range runs from the lowest label up to
  // about zero.
  float mn = FLT_MAX, mx = FLT_MIN;
  bool uniform = true;
  for (size_t i = 0; i < n; ++i) {
    const float v = float(labels[i]);
    if (v < mn) mn = v;
    if (v > mx) mx = v;
    // Compared as floats, like the range itself: 16777216 and 16777217 become the same float, and
    // a map of just those two counts as uniform instead of dividing by zero.
    uniform = uniform && v == float(labels[0]);
  }
  if (uniform) {
    std::memset(dst, 0, n);
    return;
  }
  const float scale = float(hi - lo) / (mx - mn);
  for (size_t i = 0; i < n; ++i) {
    const double t = lo + (double(float(labels[i])) - double(mn)) * double(scale);
    dst[i] = uint8_t(static_cast<long long>(t));
  }
}

void filterMean(int w, int h, int r, const uint8_t* src, uint8_t* dst, int ch) {
  if (bad(w, h, ch) || r < 0) return;
  const Image s{src, w, ch};
  // The full window size, 9 for r = 1. The loops visit only centres whose window fits, so a window
  // larger than the image writes nothing.
  const long long n = (2LL * r + 1) * (2LL * r + 1);
  for (int y = r; y < h - r; ++y)
    for (int x = r; x < w - r; ++x)
      for (int c = 0; c < ch; ++c) {
        long long sum = 0;
        for (int dy = -r; dy <= r; ++dy)
          for (int dx = -r; dx <= r; ++dx) sum += s.at(x + dx, y + dy, c);
        *px(dst, w, ch, x, y, c) = uint8_t(sum / n);
      }
}

void filterMedian(int w, int h, int r, const uint8_t* src, uint8_t* dst, int ch) {
  if (bad(w, h, ch) || r < 0) return;
  const Image s{src, w, ch};
  std::vector<int> window;
  for (int y = r; y < h - r; ++y)
    for (int x = r; x < w - r; ++x)
      for (int c = 0; c < ch; ++c) {
        window.clear();
        for (int dy = -r; dy <= r; ++dy)
          for (int dx = -r; dx <= r; ++dx) window.push_back(s.at(x + dx, y + dy, c));
        // The window has an odd number of values, so the median is a single element: index 4 of 9
        // for r = 1.
        std::sort(window.begin(), window.end());
        *px(dst, w, ch, x, y, c) = uint8_t(window[(window.size() - 1) / 2]);
      }
}

// Clamps the centre to the range of its neighbours, itself excluded: 200 among values from 10 to
// 50 becomes 50.
void filterConservative(int w, int h, int r, const uint8_t* src, uint8_t* dst, int ch) {
  if (bad(w, h, ch) || r < 0) return;
  const Image s{src, w, ch};
  for (int y = r; y < h - r; ++y)
    for (int x = r; x < w - r; ++x)
      for (int c = 0; c < ch; ++c) {
        const int centre = s.at(x, y, c);
        int mx = 0, mn = 255;
        // Stays false for r = 0, where there are no neighbours; the starting mx of 0 would
        // otherwise blacken the pixel.
        bool any = false;
        for (int dy = -r; dy <= r; ++dy)
          for (int dx = -r; dx <= r; ++dx) {
            if (dx == 0 && dy == 0) continue;
            mx = std::max(mx, s.at(x + dx, y + dy, c));
            mn = std::min(mn, s.at(x + dx, y + dy, c));
            any = true;
          }
        int v = centre;
        if (any && centre > mx) v = mx;
        else if (any && centre < mn) v = mn;
        *px(dst, w, ch, x, y, c) = uint8_t(v);
      }
}

// Each step is a horizontal and then a vertical 1-2-1 pass, both cut by the shift: 10, 20, 40
// gives 90 >> 2 = 22.
void filterGaussian(int w, int h, int steps, const uint8_t* src, uint8_t* dst, int ch) {
  if (bad(w, h, ch) || steps <= 0) return;
  const size_t n = size_t(w) * h * ch;
  std::vector<uint8_t> t(n);
  const uint8_t* s = src;
  for (int k = 0; k < steps; ++k) {
    for (int y = 1; y < h - 1; ++y)
      for (int x = 1; x < w - 1; ++x)
        for (int c = 0; c < ch; ++c) {
          const Image si{s, w, ch};
          *px(dst, w, ch, x, y, c) =
              uint8_t((si.at(x - 1, y, c) + 2 * si.at(x, y, c) + si.at(x + 1, y, c)) >> 2);
        }
    // The vertical pass needs this copy because row y - 1 of dst is already overwritten. The copy
    // includes the border, which no pass writes, so what the caller put in dst there flows into
    // the result.
    std::memcpy(t.data(), dst, n);
    const Image ti{t.data(), w, ch};
    for (int y = 1; y < h - 1; ++y)
      for (int x = 1; x < w - 1; ++x)
        for (int c = 0; c < ch; ++c)
          *px(dst, w, ch, x, y, c) =
              uint8_t((ti.at(x, y - 1, c) + 2 * ti.at(x, y, c) + ti.at(x, y + 1, c)) >> 2);
    std::memcpy(t.data(), dst, n);
    s = t.data();
  }
}

void filterLoG(int w, int h, int t, const uint8_t* src, uint8_t* dst, int ch) {
  if (bad(w, h, ch) || w < 2 || h < 2) return;
  const Image s{src, w, ch};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < ch; ++c) {
        int sum = 0, sides = 0;
        if (x > 0) sum += s.at(x - 1, y, c), ++sides;
        if (x < w - 1) sum += s.at(x + 1, y, c), ++sides;
        if (y > 0) sum += s.at(x, y - 1, c), ++sides;
        if (y < h - 1) sum += s.at(x, y + 1, c), ++sides;
        const int l = sum - 4 * s.at(x, y, c);
        // Fewer neighbours lower the bound: t = 100 becomes 50 on a side and 25 in a corner. The 2
        // x 2 minimum guarantees at least two neighbours.
        const int bound = sides == 4 ? t : sides == 3 ? t / 2 : t / 4;
        *px(dst, w, ch, x, y, c) = l > bound ? 255 : 0;
      }
}

void filterSobel(int w, int h, int t, const uint8_t* src, uint8_t* dst, int ch) {
  if (bad(w, h, ch) || w < 3 || h < 3) return;
  const Image s{src, w, ch};
  // Comparing squares avoids a root and makes the sign of t irrelevant. The product is taken in
  // long long because t = 50000 already overflows a 32-bit int.
  const long long t2 = (long long)t * t;
  for (int y = 1; y < h - 1; ++y)
    for (int x = 1; x < w - 1; ++x)
      for (int c = 0; c < ch; ++c) {
        const int ul = s.at(x - 1, y - 1, c), u = s.at(x, y - 1, c), ur = s.at(x + 1, y - 1, c);
        const int l = s.at(x - 1, y, c), r = s.at(x + 1, y, c);
        const int dl = s.at(x - 1, y + 1, c), d = s.at(x, y + 1, c), dr = s.at(x + 1, y + 1, c);
        const long long gx = (ul + 2 * l + dl) - (ur + 2 * r + dr);
        const long long gy = (ul + 2 * u + ur) - (dl + 2 * d + dr);
        *px(dst, w, ch, x, y, c) = gx * gx + gy * gy > t2 ? 255 : 0;
      }
}

}  // namespace ref
