#include "imageproc/marker_points.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "common/marker_geometry.h"

namespace {

inline int64_t isLeft(PixelPoint s, PixelPoint e, PixelPoint r) {
  return (int64_t{e.x} - s.x) * (int64_t{r.y} - s.y) - (int64_t{r.x} - s.x) * (int64_t{e.y} - s.y);
}

// Twice the area of triangle q0 q1 q2, the measure by which pairs compete.
inline int64_t doubleTriangleArea(const PixelPoint q[4]) {
  return std::llabs((int64_t{q[1].x} - q[0].x) * (int64_t{q[2].y} - q[0].y) -
                    (int64_t{q[1].y} - q[0].y) * (int64_t{q[2].x} - q[0].x));
}

// Rounds half away from zero into 32 bits; false when out of range or NaN.
inline bool toPixel(double v, int32_t* out) {
  if (!(std::fabs(v) < 2147483647.0)) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

}  // namespace

void setupMarkerModel(double x[8], double y[8]) {
  static_assert(marker::kPointCount == 8, "the identification orders eight points");
  for (int i = 0; i < marker::kPointCount; ++i) {
    x[i] = marker::kPointX[i];
    y[i] = marker::kPointY[i];
  }
}

bool quadInside(const PixelPoint inner[4], const PixelPoint outer[4]) {
  for (int e = 0; e < 4; ++e) {
    const PixelPoint s = outer[e];
    const PixelPoint t = outer[(e + 1) & 3];
    for (int v = 0; v < 4; ++v)
      if (isLeft(s, t, inner[v]) < 0) return false;
  }
  return true;
}

Line lineThrough(PixelPoint p, PixelPoint q) {
  const int64_t dx = int64_t{q.x} - p.x;
  if (dx >= -2 && dx <= 2) return {1.0f, 0.0f, static_cast<float>(-static_cast<double>(p.x))};
  const float a = static_cast<float>(static_cast<double>(int64_t{q.y} - p.y) / static_cast<double>(dx));
  const float c = static_cast<float>(static_cast<double>(p.y) - static_cast<double>(p.x) * a);
  return {a, -1.0f, c};
}

// Solves the two line equations by Cramer's rule for y; x comes from the second
// line at the y already shifted by half a pixel for rounding.
bool intersectLines(const Line& l1, const Line& l2, PixelPoint* point) {
  const float den = static_cast<float>(static_cast<double>(l1.a) * l2.b - static_cast<double>(l1.b) * l2.a);
  if (den == 0.0f || l2.a == 0.0f) return false;
  const double y = (static_cast<double>(l1.c) * l2.a - static_cast<double>(l2.c) * l1.a) / den;
  const double yShifted = y > 0 ? y + 0.5 : y - 0.5;
  const double x = (-(yShifted * l2.b) - l2.c) / l2.a;
  const double xShifted = x > 0 ? x + 0.5 : x - 0.5;
  PixelPoint p;
  if (!toPixel(yShifted, &p.y) || !toPixel(xShifted, &p.x)) return false;
  *point = p;
  return true;
}

void findMarkerPoints(const BlobExtractor& extractor, MarkerPoints& result, MarkerSearch& search) {
  // 1. The smallest (nonzero) enclosing quadrilateral that contains another.
  // Both loops run over the valid blobs in list order; they are gathered into
  // a local table first, as a frame of edge noise has thousands of blobs and
  // only a few quadrilaterals (more than the table holds: walk the list).
  constexpr int kTable = 256;
  const Blob* quads[kTable];
  int quadCount = 0;
  bool overflow = false;
  for (const Blob* b : extractor.blobRange()) {
    if (!b->valid) continue;
    if (quadCount == kTable) {
      overflow = true;
      break;
    }
    quads[quadCount++] = b;
  }
  int64_t best = INT32_MAX;
  const Blob* bestOuter = nullptr;
  const Blob* bestInner = nullptr;
  auto consider = [&](const Blob* a, const Blob* b) {
    if (b == a || !quadInside(b->vertices, a->vertices)) return;
    const int64_t area = doubleTriangleArea(a->vertices);
    if (area < best && area != 0) {
      best = area;
      bestOuter = a;
      bestInner = b;
    }
  };
  if (!overflow) {
    for (int i = 0; i < quadCount; ++i)
      for (int j = 0; j < quadCount; ++j) consider(quads[i], quads[j]);
  } else {
    for (const Blob* a : extractor.blobRange())
      if (a->valid)
        for (const Blob* b : extractor.blobRange())
          if (b->valid) consider(a, b);
  }

  // 2. Keep it by value: the blobs are gone after this frame.
  if (bestOuter) {
    for (int i = 0; i < 4; ++i) {
      search.outer[i] = bestOuter->vertices[i];
      search.inner[i] = bestInner->vertices[i];
    }
    search.havePair = true;
  }
  if (!search.havePair) return;
  const PixelPoint* outer = search.outer;
  const PixelPoint* inner = search.inner;

  // 3. Centres where the diagonals cross; a failed intersection keeps the old one.
  PixelPoint centre;
  if (intersectLines(lineThrough(outer[3], outer[1]), lineThrough(outer[0], outer[2]), &centre))
    search.outerCentre = centre;
  if (intersectLines(lineThrough(inner[3], inner[1]), lineThrough(inner[0], inner[2]), &centre))
    search.innerCentre = centre;

  // 4-5. Outer corners start on the side toward which the inner rectangle is
  // displaced: at the second of the two corners there in hull order, or at the
  // only one. Corner 3 alone is such a side too (the displacement then being
  // perpendicular to diagonal 0-2); passing it over would leave stale outer
  // points next to freshly ordered inner ones.
  const PixelPoint oc = search.outerCentre;
  const int64_t dX = int64_t{search.innerCentre.x} - oc.x;
  const int64_t dY = int64_t{search.innerCentre.y} - oc.y;
  auto towardInner = [&](PixelPoint v) { return (int64_t{v.x} - oc.x) * dX + (int64_t{v.y} - oc.y) * dY > 0; };
  int first = -1;
  for (int i = 0; i < 4 && first < 0; ++i)
    if (towardInner(outer[i])) first = i;
  if (first >= 0) {
    const int start = towardInner(outer[(first + 1) & 3]) ? (first + 1) & 3 : first;
    for (int i = 0; i < 4; ++i) result.points[i] = outer[(start + i) & 3];
  }

  // 6. Inner corners start at the one nearest outer point 0 (lowest index on ties).
  const PixelPoint p0 = result.points[0];
  int k = 0;
  int64_t nearest = INT64_MAX;
  for (int i = 0; i < 4; ++i) {
    const int64_t ex = int64_t{inner[i].x} - p0.x;
    const int64_t ey = int64_t{inner[i].y} - p0.y;
    const int64_t d2 = ex * ex + ey * ey;
    if (d2 < nearest) {
      nearest = d2;
      k = i;
    }
  }
  for (int i = 0; i < 4; ++i) result.points[4 + i] = inner[(k + i) & 3];
}
