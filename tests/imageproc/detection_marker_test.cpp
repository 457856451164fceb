// Marker identification: the pair search, corner ordering, the state kept
// between frames, and the line helpers.
#include "imageproc/marker_points.h"

#include "imageproc/filters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

// Found by argument-dependent lookup from inside GoogleTest.
inline bool operator==(const PixelPoint& a, const PixelPoint& b) { return a.x == b.x && a.y == b.y; }
inline std::ostream& operator<<(std::ostream& os, const PixelPoint& p) {
  return os << "(" << p.x << ", " << p.y << ")";
}

namespace {


using Points = std::vector<PixelPoint>;
using Quad = std::vector<PixelPoint>;  // four corners clockwise on screen (row 0 at the top)

struct Frame {
  int w, h;
  std::vector<uint8_t> px;
  Frame(int width, int height) : w(width), h(height), px(static_cast<size_t>(width) * height, 0) {}

  // The pixels of a convex quadrilateral that lie less than `t` pixels from
  // its border: an outline whose hull is the quadrilateral itself.
  Frame& outline(const Quad& q, double t = 2.0) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        double nearest = 1e9;
        bool inside = true;
        for (int e = 0; e < 4; ++e) {
          const PixelPoint a = q[e], b = q[(e + 1) % 4];
          const double cross = double(b.x - a.x) * (y - a.y) - double(x - a.x) * (b.y - a.y);
          if (cross < 0) inside = false;
          nearest = std::min(nearest, cross / std::hypot(b.x - a.x, b.y - a.y));
        }
        if (inside && nearest < t) px[static_cast<size_t>(y) * w + x] = 255;
      }
    return *this;
  }
};

Quad rect(int x0, int y0, int x1, int y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

Points pointsOf(const MarkerPoints& m) { return Points(m.points, m.points + 8); }

// One detection frame as the view runs it.
void detect(BlobExtractor& ex, const Frame& f, MarkerPoints& result, MarkerSearch& search) {
  if (!ex.initialised()) {
    ASSERT_TRUE(ex.initialise(f.w, f.h));
  }
  ex.labelImage(f.px.data());
  ex.buildHulls();
  findMarkerPoints(ex, result, search);
  ex.clearBlobs();
}

TEST(MarkerModel, PointsOfThePrintedMarker) {
  double x[8], y[8];
  setupMarkerModel(x, y);
  const double ex[8] = {-12.5, 12.5, 12.5, -12.5, -9.5, -1.5, -1.5, -9.5};
  const double ey[8] = {7.5, 7.5, -7.5, -7.5, 4.5, 4.5, -4.5, -4.5};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(x[i], ex[i]) << i;
    EXPECT_EQ(y[i], ey[i]) << i;
  }
}

struct PictureCase {
  const char* name;
  std::vector<Quad> outlines;
  Points expected;
};

TEST(FindMarkerPoints, Pictures) {
  const PictureCase cases[] = {
      {"marker, inner rectangle toward the left",
       {rect(60, 60, 259, 179), rect(84, 84, 147, 155)},
       {{60, 60}, {259, 60}, {259, 179}, {60, 179}, {84, 84}, {147, 84}, {147, 155}, {84, 155}}},
      {"mirrored left to right",
       {rect(60, 60, 259, 179), rect(172, 84, 235, 155)},
       {{259, 179}, {60, 179}, {60, 60}, {259, 60}, {235, 155}, {172, 155}, {172, 84}, {235, 84}}},
      {"two nested pairs: the smaller enclosing one wins",
       {rect(10, 10, 309, 229), rect(40, 40, 289, 189), rect(70, 70, 150, 159)},
       {{40, 40}, {289, 40}, {289, 189}, {40, 189}, {70, 70}, {150, 70}, {150, 159}, {70, 159}}},
  };
  for (const PictureCase& c : cases) {
    SCOPED_TRACE(c.name);
    Frame f(320, 240);
    for (const Quad& q : c.outlines) f.outline(q);
    BlobExtractor ex;
    MarkerPoints result;
    MarkerSearch search;
    detect(ex, f, result, search);
    EXPECT_EQ(pointsOf(result), c.expected);
  }
}

// The viewer's default chain: Sobel edges of a grey picture of the marker
// give one blob per rectangle outline, and the eight points land on the
// printed corners (the edge band straddles each border by a pixel).
TEST(FindMarkerPoints, SobelEdgesOfAPrintedMarker) {
  const int w = 320, h = 240;
  std::vector<uint8_t> picture(static_cast<size_t>(w) * h, 200), edges(picture.size(), 0);
  for (int y = 60; y <= 179; ++y)
    for (int x = 60; x <= 259; ++x)
      picture[static_cast<size_t>(y) * w + x] = (x >= 84 && x <= 147 && y >= 84 && y <= 155) ? 200 : 30;
  filterSobel(w, h, 200, picture.data(), edges.data(), 1);
  Frame f(w, h);
  f.px = edges;
  BlobExtractor ex;
  MarkerPoints result;
  MarkerSearch search;
  detect(ex, f, result, search);
  const Points printed{{60, 60}, {259, 60}, {259, 179}, {60, 179}, {84, 84}, {147, 84}, {147, 155}, {84, 155}};
  for (int i = 0; i < 8; ++i) {
    EXPECT_LE(std::abs(result.points[i].x - printed[i].x), 1) << i << " " << result.points[i];
    EXPECT_LE(std::abs(result.points[i].y - printed[i].y), 1) << i << " " << result.points[i];
  }
}

TEST(FindMarkerPoints, NothingWrittenBeforeTheFirstPair) {
  BlobExtractor ex;
  MarkerPoints result;
  MarkerSearch search;
  detect(ex, Frame(320, 240), result, search);
  detect(ex, Frame(320, 240).outline(rect(60, 60, 259, 179)), result, search);  // no quad inside
  EXPECT_EQ(result.points[0].x, -1);
  EXPECT_FALSE(search.havePair);
}

TEST(FindMarkerPoints, LostMarkerReusesTheLastPair) {
  BlobExtractor ex;
  MarkerPoints result;
  MarkerSearch search;
  detect(ex, Frame(320, 240).outline(rect(60, 60, 259, 179)).outline(rect(84, 84, 147, 155)), result, search);
  const Points found = pointsOf(result);
  for (PixelPoint& p : result.points) p = {0, 0};
  // A valid quadrilateral with nothing inside it: no pair in this frame.
  detect(ex, Frame(320, 240).outline(rect(100, 50, 200, 150)), result, search);
  EXPECT_EQ(pointsOf(result), found);
  for (PixelPoint& p : result.points) p = {0, 0};
  detect(ex, Frame(320, 240), result, search);
  EXPECT_EQ(pointsOf(result), found);
}

// The centres' rule on its own, for pairs of any shape (findMarkerPoints
// takes only pairs shaped like the marker; see below). Quadrilaterals in
// hull order, from the first corner in raster order.
TEST(OrderMarkerCorners, CentresRuleOnAnyPair) {
  struct Row {
    const char* name;
    Quad outer, inner;
    Points expected;
    PixelPoint outerCentre, innerCentre;
  };
  const Row rows[] = {
      {"perspective view, inner rectangle toward the right",
       {{52, 40}, {270, 62}, {250, 200}, {70, 180}},
       {{170, 80}, {230, 88}, {224, 150}, {168, 140}},
       {{250, 200}, {70, 180}, {52, 40}, {270, 62}, {224, 150}, {168, 140}, {170, 80}, {230, 88}},
       {160, 127},
       {198, 115}},
      // (100, 80) and (80, 100) are both 2000 squared pixels from (60, 60):
      // the one of the lower index starts the inner corners.
      {"two inner corners equally near outer point 0",
       rect(60, 60, 259, 179),
       {{100, 80}, {140, 120}, {100, 160}, {80, 100}},
       {{60, 60}, {259, 60}, {259, 179}, {60, 179}, {100, 80}, {140, 120}, {100, 160}, {80, 100}},
       {160, 119},
       {100, 107}},
      // The diagonal 0-2 is perpendicular to the displacement, so only outer
      // corner 3 lies on the inner rectangle's side. Points 0..3 start there
      // instead of keeping stale values next to freshly ordered inner points.
      {"only the last outer corner toward the inner one",
       {{170, 20}, {280, 120}, {170, 220}, {20, 120}},
       {{70, 100}, {100, 120}, {70, 140}, {40, 120}},
       {{20, 120}, {170, 20}, {280, 120}, {170, 220}, {40, 120}, {70, 100}, {100, 120}, {70, 140}},
       {170, 120},
       {70, 120}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    MarkerPoints result;
    MarkerSearch search;
    orderMarkerCorners(r.outer.data(), r.inner.data(), result, search);
    EXPECT_EQ(search.outerCentre, r.outerCentre);
    EXPECT_EQ(search.innerCentre, r.innerCentre);
    EXPECT_EQ(pointsOf(result), r.expected);
  }
}

// A quadrilateral inside another is the marker only when it sits where the
// marker's hole would: these pairs are none, so nothing is written, and with
// an earlier marker its pair is used again.
TEST(FindMarkerPoints, PairWhoseHoleIsNotTheMarkersIsNoMarker) {
  struct Row {
    const char* name;
    std::vector<Quad> outlines;
  };
  const Row rows[] = {
      {"hole too short for the marker's",
       {{{52, 40}, {270, 62}, {250, 200}, {70, 180}}, {{170, 80}, {230, 88}, {224, 150}, {168, 140}}}},
      {"a diamond for a hole", {rect(60, 60, 259, 179), {{100, 80}, {140, 120}, {100, 160}, {80, 100}}}},
      {"diamonds", {{{170, 20}, {280, 120}, {170, 220}, {20, 120}}, {{70, 100}, {100, 120}, {70, 140}, {40, 120}}}},
      {"hole in the middle", {rect(60, 60, 259, 179), rect(130, 84, 190, 155)}},
      {"hole a quarter of the marker's size", {rect(60, 60, 259, 179), rect(84, 100, 116, 136)}},
      // The white sheet round the marker outlined as the outer quadrilateral
      // and the black rectangle's edge as the hole (29.7 x 21 and 25 x 15
      // units, 8 pixels to the unit): the viewer used to report that.
      {"the sheet's edge and the black rectangle", {rect(41, 36, 278, 203), rect(60, 60, 259, 179)}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Frame f(320, 240);
    for (const Quad& q : r.outlines) f.outline(q, 3.0);
    BlobExtractor ex;
    MarkerPoints result;
    MarkerSearch search;
    detect(ex, f, result, search);
    EXPECT_EQ(result.points[0].x, -1);
    EXPECT_FALSE(search.havePair);

    detect(ex, Frame(320, 240).outline(rect(60, 60, 259, 179)).outline(rect(84, 84, 147, 155)), result, search);
    const Points marker = pointsOf(result);
    detect(ex, f, result, search);
    EXPECT_EQ(pointsOf(result), marker);
  }
}

// The plausibility check on literal quadrilaterals (hull order).
TEST(MarkerPairPlausibility, Table) {
  struct Row {
    const char* name;
    Quad outer, inner;
    bool plausible;
  };
  // A marker seen obliquely: the true corners of a view 60 degrees from
  // square on, turned 30 degrees about the sheet's normal, rounded.
  const Quad obliqueOuter{{250, 177}, {489, 239}, {421, 331}, {149, 241}};
  const Quad obliqueInner{{258, 195}, {330, 215}, {277, 259}, {199, 235}};
  const Row rows[] = {
      {"square on", rect(60, 60, 259, 179), rect(84, 84, 147, 155), true},
      {"square on, turned half round", rect(60, 60, 259, 179), rect(172, 84, 235, 155), true},
      {"square on, inner corners from another start", rect(60, 60, 259, 179),
       {{147, 84}, {147, 155}, {84, 155}, {84, 84}}, true},
      {"oblique", obliqueOuter, obliqueInner, true},
      {"oblique, corners a pixel or two off", {{249, 177}, {488, 237}, {421, 332}, {151, 243}},
       {{262, 195}, {330, 214}, {275, 260}, {199, 235}}, true},
      {"sheet's edge and black rectangle", rect(41, 36, 278, 203), rect(60, 60, 259, 179), false},
      {"hole in the middle", rect(60, 60, 259, 179), rect(130, 84, 190, 155), false},
      {"hole too small", rect(60, 60, 259, 179), rect(84, 100, 116, 136), false},
      {"oblique outer with a square-on hole", obliqueOuter, rect(220, 200, 300, 260), false},
      {"degenerate outer", {{10, 10}, {10, 10}, {10, 10}, {10, 10}}, rect(84, 84, 147, 155), false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(plausibleMarkerPair(r.outer.data(), r.inner.data()), r.plausible)
        << "misfit " << markerPairMisfit(r.outer.data(), r.inner.data()) << " px";
  }
  EXPECT_LT(markerPairMisfit(rect(60, 60, 259, 179).data(), rect(84, 84, 147, 155).data()), 1.0);
}

// At steep views the centres' rule started the corners one place off (a
// point 200 pixels from its place); the pair's frame orders them.
TEST(OrderMarkerPair, CornersInTheMarkersOrderFromAnyStart) {
  const Quad outer{{215, 213}, {359, 205}, {466, 277}, {259, 295}};
  const Quad inner{{250, 218}, {340, 213}, {364, 233}, {265, 240}};
  PixelPoint ordered[8];
  ASSERT_TRUE(orderMarkerPair(outer.data(), inner.data(), ordered));
  EXPECT_EQ(Points(ordered, ordered + 8),
            (Points{{359, 205}, {466, 277}, {259, 295}, {215, 213}, {340, 213}, {364, 233}, {265, 240}, {250, 218}}));
}

TEST(QuadInside, Table) {
  const Quad outer = rect(10, 10, 50, 40);
  struct Row {
    const char* name;
    Quad inner;
    bool inside;
  } rows[] = {
      {"strictly inside", rect(20, 20, 30, 30), true},
      {"on the edges", rect(10, 10, 50, 40), true},
      {"one corner out", {{20, 20}, {51, 20}, {30, 30}, {20, 30}}, false},
      {"outside", rect(60, 60, 70, 70), false},
  };
  for (const Row& r : rows) EXPECT_EQ(quadInside(r.inner.data(), outer.data()), r.inside) << r.name;
  EXPECT_FALSE(quadInside(outer.data(), rect(20, 20, 30, 30).data()));
}

TEST(LineThrough, Table) {
  struct Row {
    PixelPoint p, q;
    Line expected;
  } rows[] = {
      {{10, 0}, {12, 50}, {1.0f, 0.0f, -10.0f}},  // |dx| <= 2: vertical
      {{10, 0}, {8, 50}, {1.0f, 0.0f, -10.0f}},
      {{0, 0}, {10, 5}, {0.5f, -1.0f, 0.0f}},
      {{3, 7}, {6, 8}, {1.0f / 3.0f, -1.0f, static_cast<float>(7.0 - 3.0 * double(1.0f / 3.0f))}},
      {{20, 120}, {280, 120}, {0.0f, -1.0f, 120.0f}},
  };
  for (const Row& r : rows) {
    const Line l = lineThrough(r.p, r.q);
    EXPECT_EQ(l.a, r.expected.a);
    EXPECT_EQ(l.b, r.expected.b);
    EXPECT_EQ(l.c, r.expected.c);
  }
}

TEST(IntersectLines, Table) {
  struct Row {
    const char* name;
    Line l1, l2;
    bool ok;
    PixelPoint expected;
  } rows[] = {
      {"diagonals", {1, -1, 0}, {-1, -1, 10}, true, {5, 5}},
      {"x from the shifted y", {0, -1, 3.2f}, {0.25f, -1, 0}, true, {15, 3}},
      {"negative coordinates round away from zero", {1, -1, 0}, {-1, -1, -10}, true, {-5, -5}},
      {"parallel", {1, -1, 0}, {1, -1, 5}, false, {99, 99}},
      {"horizontal second line", {1, 0, -4}, {0, -1, 3}, false, {99, 99}},
      {"nearly parallel, far outside 32 bits", {1, -1, 0}, {1.0000001f, -1, 1e30f}, false, {99, 99}},
  };
  for (const Row& r : rows) {
    PixelPoint p{99, 99};
    EXPECT_EQ(intersectLines(r.l1, r.l2, &p), r.ok) << r.name;
    EXPECT_EQ(p, r.expected) << r.name;
  }
}

}  // namespace
