#include "imageproc/blob_extractor.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Growth of a full PointerArray: trunc(capacity x growth) + 1, at least one
// more slot, at most INT32_MAX.
int32_t grownCapacity(int32_t capacity, double growth) {
  double next = std::trunc(static_cast<double>(capacity) * growth) + 1.0;
  if (!(next > capacity)) next = static_cast<double>(capacity) + 1.0;
  if (next > INT32_MAX) next = INT32_MAX;
  return static_cast<int32_t>(next);
}

// Twice the signed area of triangle (a, b, c); positive when c lies on the
// interior side of a quadrilateral traversed in hull order. Evaluated in 64
// bits: equal to the 32-bit value whenever that one does not overflow.
inline int64_t isLeft(const PixelPoint* a, const PixelPoint* b, const PixelPoint* c) {
  return (int64_t{b->x} - a->x) * (int64_t{c->y} - a->y) -
         (int64_t{c->x} - a->x) * (int64_t{b->y} - a->y);
}

// Labels of the map while labelImage runs: foreground pixels not yet reached
// by a fill carry kUnvisited, so one load tells "background", "to visit" and
// "already in this blob" apart (a fill never meets another blob's label).
constexpr int32_t kUnvisited = -1;

// Along any path of the fill a child starts with a larger counter than its
// parent, and the root starts at 1; while no counter exceeds 100 the path is
// therefore at most 100 activations long.
constexpr int32_t kValidCounter = 100;
constexpr int kExactStackSize = kValidCounter + 1;

// Offsets of the nine positions visited by one activation, in visiting order.
constexpr int kDx[9] = {-1, 0, 1, -1, 0, 1, -1, 0, 1};
constexpr int kDy[9] = {-1, -1, -1, 0, 0, 0, 1, 1, 1};

// Bit k set where byte p[k] is not 0, for k = 0..63. An edge image is
// background almost everywhere, so most blocks of 64 are passed over after
// this one test (SSE2 is part of every x86-64).
inline uint64_t foregroundBits(const uint8_t* p) {
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  const __m128i* at = reinterpret_cast<const __m128i*>(p);
  auto zeros = [&](int k) {
    return static_cast<uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(at + k), zero)));
  };
  return ~(zeros(0) | zeros(1) << 16 | zeros(2) << 32 | zeros(3) << 48);
#else
  uint64_t bits = 0;
  for (int k = 0; k < 64; ++k) bits |= static_cast<uint64_t>(p[k] != 0) << k;
  return bits;
#endif
}

// Set bits of a word, in a few operations: without a popcount instruction
// in the target (plain x86-64 has none) __builtin_popcountll is a call.
inline int bitCount(uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555ULL;
  x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return static_cast<int>((x * 0x0101010101010101ULL) >> 56);
}

}  // namespace

// ---------------------------------------------------------------- PointerArray

PointerArray::PointerArray(int32_t initialCapacity) : capacity(initialCapacity < 0 ? 0 : initialCapacity) {}

PointerArray::~PointerArray() { delete[] items; }

static void resizeStorage(PointerArray& a, int32_t newCapacity, int32_t keep) {
  PixelPoint** fresh = new PixelPoint*[static_cast<size_t>(newCapacity)];
  if (a.items && keep > 0) std::memcpy(fresh, a.items, static_cast<size_t>(keep) * sizeof(PixelPoint*));
  delete[] a.items;
  a.items = fresh;
  a.capacity = newCapacity;
}

bool PointerArray::appendGrowing(PixelPoint* value) {
  if (count == capacity) {
    if (capacity == INT32_MAX) return false;
    resizeStorage(*this, grownCapacity(capacity, growth), count);
  } else if (!items) {
    resizeStorage(*this, capacity, 0);
  }
  items[count++] = value;
  return true;
}

bool PointerArray::reserveSlot(int32_t index) {
  if (index < 0) return false;
  int32_t target = capacity;
  while (index >= target) {
    if (target == INT32_MAX) return false;
    target = grownCapacity(target, growth);
  }
  if (!items || target != capacity) resizeStorage(*this, target, items ? capacity : 0);
  return true;
}

// --------------------------------------------------------------- BlobExtractor

BlobExtractor::BlobExtractor() = default;

BlobExtractor::~BlobExtractor() {
  clearBlobs();
  for (Blob* b : spareBlobs_) delete b;
}

// Back to the state of a new Blob; point storage of the initial size is kept.
void BlobExtractor::resetBlob(Blob& b) {
  b.valid = false;
  b.pixelCount = 1;
  b.hullCount = 0;
  b.hull.reset();
  b.vertices[0] = {-1, -1};
  b.vertices[1] = b.vertices[2] = b.vertices[3] = {0, 0};
  b.points.count = 0;
  b.points.growth = 2.0;
  if (b.points.capacity != kBlobPointsCapacity) {
    delete[] b.points.items;
    b.points.items = nullptr;
    b.points.capacity = kBlobPointsCapacity;
  }
}

bool BlobExtractor::initialise(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return false;
  const int64_t pixels = int64_t{width} * height;
  if (pixels > INT32_MAX) return false;

  std::unique_ptr<int32_t[]> map(new int32_t[static_cast<size_t>(pixels)]());
  labelMap_ = std::move(map);
  labelledSpans_.assign(static_cast<size_t>(height), Span{0, -1});
  width_ = width;
  height_ = height;

  const int32_t added = static_cast<int32_t>(pixels / 3);
  if (added > 0) {
    recordBlocks_.emplace_back(new PixelPoint[static_cast<size_t>(added)]);
    PixelPoint* block = recordBlocks_.back().get();
    for (int32_t i = 0; i < added; ++i) pointPool_.append(block + i);
  }
  initialised_ = true;
  return true;
}

// The pool is exhausted: it grows by one record. Records are carved from
// blocks so that a frame far larger than the pool does not cost a call to new
// per record.
PixelPoint* BlobExtractor::growPool() {
  if (spareLeft_ == 0) {
    constexpr int32_t kBlock = 4096;
    recordBlocks_.emplace_back(new PixelPoint[kBlock]);
    spare_ = recordBlocks_.back().get();
    spareLeft_ = kBlock;
  }
  if (!pointPool_.append(spare_)) return nullptr;
  ++spare_;
  --spareLeft_;
  return pointPool_.items[poolIndex_++];
}

// Blob records of earlier frames are reused: a frame of edge noise has
// thousands of blobs, and a record in hand is cheaper than the allocator.
Blob* BlobExtractor::newBlob() {
  Blob* blob;
  if (spareBlobs_.empty()) {
    blob = new Blob;
  } else {
    blob = spareBlobs_.back();
    spareBlobs_.pop_back();
    resetBlob(*blob);
  }
  blob->id = nextBlobId_;
  blobs_.prepend(blob);
  const size_t id = static_cast<size_t>(blob->id);
  if (blobById_.size() == id) {
    blobById_.push_back(blob);
  } else {
    if (blobById_.size() < id) blobById_.resize(id, nullptr);
    if (blobById_.size() == id)
      blobById_.push_back(blob);
    else
      blobById_[id] = blob;
  }
  return blob;
}

void BlobExtractor::labelImage(const uint8_t* image) {
  if (!initialised_ || !image) return;
  const int32_t w = width_;
  const int32_t h = height_;
  int32_t* labels = labelMap_.get();

  // Writing the whole map (four bytes a pixel) cost more than the rest of
  // the labelling of a typical edge image, whose foreground is a few percent.
  // Row by row, the span that held labels is cleared, and the foreground
  // pixels are marked kUnvisited: one by one in a block of 64 with few of
  // them, the whole block at once in a dense one.
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = image + static_cast<size_t>(y) * static_cast<size_t>(w);
    int32_t* labelRow = labels + static_cast<size_t>(y) * static_cast<size_t>(w);
    Span& span = labelledSpans_[static_cast<size_t>(y)];
    if (span.first <= span.last)
      std::memset(labelRow + span.first, 0, (static_cast<size_t>(span.last - span.first) + 1) * sizeof(int32_t));
    span = {w, -1};
    int32_t x = 0;
    for (; x + 64 <= w; x += 64) {
      uint64_t bits = foregroundBits(row + x);
      if (!bits) continue;
      span.first = std::min(span.first, x + __builtin_ctzll(bits));
      span.last = x + 63 - __builtin_clzll(bits);
      if (bitCount(bits) > 16) {
        for (int32_t k = 0; k < 64; ++k) labelRow[x + k] = row[x + k] ? kUnvisited : 0;
        continue;
      }
      for (; bits; bits &= bits - 1) labelRow[x + __builtin_ctzll(bits)] = kUnvisited;
    }
    for (; x < w; ++x) {
      if (!row[x]) continue;
      span.first = std::min(span.first, x);
      span.last = x;
      labelRow[x] = kUnvisited;
    }
  }

  // One raster scan does both the labelling scan and the point scan: a fill
  // runs to completion from its blob's first pixel, so by the time the scan
  // reaches any labelled pixel its blob's pixelCount is final, and the points
  // are recorded in the same order as by a second scan.
  int32_t lastId = 0;
  Blob* lastBlob = nullptr;
  bool record = false;
  for (int32_t y = 0; y < h; ++y) {
    const Span span = labelledSpans_[static_cast<size_t>(y)];
    if (span.first > span.last) continue;
    int32_t* labelRow = labels + static_cast<size_t>(y) * static_cast<size_t>(w);
    auto visit = [&](int32_t x) {
      int32_t id = labelRow[x];
      if (id == kUnvisited) {
        current_ = newBlob();
        id = current_->id;
        labelRow[x] = id;
        fillBlob(x, y, id);
        ++nextBlobId_;
      }
      if (id != lastId) {
        lastId = id;
        lastBlob = blobById_[static_cast<size_t>(id)];
        record = lastBlob->pixelCount > 50;
      }
      if (record) recordPoint(lastBlob, x, y);
    };
    // Only the foreground pixels are visited, in increasing x.
    const uint8_t* row = image + static_cast<size_t>(y) * static_cast<size_t>(w);
    // A block may reach past the span: nothing there is foreground.
    int32_t x = span.first;
    for (; x <= span.last && x + 64 <= w; x += 64)
      for (uint64_t bits = foregroundBits(row + x); bits; bits &= bits - 1) visit(x + __builtin_ctzll(bits));
    for (; x <= span.last; ++x)
      if (row[x]) visit(x);
  }
  current_ = nullptr;
}

// The fill is defined as a recursive depth-first traversal with a counter:
//
//   fill(x, y, counter): for each of the nine positions (row-major, the pixel
//   itself included) inside the image and in the foreground:
//     label 0   -> label = id, ++pixelCount, ++counter, fill(xx, yy, counter)
//     label id  -> if counter > 100: valid
//
// A pixel's own position is always labelled id, and a counter only grows, so
// a blob becomes valid exactly when some activation starts with a counter
// above 100, i.e. when a child is spawned with counter 101. Until then the
// traversal is reproduced exactly, one explicit activation per level (its
// order decides the counters); from then on only the set of pixels matters,
// and a plain flood labels the rest. Neither needs the native call stack.
void BlobExtractor::fillBlob(int32_t x, int32_t y, int32_t id) {
  struct Activation {
    int32_t x, y, counter, pos;
  };
  Activation stack[kExactStackSize];
  const int32_t w = width_;
  const int32_t h = height_;
  int32_t* labels = labelMap_.get();
  Blob* blob = current_;

  const ptrdiff_t sw = w;
  const ptrdiff_t offsets[9] = {-sw - 1, -sw, -sw + 1, -1, 0, 1, sw - 1, sw, sw + 1};

  int top = 0;
  stack[0] = {x, y, 1, 0};
  while (top >= 0) {
    Activation& a = stack[top];
    int32_t* centre = labels + static_cast<ptrdiff_t>(a.y) * sw + a.x;
    // Away from the border all nine positions exist.
    const bool interior = static_cast<uint32_t>(a.x - 1) < static_cast<uint32_t>(w - 2) &&
                          static_cast<uint32_t>(a.y - 1) < static_cast<uint32_t>(h - 2);
    bool spawned = false;
    while (a.pos < 9) {
      const int p = a.pos++;
      const int32_t xx = a.x + kDx[p];
      const int32_t yy = a.y + kDy[p];
      if (!interior && (static_cast<uint32_t>(xx) >= static_cast<uint32_t>(w) ||
                        static_cast<uint32_t>(yy) >= static_cast<uint32_t>(h)))
        continue;
      int32_t& label = centre[offsets[p]];
      if (label != kUnvisited) continue;  // background, or this blob with counter <= 100
      label = id;
      ++blob->pixelCount;
      if (++a.counter > kValidCounter) {
        blob->valid = true;
        PixelPoint reached[kExactStackSize + 1];
        for (int i = 0; i <= top; ++i) reached[i] = {stack[i].x, stack[i].y};
        reached[top + 1] = {xx, yy};
        floodRest(id, reached, top + 2);
        return;
      }
      stack[++top] = {xx, yy, a.counter, 0};
      spawned = true;
      break;
    }
    if (!spawned) --top;
  }
}

// Labels every pixel still unvisited that is 8-connected to the `count`
// pixels at `reached` (labelled already). Run by run: a seed's run along its row is
// labelled whole, and the rows above and below are searched for runs of
// unvisited pixels from one pixel before the run to one after it (diagonal
// neighbours), each run's first pixel becoming a seed. An edge band's rows
// are runs of a few pixels, a mask's blobs have long ones; either way a pixel
// is looked at a few times rather than from each of its eight neighbours.
void BlobExtractor::floodRest(int32_t id, const PixelPoint* reached, int count) {
  const int32_t w = width_;
  const int32_t h = height_;
  int32_t* labels = labelMap_.get();
  int32_t added = 0;

  auto seedRow = [&](int32_t y, int32_t from, int32_t to) {
    if (y < 0 || y >= h) return;
    if (from < 0) from = 0;
    if (to > w - 1) to = w - 1;
    const int32_t* row = labels + static_cast<size_t>(y) * static_cast<size_t>(w);
    bool inRun = false;
    for (int32_t x = from; x <= to; ++x) {
      const bool unvisited = row[x] == kUnvisited;
      if (unvisited && !inRun) work_.push_back({x, y});
      inRun = unvisited;
    }
  };

  // The reached pixels' neighbours are the first seeds.
  work_.clear();
  for (int i = 0; i < count; ++i) {
    for (int32_t dy = -1; dy <= 1; ++dy) seedRow(reached[i].y + dy, reached[i].x - 1, reached[i].x + 1);
  }

  while (!work_.empty()) {
    const PixelPoint seed = work_.back();
    work_.pop_back();
    int32_t* row = labels + static_cast<size_t>(seed.y) * static_cast<size_t>(w);
    if (row[seed.x] != kUnvisited) continue;  // reached from another seed
    int32_t left = seed.x, right = seed.x;
    while (left > 0 && row[left - 1] == kUnvisited) --left;
    while (right < w - 1 && row[right + 1] == kUnvisited) ++right;
    for (int32_t x = left; x <= right; ++x) row[x] = id;
    added += right - left + 1;
    seedRow(seed.y - 1, left - 1, right + 1);
    seedRow(seed.y + 1, left - 1, right + 1);
  }
  current_->pixelCount += added;
}

// Gives pixel (x, y) of a blob of more than 50 pixels the next pool record.
void BlobExtractor::recordPoint(Blob* blob, int32_t x, int32_t y) {
  PixelPoint* r = nextPoolRecord();
  if (!r) return;
  r->x = x;
  r->y = y;
  if (!blob->points.append(r)) --poolIndex_;
}

void BlobExtractor::buildHulls() {
  for (PtrList::Cell* c = blobs_.begin(); c; c = c->next) {
    Blob* blob = static_cast<Blob*>(c->value);
    if (!blob->valid) continue;
    const int32_t capacity = blob->pixelCount < INT32_MAX ? blob->pixelCount + 1 : INT32_MAX;
    blob->hull.reset(new PointerArray(capacity));
    // Only the first and the last pixel of a row can be a vertex of the hull,
    // and the chain gives the same hull without the pixels between them: an
    // edge band's rows are several pixels wide, and the chain costs per point.
    const PointerArray& P = blob->points;
    rowEnds_.count = 0;
    for (int32_t i = 0; i < P.count; ++i) {
      if (i == 0 || i == P.count - 1 || P[i]->y != P[i - 1]->y || P[i]->y != P[i + 1]->y) rowEnds_.append(P[i]);
    }
    blob->hullCount = chainHull(rowEnds_, rowEnds_.count, *blob->hull);
    blob->valid = findVertices(*blob->hull, blob->hullCount, blob->vertices);
  }
}

void BlobExtractor::clearBlobs() {
  poolIndex_ = 0;
  nextBlobId_ = 1;
  for (PtrList::Cell* c = blobs_.begin(); c; c = c->next) {
    Blob* blob = static_cast<Blob*>(c->value);
    blob->hull.reset();
    spareBlobs_.push_back(blob);
  }
  blobs_.clear();
  blobById_.clear();
  current_ = nullptr;
}

// ------------------------------------------------------------------ hulls

int32_t chainHull(const PointerArray& P, int32_t n, PointerArray& H) {
  if (n > P.count) n = P.count;
  if (n <= 0) {
    H.count = 0;
    return 0;
  }
  PixelPoint* const* p = P.items;

  // The hull is written through a local view of H's storage; a write beyond
  // the capacity (never with capacity n + 1 for an ordinary blob) grows H.
  PixelPoint** h = H.items;
  int32_t cap = h ? H.capacity : 0;
  auto put = [&](int32_t index, PixelPoint* value) {
    if (index >= cap) {
      H.reserveSlot(index);
      h = H.items;
      cap = H.capacity;
    }
    h[index] = value;
  };
  // Sign of the turn a -> b -> c, in 64 bits (see isLeft).
  auto turn = [](const PixelPoint* a, const PixelPoint* b, const PixelPoint* c) { return isLeft(a, b, c); };

  int32_t minmax = 0;
  while (minmax + 1 < n && p[minmax + 1]->x == p[0]->x) ++minmax;
  if (minmax == n - 1) {
    int32_t k = 0;
    put(k++, p[0]);
    if (p[minmax]->y != p[0]->y) put(k++, p[minmax]);
    put(k++, p[0]);
    H.count = k;
    return k;
  }

  const int32_t maxmax = n - 1;
  int32_t maxmin = n - 1;
  while (maxmin - 1 >= 0 && p[maxmin - 1]->x == p[n - 1]->x) --maxmin;

  // Lower chain. The skip test against the line p[0] -> p[maxmin] is
  // isLeft(p[0], p[maxmin], q) = dx (q.y - y0) - dy (q.x - x0).
  int32_t top = 0;
  put(0, p[0]);
  {
    const int64_t x0 = p[0]->x, y0 = p[0]->y;
    const int64_t dx = p[maxmin]->x - x0, dy = p[maxmin]->y - y0;
    for (int32_t i = minmax + 1; i <= maxmin; ++i) {
      const PixelPoint* q = p[i];
      if (i < maxmin && dx * (q->y - y0) - dy * (q->x - x0) >= 0) continue;
      while (top > 0 && turn(h[top - 1], h[top], q) <= 0) --top;
      put(++top, p[i]);
    }
  }
  if (maxmax != maxmin) put(++top, p[maxmax]);

  // Upper chain, skip test against the line p[maxmax] -> p[minmax].
  const int32_t bot = top;
  {
    const int64_t x0 = p[maxmax]->x, y0 = p[maxmax]->y;
    const int64_t dx = p[minmax]->x - x0, dy = p[minmax]->y - y0;
    for (int32_t i = maxmin - 1; i >= minmax; --i) {
      const PixelPoint* q = p[i];
      if (i > minmax && dx * (q->y - y0) - dy * (q->x - x0) >= 0) continue;
      while (top > bot && turn(h[top - 1], h[top], q) <= 0) --top;
      put(++top, p[i]);
    }
  }
  if (minmax != 0) put(++top, p[0]);

  H.count = top + 1;
  return top + 1;
}

double cornerCosine(PixelPoint prev, PixelPoint cur, PixelPoint next) {
  const double ux = static_cast<double>(int64_t{prev.x} - cur.x);
  const double uy = static_cast<double>(int64_t{prev.y} - cur.y);
  const double vx = static_cast<double>(int64_t{next.x} - cur.x);
  const double vy = static_cast<double>(int64_t{next.y} - cur.y);
  const double uu = ux * ux + uy * uy;
  const double vv = vx * vx + vy * vy;
  if (uu == 0.0 || vv == 0.0) return std::numeric_limits<double>::quiet_NaN();
  const float inverseV = static_cast<float>(1.0 / std::sqrt(vv));
  return (ux * vx + uy * vy) / std::sqrt(uu) * static_cast<double>(inverseV);
}

// The hull points that make a corner sharper than about 138.6 degrees
// (cosine above -0.75) with the last corner kept form the corner list; the
// vertices are the first corner and then each corner more than 10 pixels away
// from the vertex before it. The list is consumed as it is produced.
bool findVertices(const PointerArray& H, int32_t m, PixelPoint vertices[4]) {
  if (m > H.count) m = H.count;
  if (m < 2) {
    vertices[0].x = -1;
    return false;
  }
  PixelPoint* const* h = H.items;
  PixelPoint prev = *h[m - 2];
  int f = -1;
  for (int32_t j = 0; j + 1 < m; ++j) {
    const PixelPoint cur = *h[j];
    if (!(cornerCosine(prev, cur, *h[j + 1]) > -0.75)) continue;
    prev = cur;
    if (f >= 0) {
      const int64_t dx = int64_t{cur.x} - vertices[f].x;
      const int64_t dy = int64_t{cur.y} - vertices[f].y;
      if (dx >= -10 && dx <= 10 && dy >= -10 && dy <= 10) continue;
    }
    vertices[++f] = cur;
    if (f == 3) return true;
  }
  return false;
}

// Twice the signed area of triangle a b c.
static int64_t doubleArea(const PixelPoint& a, const PixelPoint& b, const PixelPoint& c) {
  return (int64_t{b.x} - a.x) * (int64_t{c.y} - a.y) - (int64_t{c.x} - a.x) * (int64_t{b.y} - a.y);
}

// On a convex polygon the triangle on a fixed base grows and then shrinks as
// its apex walks between the base's ends, and the best apex moves forward as
// the base's end does: for each first corner i, the opposite corner k walks
// once round with both apexes j (between i and k) and l (between k and i)
// climbing behind it, O(n^2) in all.
bool fitQuadrilateral(const PointerArray& H, int32_t m, PixelPoint vertices[4], int32_t minSeparation) {
  if (m > H.count) m = H.count;
  const int32_t n = m - 1;  // H[m - 1] repeats H[0]
  if (n < 4) return false;
  PixelPoint* const* h = H.items;
  auto at = [&](int32_t i) -> const PixelPoint& { return *h[i % n]; };
  auto area = [&](int32_t a, int32_t b, int32_t c) { return std::llabs(doubleArea(at(a), at(b), at(c))); };
  int64_t best = 0;
  int32_t corner[4] = {0, 0, 0, 0};
  for (int32_t i = 0; i < n; ++i) {
    int32_t j = i + 1;
    int32_t l = i + 3;
    for (int32_t k = i + 2; k <= i + n - 2; ++k) {
      if (j >= k) j = k - 1;
      while (j + 1 < k && area(i, j + 1, k) >= area(i, j, k)) ++j;
      if (l <= k) l = k + 1;
      while (l + 1 < i + n && area(k, l + 1, i) >= area(k, l, i)) ++l;
      const int64_t total = area(i, j, k) + area(k, l, i);
      if (total > best) {
        best = total;
        corner[0] = i;
        corner[1] = j;
        corner[2] = k;
        corner[3] = l;
      }
    }
  }
  if (best == 0) return false;
  PixelPoint q[4];
  for (int c = 0; c < 4; ++c) q[c] = at(corner[c]);
  for (int c = 0; c < 4; ++c) {
    const PixelPoint& a = q[c];
    const PixelPoint& b = q[(c + 1) & 3];
    if (std::llabs(int64_t{a.x} - b.x) <= minSeparation && std::llabs(int64_t{a.y} - b.y) <= minSeparation)
      return false;
  }
  // Every hull point lies on or outside the inscribed quadrilateral; the
  // furthest one, measured from the side it lies beyond, says how well the
  // blob is a quadrilateral.
  const double limit = kQuadFitSlack + kQuadFitShare * std::sqrt(0.5 * static_cast<double>(best));
  for (int c = 0; c < 4; ++c) {
    const PixelPoint& a = q[c];
    const PixelPoint& b = q[(c + 1) & 3];
    const double length = std::hypot(static_cast<double>(int64_t{b.x} - a.x), static_cast<double>(int64_t{b.y} - a.y));
    for (int32_t i = corner[c]; i != (c == 3 ? corner[0] + n : corner[c + 1]); ++i) {
      const double d = std::fabs(static_cast<double>(doubleArea(a, b, at(i)))) / length;
      if (d > limit) return false;
    }
  }
  for (int c = 0; c < 4; ++c) vertices[c] = q[c];
  return true;
}

void placeHullCorners(const PointerArray& H, int32_t m, PixelPoint vertices[4]) {
  if (m > H.count) m = H.count;
  const int32_t n = m - 1;
  if (n < 4) return;
  PixelPoint* const* h = H.items;
  int32_t index[4];
  for (int c = 0; c < 4; ++c) {
    index[c] = -1;
    for (int32_t i = 0; i < n && index[c] < 0; ++i)
      if (h[i]->x == vertices[c].x && h[i]->y == vertices[c].y) index[c] = i;
    if (index[c] < 0) return;
  }
  // Each side's longest hull edge as a x + b y + c = 0 through its ends.
  double line[4][3];
  for (int c = 0; c < 4; ++c) {
    int32_t from = index[c], to = index[(c + 1) & 3];
    if (to <= from) to += n;
    double longest = -1;
    for (int32_t i = from; i < to; ++i) {
      const PixelPoint& a = *h[i % n];
      const PixelPoint& b = *h[(i + 1) % n];
      const double dx = static_cast<double>(int64_t{b.x} - a.x), dy = static_cast<double>(int64_t{b.y} - a.y);
      const double length = std::hypot(dx, dy);
      if (length > longest) {
        longest = length;
        line[c][0] = dy;
        line[c][1] = -dx;
        line[c][2] = -(dy * a.x - dx * a.y);
      }
    }
  }
  PixelPoint placed[4];
  for (int c = 0; c < 4; ++c) {
    placed[c] = vertices[c];
    const PixelPoint& v = vertices[c];
    const PixelPoint& before = vertices[(c + 3) & 3];
    const PixelPoint& after = vertices[(c + 1) & 3];
    const int64_t dot = (int64_t{before.x} - v.x) * (int64_t{after.x} - v.x) +
                        (int64_t{before.y} - v.y) * (int64_t{after.y} - v.y);
    if (dot > 0) {
      // Sharp: a wedge's tip, the hull point furthest out along the
      // corner's bisector.
      const double bx = static_cast<double>(int64_t{before.x} - v.x), by = static_cast<double>(int64_t{before.y} - v.y);
      const double ax = static_cast<double>(int64_t{after.x} - v.x), ay = static_cast<double>(int64_t{after.y} - v.y);
      const double lb = std::hypot(bx, by), la = std::hypot(ax, ay);
      if (!(static_cast<double>(dot) / (lb * la) > kWedgeCosine)) continue;
      const double ux = -(bx / lb + ax / la), uy = -(by / lb + ay / la);
      int32_t from = index[(c + 3) & 3], to = index[(c + 1) & 3];
      if (to <= from) to += n;
      double furthest = 0;
      for (int32_t i = from; i <= to; ++i) {
        const PixelPoint& p = *h[i % n];
        const double ex = static_cast<double>(int64_t{p.x} - v.x), ey = static_cast<double>(int64_t{p.y} - v.y);
        const double along = ex * ux + ey * uy;
        if (along > furthest && std::hypot(ex, ey) <= kCornerReach) {
          furthest = along;
          placed[c] = p;
        }
      }
      continue;
    }
    if (dot == 0) continue;  // square
    const double* l1 = line[(c + 3) & 3];
    const double* l2 = line[c];
    const double det = l1[0] * l2[1] - l2[0] * l1[1];
    if (!(std::fabs(det) > 1e-9)) continue;
    const double x = (l1[1] * l2[2] - l2[1] * l1[2]) / det;
    const double y = (l2[0] * l1[2] - l1[0] * l2[2]) / det;
    if (!(std::hypot(x - v.x, y - v.y) <= kCornerReach)) continue;
    placed[c] = {static_cast<int32_t>(std::lround(x)), static_cast<int32_t>(std::lround(y))};
  }
  for (int c = 0; c < 4; ++c) vertices[c] = placed[c];
}
