#include "imageproc/marker_points.h"

#include <algorithm>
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

bool SquareMap::apply(double s, double t, double* x, double* y) const {
  const double w = g * s + h * t + 1.0;
  if (!(std::fabs(w) > 1e-12)) return false;
  *x = (a * s + b * t + c) / w;
  *y = (d * s + e * t + f) / w;
  return std::isfinite(*x) && std::isfinite(*y);
}

bool squareToQuad(const double x[4], const double y[4], SquareMap* m) {
  const double sx = x[0] - x[1] + x[2] - x[3];
  const double sy = y[0] - y[1] + y[2] - y[3];
  const double dx1 = x[1] - x[2], dx2 = x[3] - x[2];
  const double dy1 = y[1] - y[2], dy2 = y[3] - y[2];
  const double den = dx1 * dy2 - dx2 * dy1;
  if (!(std::fabs(den) > 1e-9)) return false;
  m->g = (sx * dy2 - dx2 * sy) / den;
  m->h = (dx1 * sy - sx * dy1) / den;
  m->a = x[1] - x[0] + m->g * x[1];
  m->b = x[3] - x[0] + m->h * x[3];
  m->c = x[0];
  m->d = y[1] - y[0] + m->g * y[1];
  m->e = y[3] - y[0] + m->h * y[3];
  m->f = y[0];
  return true;
}

namespace {

// The hole's corners (model points 4..7) in the unit square of the outer
// rectangle (points 0..3 at (0, 0), (1, 0), (1, 1), (0, 1)).
void holeInSquare(double s[4], double t[4]) {
  for (int i = 0; i < 4; ++i) {
    s[i] = (marker::kPointX[4 + i] - marker::kPointX[0]) / (marker::kPointX[1] - marker::kPointX[0]);
    t[i] = (marker::kPointY[4 + i] - marker::kPointY[0]) / (marker::kPointY[3] - marker::kPointY[0]);
  }
}

// Twice the area of a quadrilateral (shoelace).
double quadArea2(const PixelPoint q[4]) {
  int64_t sum = 0;
  for (int i = 0; i < 4; ++i) {
    const PixelPoint& a = q[i];
    const PixelPoint& b = q[(i + 1) & 3];
    sum += int64_t{a.x} * b.y - int64_t{b.x} * a.y;
  }
  return std::fabs(static_cast<double>(sum));
}

}  // namespace

namespace {

// The misfit over the outer corners taken in the given turning senses (+1
// hull order, -1 against it); *start and *from receive the outer and inner
// corners that play the marker's points 0 and 4.
double pairMisfit(const PixelPoint outer[4], const PixelPoint inner[4], int firstSense, int lastSense, int* start,
                  int* from) {
  double hs[4], ht[4];
  holeInSquare(hs, ht);
  double best = INFINITY;
  for (int sense = firstSense; sense <= lastSense; sense += 2) {
    for (int s = 0; s < 4; ++s) {
      double x[4], y[4];
      for (int i = 0; i < 4; ++i) {
        const PixelPoint& p = outer[(s + sense * i + 8) & 3];
        x[i] = p.x;
        y[i] = p.y;
      }
      SquareMap map;
      if (!squareToQuad(x, y, &map)) continue;
      double px[4], py[4];
      bool ok = true;
      for (int i = 0; i < 4 && ok; ++i) ok = map.apply(hs[i], ht[i], &px[i], &py[i]);
      if (!ok) continue;
      for (int f = 0; f < 4; ++f) {
        double worst = 0;
        for (int i = 0; i < 4; ++i) {
          const PixelPoint& q = inner[(f + sense * i + 8) & 3];
          worst = std::max(worst, std::hypot(q.x - px[i], q.y - py[i]));
        }
        if (worst < best) {
          best = worst;
          *start = s;
          *from = f;
        }
      }
    }
  }
  return best;
}

}  // namespace

double markerPairMisfit(const PixelPoint outer[4], const PixelPoint inner[4]) {
  int start = 0, from = 0;
  return pairMisfit(outer, inner, -1, 1, &start, &from);
}

bool orderMarkerPair(const PixelPoint outer[4], const PixelPoint inner[4], PixelPoint ordered[8]) {
  int start = 0, from = 0;
  if (!std::isfinite(pairMisfit(outer, inner, 1, 1, &start, &from))) return false;
  for (int i = 0; i < 4; ++i) {
    ordered[i] = outer[(start + i) & 3];
    ordered[4 + i] = inner[(from + i) & 3];
  }
  return true;
}

bool plausibleMarkerPair(const PixelPoint outer[4], const PixelPoint inner[4]) {
  return markerPairMisfit(outer, inner) <= kPairSlack + kPairShare * std::sqrt(0.5 * quadArea2(inner));
}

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

int collectQuadCandidates(const BlobExtractor& extractor, QuadCandidate* out, int capacity,
                          int32_t minSeparation) {
  int n = 0;
  for (const Blob* b : extractor.blobRange()) {
    if (!b->hull || n == capacity) continue;
    QuadCandidate& q = out[n];
    if (fitQuadrilateral(*b->hull, b->hullCount, q.v, minSeparation)) {
      placeHullCorners(*b->hull, b->hullCount, q.v);
      ++n;
    } else if (b->valid) {
      std::copy(b->vertices, b->vertices + 4, q.v);
      ++n;
    } else {
      continue;
    }
    q.blob = b->id;
    q.area = doubleTriangleArea(q.v);
  }
  return n;
}

bool smallestPlausiblePair(const QuadCandidate* outers, int outerCount, const QuadCandidate* inners,
                           int innerCount, PixelPoint outer[4], PixelPoint inner[4]) {
  int64_t best = INT64_MAX;
  int bestOuter = -1;
  int bestInner = -1;
  for (int i = 0; i < outerCount; ++i) {
    if (outers[i].area == 0 || outers[i].area >= best) continue;
    for (int j = 0; j < innerCount; ++j) {
      if ((outers == inners && inners[j].blob == outers[i].blob) || !quadInside(inners[j].v, outers[i].v) ||
          !plausibleMarkerPair(outers[i].v, inners[j].v))
        continue;
      best = outers[i].area;
      bestOuter = i;
      bestInner = j;
      break;
    }
  }
  if (bestOuter < 0) return false;
  std::copy(outers[bestOuter].v, outers[bestOuter].v + 4, outer);
  std::copy(inners[bestInner].v, inners[bestInner].v + 4, inner);
  return true;
}

namespace {

// The plausible pair with the smallest outer quadrilateral over every blob
// whose hull was built (kCandidates quadrilaterals at most, the newest blobs
// first).
bool findPlausiblePair(const BlobExtractor& extractor, PixelPoint outer[4], PixelPoint inner[4]) {
  constexpr int kCandidates = 512;
  QuadCandidate c[kCandidates];
  const int n = collectQuadCandidates(extractor, c, kCandidates);
  return smallestPlausiblePair(c, n, c, n, outer, inner);
}

}  // namespace

void orderMarkerCorners(const PixelPoint outer[4], const PixelPoint inner[4], MarkerPoints& result,
                        MarkerSearch& search) {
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

namespace {

// The kept pair into result.points: the centres' rule, then the order of the
// pair's projective frame where that exists.
void orderPair(MarkerPoints& result, MarkerSearch& search) {
  orderMarkerCorners(search.outer, search.inner, result, search);

  // At steep views the centres' rule can start the corners at the wrong one
  // (the diagonals' crossing is far from the middle there); the pair's
  // projective frame knows which corner is which.
  PixelPoint ordered[8];
  if (orderMarkerPair(search.outer, search.inner, ordered)) {
    for (int i = 0; i < 8; ++i) result.points[i] = ordered[i];
  }
}

}  // namespace

MarkerFind findMarkerPoints(const BlobExtractor& extractor, MarkerPoints& result, MarkerSearch& search) {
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

  // 2. Keep it by value: the blobs are gone after this frame. A pair whose
  // hole is not where the marker's would be is no marker; the wider search
  // then looks for a plausible one.
  if (bestOuter && plausibleMarkerPair(bestOuter->vertices, bestInner->vertices)) {
    takeMarkerPair(bestOuter->vertices, bestInner->vertices, result, search);
    return MarkerFind::kDesign;
  }
  PixelPoint mended[2][4];
  if (findPlausiblePair(extractor, mended[0], mended[1])) {
    takeMarkerPair(mended[0], mended[1], result, search);
    return MarkerFind::kMended;
  }
  if (search.havePair) orderPair(result, search);
  return MarkerFind::kNone;
}

void takeMarkerPair(const PixelPoint outer[4], const PixelPoint inner[4], MarkerPoints& result,
                    MarkerSearch& search) {
  for (int i = 0; i < 4; ++i) {
    search.outer[i] = outer[i];
    search.inner[i] = inner[i];
  }
  search.havePair = true;
  orderPair(result, search);
}
