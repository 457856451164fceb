// Blob extraction: labelling, the fill's validity counter, point recording,
// monotone-chain hulls and the four-vertex reduction.
#include "imageproc/blob_extractor.h"
#include "imageproc/marker_points.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

// Found by argument-dependent lookup from inside GoogleTest.
inline bool operator==(const PixelPoint& a, const PixelPoint& b) { return a.x == b.x && a.y == b.y; }
inline std::ostream& operator<<(std::ostream& os, const PixelPoint& p) {
  return os << "(" << p.x << ", " << p.y << ")";
}

namespace {

struct Image {
  int w, h;
  std::vector<uint8_t> px;
  Image(int width, int height) : w(width), h(height), px(static_cast<size_t>(width) * height, 0) {}
  void set(int x, int y) { px[static_cast<size_t>(y) * w + x] = 255; }
  void fill(int x0, int y0, int fw, int fh) {
    for (int y = y0; y < y0 + fh; ++y)
      for (int x = x0; x < x0 + fw; ++x) set(x, y);
  }
  // Axis-aligned outline, `t` pixels wide, outer corners (x0, y0) and (x1, y1).
  void outline(int x0, int y0, int x1, int y1, int t) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x)
        if (x < x0 + t || x > x1 - t || y < y0 + t || y > y1 - t) set(x, y);
  }
};

std::vector<const Blob*> blobList(const BlobExtractor& ex) {
  std::vector<const Blob*> out;
  for (const Blob* b : ex.blobRange()) out.push_back(b);
  return out;
}

std::vector<PixelPoint> pointsOf(const PointerArray& a, int n) {
  std::vector<PixelPoint> out;
  for (int i = 0; i < n; ++i) out.push_back(*a[i]);
  return out;
}


using Points = std::vector<PixelPoint>;

// ------------------------------------------------- the fill as defined, for reference

// The traversal literally: one activation per pixel, counters local
// to activations, the valid test at every already-labelled neighbour.
struct RefBlob {
  int id;
  int pixelCount;
  bool valid;
};
struct RefLabelling {
  std::vector<int32_t> labels;
  std::vector<RefBlob> blobs;  // creation order
};

void recursiveFill(const Image& im, RefLabelling& r, int x, int y, int id, int counter) {
  RefBlob& b = r.blobs.back();
  for (int yy = y - 1; yy <= y + 1; ++yy)
    for (int xx = x - 1; xx <= x + 1; ++xx) {
      if (xx < 0 || yy < 0 || xx >= im.w || yy >= im.h || !im.px[static_cast<size_t>(yy) * im.w + xx]) continue;
      int32_t& l = r.labels[static_cast<size_t>(yy) * im.w + xx];
      if (l == 0) {
        l = id;
        ++b.pixelCount;
        ++counter;
        recursiveFill(im, r, xx, yy, id, counter);
      } else if (l == id && counter > 100) {
        b.valid = true;
      }
    }
}

void stackFill(const Image& im, RefLabelling& r, int x, int y, int id) {
  struct Act {
    int x, y, counter, pos;
  };
  RefBlob& b = r.blobs.back();
  std::vector<Act> st{{x, y, 1, 0}};
  while (!st.empty()) {
    Act& a = st.back();
    if (a.pos == 9) {
      st.pop_back();
      continue;
    }
    const int p = a.pos++;
    const int xx = a.x + p % 3 - 1, yy = a.y + p / 3 - 1;
    if (xx < 0 || yy < 0 || xx >= im.w || yy >= im.h || !im.px[static_cast<size_t>(yy) * im.w + xx]) continue;
    int32_t& l = r.labels[static_cast<size_t>(yy) * im.w + xx];
    if (l == 0) {
      l = id;
      ++b.pixelCount;
      const int c = ++a.counter;
      st.push_back({xx, yy, c, 0});
    } else if (l == id && a.counter > 100) {
      b.valid = true;
    }
  }
}

RefLabelling referenceLabel(const Image& im, bool recursive) {
  RefLabelling r;
  r.labels.assign(im.px.size(), 0);
  int next = 1;
  for (int y = 0; y < im.h; ++y)
    for (int x = 0; x < im.w; ++x) {
      const size_t i = static_cast<size_t>(y) * im.w + x;
      if (!im.px[i] || r.labels[i]) continue;
      r.blobs.push_back({next, 1, false});
      r.labels[i] = next;
      if (recursive)
        recursiveFill(im, r, x, y, next, 1);
      else
        stackFill(im, r, x, y, next);
      ++next;
    }
  return r;
}

// Compares labels, blobs (list = reverse creation order), fill validity and
// recorded points with the reference.
void expectSameAsReference(const Image& im, const RefLabelling& ref, const std::string& what) {
  BlobExtractor ex;
  ASSERT_TRUE(ex.initialise(im.w, im.h));
  ex.labelImage(im.px.data());
  const std::vector<int32_t> labels(ex.labelMap(), ex.labelMap() + im.px.size());
  EXPECT_EQ(labels, ref.labels) << what;
  const auto blobs = blobList(ex);
  ASSERT_EQ(blobs.size(), ref.blobs.size()) << what;
  for (size_t k = 0; k < blobs.size(); ++k) {
    const RefBlob& rb = ref.blobs[ref.blobs.size() - 1 - k];
    const Blob* b = blobs[k];
    EXPECT_EQ(b->id, rb.id) << what;
    EXPECT_EQ(b->pixelCount, rb.pixelCount) << what << " blob " << rb.id;
    EXPECT_EQ(b->valid, rb.valid) << what << " blob " << rb.id;
    Points expected;
    if (rb.pixelCount > 50)
      for (int y = 0; y < im.h; ++y)
        for (int x = 0; x < im.w; ++x)
          if (ref.labels[static_cast<size_t>(y) * im.w + x] == rb.id) expected.push_back({x, y});
    EXPECT_EQ(pointsOf(b->points, b->points.count), expected) << what << " blob " << rb.id;
  }
  // The rest of the frame's work on the same arbitrary blobs, for the
  // sanitizers: hulls of any shape, then the pair search over them.
  ex.buildHulls();
  for (const Blob* b : blobs)
    if (b->hull) {
      EXPECT_GE(b->hull->capacity, b->hullCount) << what;
    }
  MarkerPoints result;
  MarkerSearch search;
  findMarkerPoints(ex, result, search);
  ex.clearBlobs();
}

Image randomImage(int w, int h, double density, unsigned seed) {
  Image im(w, h);
  std::mt19937 rng(seed);
  std::bernoulli_distribution on(density);
  for (auto& p : im.px) p = on(rng) ? static_cast<uint8_t>(1 + rng() % 255) : 0;
  return im;
}

// Random strokes of random width: long thin blobs like edge images.
Image strokeImage(int w, int h, int strokes, unsigned seed) {
  Image im(w, h);
  std::mt19937 rng(seed);
  for (int s = 0; s < strokes; ++s) {
    double x = rng() % w, y = rng() % h;
    const double angle = (rng() % 360) * 3.14159265358979323846 / 180.0;
    const int len = 10 + static_cast<int>(rng() % 200), width = 1 + static_cast<int>(rng() % 3);
    for (int i = 0; i < len; ++i, x += std::cos(angle), y += std::sin(angle))
      for (int k = 0; k < width; ++k) {
        const int xi = static_cast<int>(x) + k, yi = static_cast<int>(y);
        if (xi >= 0 && yi >= 0 && xi < w && yi < h) im.set(xi, yi);
      }
  }
  return im;
}

// A horizontal bar with 1-pixel teeth every second column hanging below it:
// large, but the fill's counters stay small along every path of the
// traversal, so whether it becomes valid depends on the exact order.
Image comb(int bar, int tooth) {
  Image im(bar + 2, tooth + 3);
  im.fill(1, 1, bar, 1);
  for (int x = 1; x < bar + 1; x += 2) im.fill(x, 2, 1, tooth);
  return im;
}

// ------------------------------------------------------------------- tests

TEST(PointerArray, GrowsByTruncatedFactorPlusOne) {
  PixelPoint p{1, 2};
  struct Row {
    int start, appends, capacity;
  } rows[] = {{4, 5, 9}, {1000, 1001, 2001}, {0, 1, 1}, {4, 10, 19}};
  for (const Row& r : rows) {
    PointerArray a(r.start);
    EXPECT_EQ(a.items, nullptr);  // no storage until used
    for (int i = 0; i < r.appends; ++i) ASSERT_TRUE(a.append(&p));
    EXPECT_EQ(a.capacity, r.capacity) << r.start;
    EXPECT_EQ(a.count, r.appends);
    EXPECT_EQ(a[r.appends - 1], &p);
  }
}

struct ShapeCase {
  const char* name;
  int w, h;
  std::function<void(Image&)> draw;
  int pixels;
  bool validAfterFill;
  bool validAfterHulls;
  Points hull;      // empty: not checked
  Points vertices;  // empty: not checked
};

TEST(BlobExtractor, SingleShapes) {
  const ShapeCase cases[] = {
      {"filled 20x20 square", 64, 48, [](Image& im) { im.fill(10, 10, 20, 20); }, 400, true, true,
       {{10, 10}, {29, 10}, {29, 29}, {10, 29}, {10, 10}}, {{10, 10}, {29, 10}, {29, 29}, {10, 29}}},
      {"30x30 outline 2 wide", 64, 48, [](Image& im) { im.outline(5, 5, 34, 34, 2); }, 224, true, true, {},
       {{5, 5}, {34, 5}, {34, 34}, {5, 34}}},
      {"10x6 rectangle", 32, 32, [](Image& im) { im.fill(3, 4, 10, 6); }, 60, false, false, {}, {}},
      {"10x10 square", 32, 32, [](Image& im) { im.fill(3, 4, 10, 10); }, 100, false, false, {}, {}},
      {"11x11 square, corners 10 apart", 32, 32, [](Image& im) { im.fill(3, 4, 11, 11); }, 121, true, false, {}, {}},
      {"12x12 square", 32, 32, [](Image& im) { im.fill(3, 4, 12, 12); }, 144, true, true, {},
       {{3, 4}, {14, 4}, {14, 15}, {3, 15}}},
      {"vertical line of 150", 16, 160, [](Image& im) { im.fill(5, 0, 1, 150); }, 150, true, false,
       {{5, 0}, {5, 149}, {5, 0}}, {}},
      {"horizontal line of 150", 160, 8, [](Image& im) { im.fill(2, 3, 150, 1); }, 150, true, false,
       {{2, 3}, {151, 3}, {2, 3}}, {}},
      // Touching all four borders: the fill and the flood must stay inside.
      {"whole 40x30 frame", 40, 30, [](Image& im) { im.fill(0, 0, 40, 30); }, 1200, true, true,
       {{0, 0}, {39, 0}, {39, 29}, {0, 29}, {0, 0}}, {{0, 0}, {39, 0}, {39, 29}, {0, 29}}},
      {"one-column image", 1, 200, [](Image& im) { im.fill(0, 0, 1, 200); }, 200, true, false,
       {{0, 0}, {0, 199}, {0, 0}}, {}},
      {"one-row image", 200, 1, [](Image& im) { im.fill(0, 0, 200, 1); }, 200, true, false,
       {{0, 0}, {199, 0}, {0, 0}}, {}},
      {"outline on the border", 40, 30, [](Image& im) { im.outline(0, 0, 39, 29, 1); }, 136, true, true, {},
       {{0, 0}, {39, 0}, {39, 29}, {0, 29}}},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Image im(c.w, c.h);
    c.draw(im);
    BlobExtractor ex;
    ASSERT_TRUE(ex.initialise(im.w, im.h));
    ex.labelImage(im.px.data());
    const auto blobs = blobList(ex);
    ASSERT_EQ(blobs.size(), 1u);
    const Blob* b = blobs[0];
    EXPECT_EQ(b->id, 1);
    EXPECT_EQ(b->pixelCount, c.pixels);
    EXPECT_EQ(b->valid, c.validAfterFill);
    EXPECT_EQ(b->points.count, c.pixels > 50 ? c.pixels : 0);
    for (size_t i = 0; i < im.px.size(); ++i) ASSERT_EQ(ex.labelMap()[i], im.px[i] ? 1 : 0) << i;
    ex.buildHulls();
    EXPECT_EQ(b->valid, c.validAfterHulls);
    EXPECT_EQ(b->hull != nullptr, c.validAfterFill);
    if (!c.hull.empty()) {
      EXPECT_EQ(pointsOf(*b->hull, b->hullCount), c.hull);
    }
    if (!c.vertices.empty()) {
      EXPECT_EQ(Points(b->vertices, b->vertices + 4), c.vertices);
    }
  }
}

TEST(BlobExtractor, AllZeroImageGivesNoBlobs) {
  Image im(33, 17);
  BlobExtractor ex;
  ASSERT_TRUE(ex.initialise(im.w, im.h));
  ex.labelImage(im.px.data());
  EXPECT_TRUE(ex.blobs().empty());
  for (size_t i = 0; i < im.px.size(); ++i) ASSERT_EQ(ex.labelMap()[i], 0);
  ex.buildHulls();
  ex.clearBlobs();
}

TEST(BlobExtractor, LaterBlobComesFirstAndIdsFollowRasterOrder) {
  Image im(40, 30);
  im.fill(20, 2, 3, 3);   // first pixel (20, 2): id 1
  im.fill(2, 10, 12, 12);  // first pixel (2, 10): id 2
  im.set(39, 29);          // id 3, a lone pixel in the corner
  BlobExtractor ex;
  ASSERT_TRUE(ex.initialise(im.w, im.h));
  ex.labelImage(im.px.data());
  const auto blobs = blobList(ex);
  ASSERT_EQ(blobs.size(), 3u);
  EXPECT_EQ(blobs[0]->id, 3);
  EXPECT_EQ(blobs[1]->id, 2);
  EXPECT_EQ(blobs[2]->id, 1);
  EXPECT_EQ(blobs[0]->pixelCount, 1);
  EXPECT_EQ(ex.labelMap()[10 * 40 + 2], 2);
  EXPECT_EQ(ex.nextBlobId(), 4);
}

// The traversal order decides the counters: a large blob along which every
// path stays short never becomes valid, and the shortcut taken once a blob is
// known valid must not change any of that.
TEST(BlobExtractor, FillMatchesTheRecursiveDefinition) {
  std::vector<std::pair<std::string, Image>> images;
  images.emplace_back("comb 40x50", comb(40, 50));
  images.emplace_back("comb 80x20", comb(80, 20));
  for (unsigned seed = 1; seed <= 6; ++seed) {
    images.emplace_back("random 48x40 d0.45 #" + std::to_string(seed), randomImage(48, 40, 0.45, seed));
    images.emplace_back("random 48x40 d0.6 #" + std::to_string(seed), randomImage(48, 40, 0.6, seed));
    images.emplace_back("strokes 48x40 #" + std::to_string(seed), strokeImage(48, 40, 8, seed));
  }
  for (const auto& [name, im] : images) {
    const RefLabelling rec = referenceLabel(im, true);
    const RefLabelling st = referenceLabel(im, false);
    ASSERT_EQ(rec.labels, st.labels) << name;
    for (size_t i = 0; i < rec.blobs.size(); ++i) ASSERT_EQ(rec.blobs[i].valid, st.blobs[i].valid) << name;
    expectSameAsReference(im, st, name);
  }
  // The comb really is the case that needs the exact order.
  const RefLabelling c = referenceLabel(comb(40, 50), false);
  ASSERT_EQ(c.blobs.size(), 1u);
  EXPECT_GT(c.blobs[0].pixelCount, 1000);
  EXPECT_FALSE(c.blobs[0].valid);
}

TEST(BlobExtractor, FillMatchesExplicitStackOnFrameSizedImages) {
  for (unsigned seed = 11; seed <= 14; ++seed) {
    const Image strokes = strokeImage(320, 240, 120, seed);
    expectSameAsReference(strokes, referenceLabel(strokes, false), "strokes #" + std::to_string(seed));
    const Image dense = randomImage(320, 240, 0.55, seed);
    expectSameAsReference(dense, referenceLabel(dense, false), "dense #" + std::to_string(seed));
  }
}

TEST(BlobExtractor, WholeFrameBlobNeedsNoDeepStackAndGrowsThePool) {
  Image im(640, 480);
  std::fill(im.px.begin(), im.px.end(), 1);
  BlobExtractor ex;
  ASSERT_TRUE(ex.initialise(im.w, im.h));
  EXPECT_EQ(ex.poolSize(), 640 * 480 / 3);
  ex.labelImage(im.px.data());
  const auto blobs = blobList(ex);
  ASSERT_EQ(blobs.size(), 1u);
  EXPECT_EQ(blobs[0]->pixelCount, 640 * 480);
  EXPECT_TRUE(blobs[0]->valid);
  EXPECT_EQ(blobs[0]->points.count, 640 * 480);
  EXPECT_EQ(ex.poolIndex(), 640 * 480);
  EXPECT_EQ(ex.poolSize(), 640 * 480);
  EXPECT_EQ(*blobs[0]->points[640 * 480 - 1], (PixelPoint{639, 479}));
  ex.buildHulls();
  EXPECT_TRUE(blobs[0]->valid);
  EXPECT_EQ(Points(blobs[0]->vertices, blobs[0]->vertices + 4), (Points{{0, 0}, {639, 0}, {639, 479}, {0, 479}}));
  ex.clearBlobs();
  EXPECT_EQ(ex.poolIndex(), 0);
}

TEST(BlobExtractor, ClearBlobsReusesPoolRecordsAndRestartsIds) {
  Image a(30, 20), b(30, 20);
  a.fill(1, 1, 12, 12);
  b.fill(3, 2, 9, 9);
  b.fill(15, 5, 10, 10);
  BlobExtractor ex;
  ASSERT_TRUE(ex.initialise(30, 20));
  ex.labelImage(a.px.data());
  const PixelPoint* first = blobList(ex)[0]->points[0];
  ex.buildHulls();
  ex.clearBlobs();
  EXPECT_TRUE(ex.blobs().empty());
  EXPECT_EQ(ex.nextBlobId(), 1);

  ex.labelImage(b.px.data());
  const auto blobs = blobList(ex);
  ASSERT_EQ(blobs.size(), 2u);
  EXPECT_EQ(blobs[1]->id, 1);
  EXPECT_EQ(blobs[1]->points[0], first);  // the same record, now (3, 2)
  EXPECT_EQ(*first, (PixelPoint{3, 2}));
  EXPECT_EQ(ex.poolIndex(), 181);
  EXPECT_EQ(ex.poolSize(), 200);
}

// Blob records and point records come back from earlier frames; a frame must
// not see anything of them.
TEST(BlobExtractor, FrameAfterClearEqualsFreshExtractor) {
  Image first = strokeImage(160, 120, 40, 31);
  first.fill(0, 0, 40, 40);  // its record's points grow beyond the initial 1000
  Image second(160, 120);
  second.fill(0, 0, 160, 2);
  second.fill(0, 0, 2, 120);
  second.fill(60, 40, 3, 3);  // 9 pixels: no points, never valid
  second.outline(80, 50, 130, 100, 2);
  BlobExtractor reused, fresh;
  ASSERT_TRUE(reused.initialise(160, 120));
  ASSERT_TRUE(fresh.initialise(160, 120));
  for (int round = 0; round < 2; ++round) {
    reused.labelImage(first.px.data());
    reused.buildHulls();
    reused.clearBlobs();
    reused.labelImage(second.px.data());
    reused.buildHulls();
  }
  fresh.labelImage(second.px.data());
  fresh.buildHulls();
  const auto a = blobList(reused), b = blobList(fresh);
  ASSERT_EQ(a.size(), b.size());
  for (size_t k = 0; k < a.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(a[k]->id, b[k]->id);
    EXPECT_EQ(a[k]->valid, b[k]->valid);
    EXPECT_EQ(a[k]->pixelCount, b[k]->pixelCount);
    EXPECT_EQ(a[k]->points.capacity, b[k]->points.capacity);
    EXPECT_EQ(pointsOf(a[k]->points, a[k]->points.count), pointsOf(b[k]->points, b[k]->points.count));
    ASSERT_EQ(a[k]->hull != nullptr, b[k]->hull != nullptr);
    if (a[k]->hull) {
      EXPECT_EQ(pointsOf(*a[k]->hull, a[k]->hullCount), pointsOf(*b[k]->hull, b[k]->hullCount));
    }
    EXPECT_EQ(Points(a[k]->vertices, a[k]->vertices + 4), Points(b[k]->vertices, b[k]->vertices + 4));
  }
  EXPECT_EQ(blobList(reused).size(), 3u);
  // Not a label of the first picture is left in the map.
  const std::vector<int32_t> reusedLabels(reused.labelMap(), reused.labelMap() + second.px.size());
  EXPECT_EQ(reusedLabels, std::vector<int32_t>(fresh.labelMap(), fresh.labelMap() + second.px.size()));
}

TEST(BlobExtractor, RefusesBadSizesAndIgnoresCallsBeforeInitialise) {
  BlobExtractor ex;
  uint8_t px[4] = {1, 1, 1, 1};
  ex.labelImage(px);  // not initialised: nothing to label into
  ex.buildHulls();
  EXPECT_TRUE(ex.blobs().empty());
  EXPECT_FALSE(ex.initialise(0, 10));
  EXPECT_FALSE(ex.initialise(10, -1));
  EXPECT_FALSE(ex.initialise(65536, 65536));
  EXPECT_FALSE(ex.initialised());
  EXPECT_EQ(ex.labelMap(), nullptr);
  ASSERT_TRUE(ex.initialise(2, 2));
  ex.labelImage(nullptr);
  EXPECT_TRUE(ex.blobs().empty());
  ex.labelImage(px);
  EXPECT_EQ(blobList(ex).size(), 1u);
}

// ----------------------------------------------------------------- chainHull

struct HullCase {
  const char* name;
  Points in;  // raster order
  Points hull;
};

TEST(ChainHull, Table) {
  const HullCase cases[] = {
      {"single point", {{4, 4}}, {{4, 4}, {4, 4}}},
      {"vertical pair", {{4, 4}, {4, 9}}, {{4, 4}, {4, 9}, {4, 4}}},
      {"horizontal run", {{1, 2}, {2, 2}, {3, 2}, {4, 2}}, {{1, 2}, {4, 2}, {1, 2}}},
      {"2x2 square", {{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}},
      {"triangle with interior and edge points",
       {{5, 0}, {4, 1}, {5, 1}, {6, 1}, {3, 2}, {4, 2}, {5, 2}, {6, 2}, {7, 2}},
       {{5, 0}, {7, 2}, {3, 2}, {5, 0}}},
      // A vertical run at the top: P[0] is repeated at the end explicitly.
      {"vertical spike above a bar",
       {{5, 0}, {5, 1}, {5, 2}, {2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}, {7, 3}, {8, 3}},
       {{5, 0}, {8, 3}, {2, 3}, {5, 2}, {5, 0}}},
      // A vertical run at the bottom: P[n-1] is pushed after the lower chain.
      {"bar above a vertical tail",
       {{2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {4, 1}, {4, 2}, {4, 3}},
       {{2, 0}, {6, 0}, {4, 1}, {4, 3}, {2, 0}}},
  };
  for (const HullCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PixelPoint> storage = c.in;
    PointerArray P(static_cast<int32_t>(storage.size()));
    for (auto& p : storage) P.append(&p);
    PointerArray H(P.count + 1);
    const int32_t m = chainHull(P, P.count, H);
    EXPECT_EQ(m, H.count);
    EXPECT_EQ(pointsOf(H, m), c.hull);
  }
}

TEST(ChainHull, GrowsAnUndersizedHullAndClampsN) {
  std::vector<PixelPoint> storage{{0, 0}, {9, 0}, {0, 9}, {9, 9}};
  PointerArray P(4);
  for (auto& p : storage) P.append(&p);
  PointerArray H(1);  // too small for the closed square
  EXPECT_EQ(chainHull(P, 1000, H), 5);
  EXPECT_GE(H.capacity, 5);
  EXPECT_EQ(pointsOf(H, 5), (Points{{0, 0}, {9, 0}, {9, 9}, {0, 9}, {0, 0}}));
  PointerArray empty;
  EXPECT_EQ(chainHull(empty, 5, H), 0);
  EXPECT_EQ(H.count, 0);
}

// Every blob point lies inside or on every hull edge when neither end of the
// raster order is a vertical run (those runs are handled by the end tests on
// x, which the table above pins down).
TEST(ChainHull, ContainsEveryPointOfRandomBlobs) {
  for (unsigned seed = 21; seed <= 26; ++seed) {
    const Image im = seed % 2 ? strokeImage(160, 120, 30, seed) : randomImage(160, 120, 0.5, seed);
    BlobExtractor ex;
    ASSERT_TRUE(ex.initialise(im.w, im.h));
    ex.labelImage(im.px.data());
    for (const Blob* b : ex.blobRange()) {
      const int32_t n = b->points.count;
      if (n < 2 || b->points[1]->x == b->points[0]->x || b->points[n - 2]->x == b->points[n - 1]->x) continue;
      PointerArray H(b->points.count + 1);
      const int32_t m = chainHull(b->points, b->points.count, H);
      ASSERT_GE(m, 2);
      ASSERT_LE(m, b->points.count + 1);
      ASSERT_EQ(*H[0], *H[m - 1]);
      for (int32_t e = 0; e + 1 < m; ++e) {
        const PixelPoint a = *H[e], c = *H[e + 1];
        for (int32_t i = 0; i < b->points.count; ++i) {
          const PixelPoint p = *b->points[i];
          const long cross = long(c.x - a.x) * (p.y - a.y) - long(p.x - a.x) * (c.y - a.y);
          ASSERT_GE(cross, 0) << "seed " << seed << " blob " << b->id << " edge " << e << " point " << p;
        }
      }
    }
  }
}

// buildHulls() chains only the first and last pixel of each row; its hulls
// must be those of chainHull over all the blob's points, the blobs on which
// the chain's end tests see a column at either end included.
TEST(BuildHulls, EqualChainHullOverAllPoints) {
  long blobs = 0;
  for (unsigned seed = 31; seed <= 42; ++seed) {
    const Image im = seed % 2 ? strokeImage(200, 150, 12 + seed, seed) : randomImage(200, 150, 0.3 + 0.03 * (seed % 8), seed);
    BlobExtractor ex;
    ASSERT_TRUE(ex.initialise(im.w, im.h));
    ex.labelImage(im.px.data());
    std::vector<std::pair<const Blob*, Points>> expected;
    for (const Blob* b : ex.blobRange()) {
      if (!b->valid) continue;
      PointerArray H(b->pixelCount + 1);
      const int32_t m = chainHull(b->points, b->points.count, H);
      expected.emplace_back(b, pointsOf(H, m));
    }
    ex.buildHulls();
    for (const auto& [b, hull] : expected) {
      ASSERT_TRUE(b->hull);
      EXPECT_EQ(pointsOf(*b->hull, b->hullCount), hull) << "seed " << seed << " blob " << b->id;
      ++blobs;
    }
  }
  EXPECT_GT(blobs, 20);
}

// ------------------------------------------------------- corners and vertices

TEST(CornerCosine, Table) {
  struct Row {
    PixelPoint prev, cur, next;
    double expected;
  } rows[] = {
      {{0, 5}, {0, 0}, {5, 0}, 0.0},
      {{-3, 0}, {0, 0}, {7, 0}, -1.0},
      {{4, 0}, {0, 0}, {8, 0}, 1.0},
      {{3, 4}, {0, 0}, {3, -4}, -7.0 / 25.0},
  };
  for (const Row& r : rows) EXPECT_NEAR(cornerCosine(r.prev, r.cur, r.next), r.expected, 1e-7);
  EXPECT_TRUE(std::isnan(cornerCosine({1, 1}, {1, 1}, {5, 0})));
  EXPECT_TRUE(std::isnan(cornerCosine({5, 0}, {1, 1}, {1, 1})));
}

TEST(FindVertices, DegenerateHullsFailWithoutReadingOutside) {
  PixelPoint v[4] = {{7, 7}, {7, 7}, {7, 7}, {7, 7}};
  PointerArray empty;
  EXPECT_FALSE(findVertices(empty, 0, v));
  EXPECT_EQ(v[0].x, -1);

  PixelPoint p{3, 3};
  PointerArray one(1);
  one.append(&p);
  v[0] = {7, 7};
  EXPECT_FALSE(findVertices(one, 1, v));  // one entry has no "previous" point
  EXPECT_EQ(v[0].x, -1);
  EXPECT_FALSE(findVertices(one, 50, v));  // m beyond the array is clamped

  PointerArray closedPoint(2);  // the hull of a single pixel: all lengths zero
  closedPoint.append(&p);
  closedPoint.append(&p);
  EXPECT_FALSE(findVertices(closedPoint, 2, v));
}

TEST(FindVertices, EachVertexIsComparedWithThePreviousOneOnly) {
  // Corners more than 10 apart in turn, though the third lies within 10 of
  // the first and the fourth within 10 of the second: still four vertices.
  std::vector<PixelPoint> storage{{0, 0}, {20, 0}, {2, 3}, {20, 6}, {0, 0}};
  PointerArray H(5);
  for (auto& p : storage) H.append(&p);
  PixelPoint v[4];
  ASSERT_TRUE(findVertices(H, 5, v));
  EXPECT_EQ(Points(v, v + 4), (Points{{0, 0}, {20, 0}, {2, 3}, {20, 6}}));
}

// A closed hull from literal points (the first repeated at the end).
struct Hull {
  std::vector<PixelPoint> storage;
  PointerArray H;
  explicit Hull(std::vector<PixelPoint> points) : storage(std::move(points)), H(static_cast<int32_t>(storage.size()) + 1) {
    for (auto& p : storage) H.append(&p);
    H.append(&storage[0]);
  }
};

// The hull of the outer outline of a marker seen 60 degrees from square on,
// turned 30 degrees about the sheet's normal: its blunt corner at (250, 177)
// turns by less than the vertex rule's angle at each hull point there, so
// the rule finds three corners; the largest quadrilateral has all four.
TEST(FitQuadrilateral, BluntObliqueCornerThatTheVertexRuleMisses) {
  Hull h({{248, 177}, {252, 177}, {300, 190}, {489, 238}, {490, 239}, {490, 241}, {422, 332}, {420, 332},
          {150, 243}, {149, 242}, {149, 240}, {200, 210}, {246, 178}});
  PixelPoint v[4];
  EXPECT_FALSE(findVertices(h.H, h.H.count, v));
  ASSERT_TRUE(fitQuadrilateral(h.H, h.H.count, v));
  const Points truth{{250, 177}, {489, 239}, {421, 331}, {149, 241}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_LE(std::hypot(v[i].x - truth[i].x, v[i].y - truth[i].y), 3.0) << i << " " << v[i];
  }
}

// A quadrilateral with blunt corners at (300, 100) and (140, 160), each cut
// by short hull edges as an edge band's hull is at a blunt corner seen
// obliquely: the fitted corner is one of the cut's points, the placed one
// where the long sides meet. The sharp corners stay at their tips.
TEST(PlaceBluntCorners, ACornerCutByShortHullEdgesIsWhereTheLongSidesMeet) {
  Hull h({{100, 100}, {290, 100}, {297, 101}, {304, 106}, {340, 160}, {150, 160}, {143, 159}, {136, 154}});
  PixelPoint v[4];
  ASSERT_TRUE(fitQuadrilateral(h.H, h.H.count, v));
  EXPECT_NE(Points(v, v + 4), (Points{{100, 100}, {300, 100}, {340, 160}, {140, 160}}));
  placeHullCorners(h.H, h.H.count, v);
  EXPECT_EQ(Points(v, v + 4), (Points{{100, 100}, {300, 100}, {340, 160}, {140, 160}}));

  // Corners that are no hull points leave the quadrilateral as it was.
  PixelPoint foreign[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  placeHullCorners(h.H, h.H.count, foreign);
  EXPECT_EQ(Points(foreign, foreign + 4), (Points{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
}

// A thin wedge seen nearly edge-on, its tip at (3, 10): the largest-area
// corner is (5, 9), a hull point further from the line between the
// neighbouring corners but back from the tip. The sharp corner goes to the
// tip, the blunt ones stay where their sides meet; a hull point beyond
// kCornerReach is no tip.
TEST(PlaceHullCorners, ASharpCornerGoesToTheTipOfItsWedge) {
  Hull h({{3, 10}, {5, 9}, {80, 0}, {82, 10}, {80, 20}});
  PixelPoint v[4] = {{5, 9}, {80, 0}, {82, 10}, {80, 20}};
  placeHullCorners(h.H, h.H.count, v);
  EXPECT_EQ(Points(v, v + 4), (Points{{3, 10}, {80, 0}, {82, 10}, {80, 20}}));

  Hull far({{-10, 10}, {5, 9}, {80, 0}, {82, 10}, {80, 20}});
  PixelPoint w[4] = {{5, 9}, {80, 0}, {82, 10}, {80, 20}};
  placeHullCorners(far.H, far.H.count, w);
  EXPECT_EQ(Points(w, w + 4), (Points{{5, 9}, {80, 0}, {82, 10}, {80, 20}}));
}

TEST(FitQuadrilateral, HullsThatAreNoQuadrilateral) {
  std::vector<PixelPoint> circle;
  for (int k = 0; k < 48; ++k) {
    const double a = 2 * 3.14159265358979 * k / 48;
    circle.push_back({static_cast<int32_t>(std::lround(100 + 40 * std::cos(a))),
                      static_cast<int32_t>(std::lround(100 + 40 * std::sin(a)))});
  }
  Hull round(circle);
  Hull triangle({{0, 0}, {100, 0}, {50, 80}});
  Hull tiny({{0, 0}, {8, 0}, {8, 8}, {0, 8}});
  PixelPoint v[4] = {{7, 7}, {7, 7}, {7, 7}, {7, 7}};
  EXPECT_FALSE(fitQuadrilateral(round.H, round.H.count, v));
  EXPECT_FALSE(fitQuadrilateral(triangle.H, triangle.H.count, v));
  EXPECT_FALSE(fitQuadrilateral(tiny.H, tiny.H.count, v));
  EXPECT_EQ(v[0], (PixelPoint{7, 7})) << "untouched on failure";
  PointerArray empty;
  EXPECT_FALSE(fitQuadrilateral(empty, 0, v));
  Hull square({{10, 10}, {60, 10}, {60, 60}, {10, 60}});
  ASSERT_TRUE(fitQuadrilateral(square.H, square.H.count, v));
  EXPECT_EQ(Points(v, v + 4), (Points{{10, 10}, {60, 10}, {60, 60}, {10, 60}}));
}

}  // namespace
