// The local-threshold search on small literal pictures: a marker too faint
// for the edge chain's Sobel threshold, in even and in uneven light.
#include "imageproc/marker_fallback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/marker_geometry.h"
#include "imageproc/filters.h"

namespace {

constexpr int kW = 200;
constexpr int kH = 150;

// The marker square on, 4 px per unit, centred at (99.5, 74.5) with its y
// up the picture; every edge falls between pixel centres, so a pixel is ink
// or paper whole. Paper `paper`, ink `ink`, both scaled by
// (1 - darkening x column / width).
std::vector<std::uint8_t> picture(int paper, int ink, double darkening) {
  std::vector<std::uint8_t> image(kW * kH);
  for (int r = 0; r < kH; ++r) {
    for (int c = 0; c < kW; ++c) {
      const double x = (c - 99.5) / 4.0, y = (74.5 - r) / 4.0;
      const bool inOuter = x > marker::kOuterRect[0] && x < marker::kOuterRect[2] && y > marker::kOuterRect[1] &&
                           y < marker::kOuterRect[3];
      const bool inHole = x > marker::kInnerRect[0] && x < marker::kInnerRect[2] && y > marker::kInnerRect[1] &&
                          y < marker::kInnerRect[3];
      const double level = (inOuter && !inHole) ? ink : paper;
      image[r * kW + c] = static_cast<std::uint8_t>(std::lround(level * (1.0 - darkening * c / kW)));
    }
  }
  return image;
}

// Largest distance from each true corner of a quadrilateral to the nearest
// corner found.
double worstCorner(const PixelPoint found[4], int firstPoint) {
  double worst = 0;
  for (int i = 0; i < 4; ++i) {
    const double tx = 99.5 + 4.0 * marker::kPointX[firstPoint + i];
    const double ty = 74.5 - 4.0 * marker::kPointY[firstPoint + i];
    double nearest = INFINITY;
    for (int k = 0; k < 4; ++k) nearest = std::fmin(nearest, std::hypot(found[k].x - tx, found[k].y - ty));
    worst = std::fmax(worst, nearest);
  }
  return worst;
}

bool edgeChainFinds(const std::vector<std::uint8_t>& grey) {
  std::vector<std::uint8_t> edges(grey.size(), 0);
  filterSobel(kW, kH, 200, grey.data(), edges.data(), 1);
  BlobExtractor ex;
  EXPECT_TRUE(ex.initialise(kW, kH));
  ex.labelImage(edges.data());
  ex.buildHulls();
  MarkerPoints points;
  MarkerSearch search;
  return findMarkerPoints(ex, points, search) != MarkerFind::kNone;
}

// Each pixel against the mean of its window counted out directly, for
// windows smaller than, about as large as and larger than the picture.
TEST(LocalThreshold, EveryPixelAgainstItsWindowsMean) {
  constexpr int w = 23, h = 17;
  std::vector<std::uint8_t> grey(w * h);
  std::uint32_t seed = 7;
  for (auto& p : grey) {
    seed = seed * 1664525u + 1013904223u;
    p = static_cast<std::uint8_t>(seed >> 24);
  }
  std::vector<std::uint32_t> sums((w + 1) * (h + 1));
  localSums(w, h, grey.data(), sums.data());
  for (int radius : {0, 1, 3, 11, 20, 5000}) {
    std::vector<std::uint8_t> dark(w * h, 7), light(w * h, 7);
    localThreshold(w, h, radius, grey.data(), sums.data(), dark.data(), light.data());
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        long sum = 0, n = 0;
        for (int v = std::max(0, y - radius); v <= std::min(h - 1, y + radius); ++v)
          for (int u = std::max(0, x - radius); u <= std::min(w - 1, x + radius); ++u, ++n) sum += grey[v * w + u];
        const long d = grey[y * w + x] * n - sum;
        ASSERT_EQ(dark[y * w + x], d < -kLocalOffset * n ? 255 : 0) << "radius " << radius << " at " << x << ", " << y;
        ASSERT_EQ(light[y * w + x], d > kLocalOffset * n ? 255 : 0) << "radius " << radius << " at " << x << ", " << y;
      }
    }
  }
}

TEST(LocalThresholdSearch, FindsAMarkerTooFaintForTheEdgeThreshold) {
  struct Row {
    const char* name;
    int paper, ink;
    double darkening;
  };
  const Row rows[] = {
      // A step of 40 grey levels gives a Sobel magnitude of 160 at most.
      {"faint print in even light", 150, 110, 0.0},
      // The right side at a third of the left's light: a step of 13 there.
      {"faint print in light falling off across the picture", 150, 110, 0.67},
      {"dark picture", 60, 20, 0.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<std::uint8_t> grey = picture(row.paper, row.ink, row.darkening);
    EXPECT_FALSE(edgeChainFinds(grey));
    LocalThresholdSearch search;
    PixelPoint outer[4], inner[4];
    ASSERT_TRUE(search.find(GreyImage{grey.data(), kW, kH, 1}, outer, inner));
    // The hulls run through the centres of the outermost pixels of each
    // region: 0.5 px inside the true outline in x and y.
    EXPECT_LE(worstCorner(outer, 0), 0.75);
    EXPECT_LE(worstCorner(inner, 4), 0.75);
  }
}

TEST(LocalThresholdSearch, FindsNothingInAPictureWithoutTheMarker) {
  std::vector<std::uint8_t> grey(kW * kH, 150);
  // A plain dark rectangle: an outer quadrilateral with no hole.
  for (int r = 40; r < 110; ++r)
    for (int c = 50; c < 150; ++c) grey[r * kW + c] = 40;
  LocalThresholdSearch search;
  PixelPoint outer[4] = {}, inner[4] = {};
  EXPECT_FALSE(search.find(GreyImage{grey.data(), kW, kH, 1}, outer, inner));
  EXPECT_FALSE(search.find(GreyImage{nullptr, kW, kH, 1}, outer, inner));
  EXPECT_FALSE(search.find(GreyImage{grey.data(), 0, kH, 1}, outer, inner));
  // Pictures narrower or lower than the window, and a size change between
  // calls (the buffers are made again).
  for (const auto& size : {std::pair<int, int>{1, 1}, {3, 2}, {2, 40}, {40, 3}, {15, 15}}) {
    std::vector<std::uint8_t> small(static_cast<std::size_t>(size.first) * size.second * 3);
    for (std::size_t i = 0; i < small.size(); ++i) small[i] = static_cast<std::uint8_t>(i * 37);
    EXPECT_FALSE(search.find(GreyImage{small.data(), size.first, size.second, 3}, outer, inner))
        << size.first << " x " << size.second;
  }
}

}  // namespace
