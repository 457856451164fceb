#include "imageproc/marker_fallback.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/marker_geometry.h"
#include "imageproc/filters.h"

int localRadius(int width) { return std::max(7, width / 40); }

// Wrapping unsigned sums: a window's sum is a difference of four entries,
// exact modulo 2^32 however large the picture, and no window of a radius
// the search uses sums to 2^32.
void localSums(int width, int height, const std::uint8_t* grey, std::uint32_t* sums) {
  if (width <= 0 || height <= 0) return;
  const std::size_t stride = static_cast<std::size_t>(width) + 1;
  std::fill(sums, sums + stride, 0u);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = grey + static_cast<std::size_t>(y) * width;
    const std::uint32_t* above = sums + static_cast<std::size_t>(y) * stride;
    std::uint32_t* out = sums + static_cast<std::size_t>(y + 1) * stride;
    out[0] = 0;
    std::uint32_t run = 0;
    for (int x = 0; x < width; ++x) {
      run += row[x];
      out[x + 1] = above[x + 1] + run;
    }
  }
}

void localThreshold(int width, int height, int radius, const std::uint8_t* grey, const std::uint32_t* sums,
                    std::uint8_t* dark, std::uint8_t* light) {
  if (width <= 0 || height <= 0 || radius < 0) return;
  radius = std::min(radius, std::max(width, height));  // a larger window holds the same pixels
  const std::size_t stride = static_cast<std::size_t>(width) + 1;
  for (int y = 0; y < height; ++y) {
    const int y0 = std::max(0, y - radius), y1 = std::min(height, y + radius + 1);
    const std::uint32_t* top = sums + static_cast<std::size_t>(y0) * stride;
    const std::uint32_t* bottom = sums + static_cast<std::size_t>(y1) * stride;
    const std::uint8_t* row = grey + static_cast<std::size_t>(y) * width;
    std::uint8_t* darkRow = dark + static_cast<std::size_t>(y) * width;
    std::uint8_t* lightRow = light + static_cast<std::size_t>(y) * width;
    // Pixel and mean compared scaled by the window's pixel count n: the
    // pixel is dark where n p - sum < -offset n, light where it exceeds
    // offset n (64 bits: n p reaches 255 n).
    auto classify = [&](int x, int x0, int x1) {
      const std::uint32_t sum = bottom[x1] - bottom[x0] - top[x1] + top[x0];
      const std::int64_t n = static_cast<std::int64_t>(x1 - x0) * (y1 - y0);
      const std::int64_t d = static_cast<std::int64_t>(row[x]) * n - static_cast<std::int64_t>(sum);
      darkRow[x] = d < -kLocalOffset * n ? 255 : 0;
      lightRow[x] = d > kLocalOffset * n ? 255 : 0;
    };
    // Away from the side borders every window has the same count n, and
    // 255 n fits in 32 bits while the side 2 radius + 1 is below 2,902.
    constexpr int kNarrowRadius = 1400;
    const int inner0 = radius > kNarrowRadius ? width : std::min(width, radius);
    const int inner1 = std::max(inner0, width - radius - 1);
    for (int x = 0; x < inner0; ++x) classify(x, std::max(0, x - radius), std::min(width, x + radius + 1));
    for (int x = inner1; x < width; ++x) classify(x, std::max(0, x - radius), width);
    if (inner0 >= inner1) continue;
    const std::int32_t n = (2 * radius + 1) * (y1 - y0);
    const std::int32_t bound = kLocalOffset * n;
    for (int x = inner0; x < inner1; ++x) {
      const std::int32_t sum =
          static_cast<std::int32_t>(bottom[x + radius + 1] - bottom[x - radius] - top[x + radius + 1] + top[x - radius]);
      const std::int32_t d = static_cast<std::int32_t>(row[x]) * n - sum;
      darkRow[x] = d < -bound ? 255 : 0;
      lightRow[x] = d > bound ? 255 : 0;
    }
  }
}

bool LocalThresholdSearch::prepare(int width, int height) {
  if (width <= 0 || height <= 0) return false;
  if (width == width_ && height == height_) return true;
  if (!extractor_.initialise(width, height)) return false;
  const std::size_t pixels = static_cast<std::size_t>(width) * height;
  grey_.assign(pixels, 0);
  dark_.assign(pixels, 0);
  light_.assign(pixels, 0);
  sums_.assign((static_cast<std::size_t>(width) + 1) * (static_cast<std::size_t>(height) + 1), 0);
  width_ = width;
  height_ = height;
  return true;
}

bool LocalThresholdSearch::find(const GreyImage& image, PixelPoint outer[4], PixelPoint inner[4]) {
  if (image.data == nullptr || (image.channels != 1 && image.channels != 3)) return false;
  if (!prepare(image.width, image.height)) return false;
  const int w = width_, h = height_;
  if (image.channels == 3) {
    convertToLuma(w, h, image.data, grey_.data());
  } else {
    std::memcpy(grey_.data(), image.data, grey_.size());
  }
  // The pixels are classified as they are: a smoothing first would cost
  // fewer specks of sensor noise, but it rounds off the corner pixels of an
  // outline a few pixels thin, which is where this search is needed most.
  localSums(w, h, grey_.data(), sums_.data());
  localThreshold(w, h, localRadius(w), grey_.data(), sums_.data(), dark_.data(), light_.data());

  constexpr int kCandidates = 256;
  QuadCandidate dark[kCandidates], light[kCandidates];
  int counts[2] = {0, 0};
  QuadCandidate* sets[2] = {dark, light};
  const std::uint8_t* masks[2] = {dark_.data(), light_.data()};
  for (int k = 0; k < 2; ++k) {
    extractor_.labelImage(masks[k]);
    extractor_.buildHulls();
    counts[k] = collectQuadCandidates(extractor_, sets[k], kCandidates, kLocalMinSeparation);
    extractor_.clearBlobs();
  }
  return smallestPlausiblePair(dark, counts[0], light, counts[1], outer, inner);
}

namespace {

bool intersect(const EdgeLine& l1, const EdgeLine& l2, double* x, double* y) {
  const double det = l1.a * l2.b - l2.a * l1.b;
  if (!(std::fabs(det) > 1e-9)) return false;
  *x = (l1.b * l2.c - l2.b * l1.c) / det;
  *y = (l2.a * l1.c - l1.a * l2.c) / det;
  return std::isfinite(*x) && std::isfinite(*y);
}

// The corners of one quadrilateral (q[0..3], in order) where its four sides
// meet, fitted twice: along the given corners, then along the first fit's.
// False when a side does not fit, or a corner would move further than
// kMaxPlaceShift from where it was.
bool placeQuadrilateral(const GreyImage& image, const PixelPoint q[4], double x[4], double y[4],
                        bool boundedLevels = false) {
  for (int i = 0; i < 4; ++i) {
    x[i] = q[i].x;
    y[i] = q[i].y;
  }
  for (int round = 0; round < 2; ++round) {
    EdgeLine side[4];
    for (int i = 0; i < 4; ++i) {
      const int j = (i + 1) & 3;
      if (!fitSideLine(image, x[i], y[i], x[j], y[j], &side[i], boundedLevels)) return false;
    }
    for (int i = 0; i < 4; ++i) {
      if (!intersect(side[(i + 3) & 3], side[i], &x[i], &y[i])) return false;
      if (std::hypot(x[i] - q[i].x, y[i] - q[i].y) > kMaxPlaceShift) return false;
    }
  }
  return true;
}

bool placeQuadrilateral(const GreyImage& image, const PixelPoint q[4], PixelPoint placed[4]) {
  double x[4], y[4];
  if (!placeQuadrilateral(image, q, x, y)) return false;
  for (int i = 0; i < 4; ++i) {
    // whole pixels as the identification gives them (halves away from zero)
    placed[i].x = static_cast<int32_t>(std::lround(x[i]));
    placed[i].y = static_cast<int32_t>(std::lround(y[i]));
  }
  return true;
}

}  // namespace

bool placeFoundCorners(const GreyImage& image, MarkerPoints& result, MarkerSearch& search) {
  if (result.points[0].x == -1) return false;
  MarkerPoints placed = result;
  bool moved = false;
  for (int q = 0; q < 2; ++q) {
    if (placeQuadrilateral(image, result.points + 4 * q, placed.points + 4 * q)) moved = true;
  }
  // The placed pair must agree with the marker's geometry at least as well
  // as the hull corners did: where a band is only a few pixels wide a side
  // can fit and still lie off the outline.
  if (!moved || markerPairMisfit(placed.points, placed.points + 4) > markerPairMisfit(result.points, result.points + 4))
    return false;
  result = placed;
  for (int i = 0; i < 4; ++i) {
    search.outer[i] = placed.points[i];
    search.inner[i] = placed.points[4 + i];
  }
  return true;
}

namespace {

// The projective map taking the marker's hole (model points 4..7) onto the
// image points hx, hy (in that order): the unit square's map onto the
// quadrilateral (Heckbert's closed form) after the affine map of the hole's
// rectangle onto the unit square.
struct HoleMap {
  SquareMap square;
  bool apply(double X, double Y, double* x, double* y) const {
    const double s = (X - marker::kInnerRect[0]) / (marker::kInnerRect[2] - marker::kInnerRect[0]);
    const double t = (marker::kInnerRect[3] - Y) / (marker::kInnerRect[3] - marker::kInnerRect[1]);
    const SquareMap& m = square;
    const double w = m.g * s + m.h * t + 1.0;
    if (!(std::fabs(w) > 1e-9)) return false;
    *x = (m.a * s + m.b * t + m.c) / w;
    *y = (m.d * s + m.e * t + m.f) / w;
    return std::isfinite(*x) && std::isfinite(*y);
  }
};

bool holeMap(const double x[4], const double y[4], HoleMap* m) { return squareToQuad(x, y, &m->square); }

// The picture's grey level at the pixel nearest (x, y); false outside it.
bool greyNear(const GreyImage& im, double x, double y, double* v) {
  const long c = std::lround(x), r = std::lround(y);
  if (!(x > -1 && y > -1) || c < 0 || r < 0 || c >= im.width || r >= im.height) return false;
  const std::uint8_t* p = im.data + (static_cast<std::size_t>(r) * im.width + c) * im.channels;
  *v = im.channels == 3 ? (29.0 * p[0] + 150.0 * p[1] + 77.0 * p[2]) / 256.0 : p[0];
  return true;
}

// How well the marker, placed by `map`, shows the ink just inside its outer
// sides and the paper just outside them: the share of kCoverSamples pairs
// (along the sides, clear of the corners) whose paper point is brighter
// than its ink point by half the hole's contrast against the ink about it.
double outlineShare(const GreyImage& im, const HoleMap& map, double holeContrast) {
  const double* r = marker::kOuterRect;
  int agree = 0, total = 0;
  for (int side = 0; side < 4; ++side) {
    const bool alongX = side % 2 == 0;  // top and bottom run along x
    const double from = (alongX ? r[0] : r[1]) + kCoverClear, to = (alongX ? r[2] : r[3]) - kCoverClear;
    const int count = alongX ? kCoverSamples * 5 / 16 : kCoverSamples * 3 / 16;
    for (int k = 0; k < count; ++k) {
      const double u = from + (to - from) * (k + 0.5) / count;
      // Side 0 the top (y max), 1 the right, 2 the bottom, 3 the left.
      const double edge = side == 0 ? r[3] : side == 1 ? r[2] : side == 2 ? r[1] : r[0];
      const double out = side == 0 || side == 1 ? 1.0 : -1.0;
      double ink, paper, x, y;
      ++total;
      const double inX = alongX ? u : edge - out * kCoverInset, inY = alongX ? edge - out * kCoverInset : u;
      const double outX = alongX ? u : edge + out * kCoverInset, outY = alongX ? edge + out * kCoverInset : u;
      if (!map.apply(inX, inY, &x, &y) || !greyNear(im, x, y, &ink)) continue;
      if (!map.apply(outX, outY, &x, &y) || !greyNear(im, x, y, &paper)) continue;
      if (paper - ink > 0.5 * holeContrast) ++agree;
    }
  }
  return total > 0 ? static_cast<double>(agree) / total : 0.0;
}

}  // namespace

bool findCoveredPair(const GreyImage& image, const BlobExtractor& extractor, double x[8], double y[8],
                     PixelPoint outer[4], PixelPoint inner[4]) {
  if (image.data == nullptr || (image.channels != 1 && image.channels != 3)) return false;
  QuadCandidate c[kCoverCandidates];
  const int n = collectQuadCandidates(extractor, c, kCoverCandidates);
  double bestShare = 0, secondShare = 0;
  HoleMap bestMap{};
  double hole[2][4] = {};
  bool found = false;
  for (int i = 0; i < n; ++i) {
    // The hole placed from the picture, to a fraction of a pixel: the outer
    // corners are extrapolated from it, three times as far out as it is wide.
    double hx[4], hy[4];
    if (!placeQuadrilateral(image, c[i].v, hx, hy, true)) continue;
    double centre = 0, ring = 0;
    HoleMap m;
    for (int f = 0; f < 4; ++f) {
      double px[4], py[4];
      for (int k = 0; k < 4; ++k) {
        px[k] = hx[(f + k) & 3];
        py[k] = hy[(f + k) & 3];
      }
      if (!holeMap(px, py, &m)) continue;
      // The hole's paper against the ink about it (the same for every
      // start f, as the ink surrounds the hole by three units at least).
      double u, v, level;
      if (!m.apply(marker::kInnerCentreX, marker::kInnerCentreY, &u, &v) || !greyNear(image, u, v, &centre)) break;
      ring = 0;
      int rings = 0;
      for (int k = 0; k < 4; ++k) {
        const double X = marker::kPointX[4 + k] * (1 + kCoverRing) - kCoverRing * marker::kInnerCentreX;
        const double Y = marker::kPointY[4 + k] * (1 + kCoverRing) - kCoverRing * marker::kInnerCentreY;
        if (m.apply(X, Y, &u, &v) && greyNear(image, u, v, &level)) {
          ring += level;
          ++rings;
        }
      }
      if (rings == 0) break;
      ring /= rings;
      const double contrast = centre - ring;
      if (!(contrast >= marker_refine::kMinContrast)) break;
      const double share = outlineShare(image, m, contrast);
      if (share > bestShare) {
        secondShare = found ? std::fmax(secondShare, bestShare) : secondShare;
        bestShare = share;
        bestMap = m;
        for (int k = 0; k < 4; ++k) {
          hole[0][k] = px[k];
          hole[1][k] = py[k];
        }
        found = true;
      } else if (share > secondShare) {
        secondShare = share;
      }
    }
  }
  if (!found || bestShare < kCoverMinShare || bestShare - secondShare < kCoverMinLead) return false;

  // The outer corners where the map puts them, then where the picture has
  // them: each where its two sides, fitted along the predicted ones, meet
  // when both fit and the meeting lies near the prediction. A side under
  // the finger may not fit; its corners stay predicted.
  double px[4], py[4];
  for (int k = 0; k < 4; ++k) {
    if (!bestMap.apply(marker::kPointX[k], marker::kPointY[k], &px[k], &py[k])) return false;
  }
  EdgeLine side[4];
  bool fits[4];
  for (int k = 0; k < 4; ++k) {
    const int j = (k + 1) & 3;
    fits[k] = fitSideLine(image, px[k], py[k], px[j], py[j], &side[k], true);
  }
  for (int k = 0; k < 4; ++k) {
    x[k] = px[k];
    y[k] = py[k];
    double cx, cy;
    if (fits[(k + 3) & 3] && fits[k] && intersect(side[(k + 3) & 3], side[k], &cx, &cy) &&
        std::hypot(cx - px[k], cy - py[k]) <= kCoverPlaceShift) {
      x[k] = cx;
      y[k] = cy;
    }
    x[4 + k] = hole[0][k];
    y[4 + k] = hole[1][k];
  }
  for (int k = 0; k < 8; ++k) {
    PixelPoint& p = k < 4 ? outer[k] : inner[k - 4];
    if (!(std::fabs(x[k]) < 1e9 && std::fabs(y[k]) < 1e9)) return false;
    p.x = static_cast<int32_t>(std::lround(x[k]));
    p.y = static_cast<int32_t>(std::lround(y[k]));
  }
  return true;
}
