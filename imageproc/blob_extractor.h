// Connected components, convex hulls and four-vertex reduction.
//
// Input: a one-channel image of width x height bytes, rows directly after each
// other, row 0 first; a nonzero byte is foreground. A blob is an 8-connected set
// of foreground pixels. Coordinates are (column, row) in memory order.
//
// Per frame: labelImage(image), buildHulls(), read the blobs / label map / hulls,
// clearBlobs(). initialise(width, height) must have succeeded once before.
//
// Ownership: the extractor owns its label map, its blobs (with their point and
// hull arrays) and every PixelPoint record. Point records live in a pool that
// is reused from frame to frame; a blob's `points` and `hull` refer to pool
// records and stay valid until the next labelImage() after clearBlobs().
// Nothing here throws except std::bad_alloc when memory is exhausted.
//
// A blob's pixels are recorded only when it has more than 50 of them; it can
// become `valid` only when the depth-first fill that found it reached a
// counter above 100 (so never with 100 pixels or fewer), and after
// buildHulls() it stays valid only when its hull gave four vertices.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/ptr_list.h"

struct PixelPoint {
  int32_t x;
  int32_t y;
};

// A growable array of PixelPoint pointers; it never owns the records.
// Appending to a full array sets capacity = trunc(capacity x growth) + 1
// (4 -> 9, 1000 -> 2001). Storage for `capacity` slots is obtained on the
// first append, so an array that stays empty costs no allocation.
struct PointerArray {
  int32_t capacity = 0;
  double growth = 2.0;
  int32_t count = 0;
  PixelPoint** items = nullptr;

  PointerArray() = default;
  explicit PointerArray(int32_t initialCapacity);
  ~PointerArray();
  PointerArray(const PointerArray&) = delete;
  PointerArray& operator=(const PointerArray&) = delete;

  // Appends value; false (and nothing changed) only when the array already
  // holds INT32_MAX slots.
  bool append(PixelPoint* value) {
    if (count < capacity && items) {
      items[count++] = value;
      return true;
    }
    return appendGrowing(value);
  }
  bool appendGrowing(PixelPoint* value);
  // Makes slot `index` writable, growing by the rule above as often as needed;
  // false when index is negative or cannot be reached. Does not change count.
  bool reserveSlot(int32_t index);
  PixelPoint* operator[](int32_t i) const { return items[i]; }
};

constexpr int32_t kBlobPointsCapacity = 1000;

struct Blob {
  bool valid = false;
  int32_t pixelCount = 1;
  int32_t hullCount = 0;
  int32_t id = 0;
  PointerArray points{kBlobPointsCapacity};  // the blob's pixels in raster order
  std::unique_ptr<PointerArray> hull;  // null until buildHulls(); closed polygon
  PixelPoint vertices[4] = {{-1, -1}, {0, 0}, {0, 0}, {0, 0}};
};

class BlobExtractor {
 public:
  BlobExtractor();
  ~BlobExtractor();
  BlobExtractor(const BlobExtractor&) = delete;
  BlobExtractor& operator=(const BlobExtractor&) = delete;

  // Allocates the label map (all 0 until labelImage) and adds
  // width x height / 3 records to the point pool. Returns false and leaves the
  // extractor unchanged when a side is not positive or width x height does
  // not fit in 32 bits. Calling it again replaces the label map; blobs still
  // listed are kept.
  bool initialise(int32_t width, int32_t height);

  // Labels every blob of `image` (width x height bytes) and prepends a Blob
  // per component to the list, ids 1, 2, ... in raster order of first pixels.
  // Does nothing when the extractor is not initialised or image is null.
  void labelImage(const uint8_t* image);

  // For each blob with `valid` set: hull = chainHull(points), valid =
  // findVertices(hull). Other blobs are left alone.
  void buildHulls();

  // Frees every blob with its arrays; point records return to the pool and ids
  // restart at 1.
  void clearBlobs();

  // Blob iteration: head to tail, i.e. newest blob first; values are Blob*.
  const PtrList& blobs() const { return blobs_; }

  // Range over the blob list: for (const Blob* b : extractor.blobRange()).
  struct BlobIterator {
    const PtrList::Cell* cell;
    const Blob* operator*() const { return static_cast<const Blob*>(cell->value); }
    BlobIterator& operator++() {
      cell = cell->next;
      return *this;
    }
    bool operator!=(const BlobIterator& o) const { return cell != o.cell; }
  };
  struct BlobRange {
    const PtrList::Cell* head;
    BlobIterator begin() const { return {head}; }
    BlobIterator end() const { return {nullptr}; }
  };
  BlobRange blobRange() const { return {blobs_.begin()}; }

  // width x height labels, row 0 first; 0 = background, else the blob's id.
  // Null before initialise().
  const int32_t* labelMap() const { return labelMap_.get(); }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  bool initialised() const { return initialised_; }
  int32_t nextBlobId() const { return nextBlobId_; }
  int32_t poolIndex() const { return poolIndex_; }  // records in use this frame
  int32_t poolSize() const { return pointPool_.count; }

 private:
  Blob* newBlob();
  static void resetBlob(Blob& b);
  void fillBlob(int32_t x, int32_t y, int32_t id);
  void floodRest(int32_t id, const PixelPoint* reached, int count);
  PixelPoint* nextPoolRecord() {
    return poolIndex_ < pointPool_.count ? pointPool_.items[poolIndex_++] : growPool();
  }
  PixelPoint* growPool();
  void recordPoint(Blob* blob, int32_t x, int32_t y);

  PtrList blobs_;
  std::unique_ptr<int32_t[]> labelMap_;
  bool initialised_ = false;
  int32_t width_ = 0;
  int32_t height_ = 0;
  Blob* current_ = nullptr;
  int32_t poolIndex_ = 0;
  PointerArray pointPool_{4};
  int32_t nextBlobId_ = 1;

  // Backing storage of the pool's records: blocks that are never moved.
  std::vector<std::unique_ptr<PixelPoint[]>> recordBlocks_;
  PixelPoint* spare_ = nullptr;  // unused tail of the last block
  int32_t spareLeft_ = 0;
  // blobById_[id] is the blob with that id (index 0 unused).
  std::vector<Blob*> blobById_;
  // Records of cleared blobs, handed out again by newBlob().
  std::vector<Blob*> spareBlobs_;
  // Per row, the columns of the first and the last foreground pixel of the
  // last labelImage() (first > last: none); the map is 0 outside these spans.
  struct Span {
    int32_t first, last;
  };
  std::vector<Span> labelledSpans_;
  // buildHulls(): the first and last pixel of each row of a blob.
  PointerArray rowEnds_;
  // Work list of the flood that completes a blob once its fill has become valid.
  std::vector<PixelPoint> work_;
};

// Andrew's monotone chain over P[0..n-1] in raster order, end tests on x.
// Writes the closed hull into H (H[0] repeated at the end; collinear points
// dropped), grows H if it is ever too small, sets H.count and returns it.
// n is clamped to P.count; n <= 0 gives 0.
int32_t chainHull(const PointerArray& P, int32_t n, PointerArray& H);

// Cosine of the angle at cur between prev and next; NaN when either side has
// zero length (so every comparison with it fails). 1/|next - cur| is rounded
// to single precision.
double cornerCosine(PixelPoint prev, PixelPoint cur, PixelPoint next);

// Reduces the closed hull H[0..m-1] to four corners. True when four corners,
// each more than 10 pixels (in x or y) from the one before, were found. For
// m < 2 (no polygon) vertices[0].x becomes -1. m is clamped to H.count.
bool findVertices(const PointerArray& H, int32_t m, PixelPoint vertices[4]);

// The quadrilateral of largest area whose corners are points of the closed
// hull H[0..m-1], corners in hull order: where findVertices() gives no
// corners or the wrong ones (a blunt corner seen obliquely, whose turn is
// spread over several hull points, is never a corner to it), the hull of an
// outline still has its four corners as the points that span the most area.
// False, vertices untouched, when the hull has fewer than four distinct
// points, two corners lie within minSeparation pixels of each other in both
// x and y (10, as the vertex reduction's corners), or
// the hull strays from the quadrilateral (a hull point further than
// kQuadFitSlack pixels plus kQuadFitShare of the square root of its area
// outside it: a blob that is no quadrilateral).
bool fitQuadrilateral(const PointerArray& H, int32_t m, PixelPoint vertices[4], int32_t minSeparation = 10);
constexpr double kQuadFitSlack = 3.0;
constexpr double kQuadFitShare = 0.06;

// Places the corners of vertices, a quadrilateral fitQuadrilateral() found on
// the closed hull H[0..m-1], where the outline has them. Its corners are the
// hull points that span the most area, which are not always the corners:
// - A blunt corner (an angle above 90 degrees) seen obliquely spreads its
//   turn over several short hull edges, and the fitted corner lands anywhere
//   among them. It goes where its neighbouring sides meet, each side taken
//   along its longest hull edge; it stays where the sides are parallel.
// - A sharp corner spans the most area at the hull point furthest from the
//   line between its neighbouring corners. On a wedge narrower than 60
//   degrees (an outline seen nearly edge-on) that line runs almost along the
//   wedge, and the point may lie a few pixels back from the tip on one side:
//   the corner goes to the hull point furthest out along its bisector, the
//   tip. (The long hull edges would meet beyond the tip, lying along an
//   outline a pixel or two wide.) At a wider sharp corner the two points
//   are at most a pixel apart, and it stays.
// A right angle stays, and no corner moves more than kCornerReach pixels.
void placeHullCorners(const PointerArray& H, int32_t m, PixelPoint vertices[4]);
constexpr double kCornerReach = 8.0;
constexpr double kWedgeCosine = 0.5;  // cos 60 degrees
