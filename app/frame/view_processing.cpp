#include "app/frame/view_processing.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "app/frame/tracking_chain.h"
#include "imageproc/filters.h"

namespace viewer {
namespace {

using Byte = std::uint8_t;

struct Buffers {
  Byte* current;
  Byte* other;
  void exchange() { std::swap(current, other); }
};

// Zeroes the one-pixel frame of a width x height image of `channels` bytes
// per pixel.
void zeroBorder(Byte* image, int width, int height, int channels) {
  const std::size_t row = static_cast<std::size_t>(width) * channels;
  std::memset(image, 0, row);
  if (height > 1) std::memset(image + (static_cast<std::size_t>(height) - 1) * row, 0, row);
  for (int y = 1; y < height - 1; ++y) {
    Byte* line = image + static_cast<std::size_t>(y) * row;
    std::memset(line, 0, channels);
    std::memset(line + row - channels, 0, channels);
  }
}

// Copies the one-pixel frame of src into dst.
void copyBorder(const Byte* src, Byte* dst, int width, int height, int channels) {
  const std::size_t row = static_cast<std::size_t>(width) * channels;
  std::memcpy(dst, src, row);
  if (height > 1) {
    const std::size_t last = (static_cast<std::size_t>(height) - 1) * row;
    std::memcpy(dst + last, src + last, row);
  }
  for (int y = 1; y < height - 1; ++y) {
    const std::size_t line = static_cast<std::size_t>(y) * row;
    std::memcpy(dst + line, src + line, channels);
    std::memcpy(dst + line + row - channels, src + line + row - channels, channels);
  }
}

// Step 4 of both kinds of view: the neighbourhood and value filters selected
// by `filters`, in their fixed order, each from current into other followed
// by the exchange. The filters leave the one-pixel border of Mean, Median,
// Conservative, Gaussian and Sobel unwritten; it is set first, so that it does
// not carry a picture of an earlier frame (for the detection view, the ring of
// old bytes around a Sobel image would be labelled as a frame-sized blob).
void runFilterChain(const ImageSlot& s, int w, int h, int ch, Buffers& b) {
  const std::uint32_t f = s.filters;
  auto smoothing = [&](void (*filter)(int, int, int, const Byte*, Byte*, int), int parameter) {
    copyBorder(b.current, b.other, w, h, ch);
    filter(w, h, parameter, b.current, b.other, ch);
    b.exchange();
  };
  if (f & kFilterMean) smoothing(filterMean, 1);
  if (f & kFilterMedian) smoothing(filterMedian, 1);
  if (f & kFilterConservative) smoothing(filterConservative, 1);
  // The panel lets the step count fall to zero or below, where the filter
  // writes nothing: no smoothing, rather than the exchange bringing back an
  // older image.
  if ((f & kFilterGaussian) && s.gaussianSteps > 0) smoothing(filterGaussian, s.gaussianSteps);
  if (f & kFilterLoG) {
    // LoG writes nothing on an image one pixel wide or high: no edges there.
    if (w < 2 || h < 2) zeroBorder(b.other, w, h, ch);
    filterLoG(w, h, s.logThreshold, b.current, b.other, ch);
    b.exchange();
  }
  if (f & kFilterSobel) {
    zeroBorder(b.other, w, h, ch);
    filterSobel(w, h, s.sobelThreshold, b.current, b.other, ch);
    b.exchange();
  }
  if (f & kFilterThreshold) {
    filterThreshold(w, h, s.thresholdValue, b.current, b.other, ch);
    b.exchange();
  }
  if (f & kFilterInvert) {
    filterInvert(w, h, b.current, b.other, ch);
    b.exchange();
  }
  if (f & kFilterNormalize) {
    filterNormalize(w, h, b.current, b.other, ch, 0, 255);
    b.exchange();
  }
}

inline void paint(Byte* image, int width, int x, int y, Byte blue, Byte green, Byte red) {
  Byte* p = image + (static_cast<std::size_t>(y) * width + x) * 3;
  p[0] = blue;
  p[1] = green;
  p[2] = red;
}

inline bool inside(const PixelPoint& p, int width, int height) {
  return p.x >= 0 && p.x < width && p.y >= 0 && p.y < height;
}

// --subpixel: refines the points just identified from the frame's picture.
// A refusal makes the frame one without a marker: the points and the search
// are put back as they were before the identification.
bool undistortThroughLens(const void* lens, double u, double v, double* x, double* y) {
  return lens_undistort_pixel(*static_cast<const Lens*>(lens), u, v, x, y);
}

bool distortThroughLens(const void* lens, double x, double y, double* u, double* v) {
  return lens_distort_pixel(*static_cast<const Lens*>(lens), x, y, u, v);
}

void refineFoundPoints(ViewerState& state, const MarkerPoints& before, const MarkerSearch& searchBefore, int w,
                       int h) {
  state.refinedThisFrame = false;
  if (state.markerPoints.points[0].x == -1) return;
  // With a camera file the sides are fitted where they are straight: in the
  // picture undistorted by its lens.
  std::string unused;
  const bool lens = state.haveCameraFile && fitLensToFrame(state, w, h, &unused);
  const PointMap map = {undistortThroughLens, distortThroughLens, &state.lens};
  if (refineMarkerPoints(GreyImage{state.frame.data, w, h, 3}, state.markerPoints, &state.refinedPoints,
                         lens ? &map : nullptr)) {
    state.refinedThisFrame = true;
    return;
  }
  state.markerPoints = before;
  state.markerSearch = searchBefore;
}

// The identification over the edge chain's blobs. Where the chain is the
// default one and finds no pair of its own, the local threshold looks
// again: its pair is taken when the edge chain's wider search found none,
// or one that agrees less well with the marker's geometry (a larger
// markerPairMisfit); after a long run of frames without a marker it looks
// on every kLocalSearchStride-th frame only (viewer_state.h). The corners
// of a pair that only a wider search found are placed from the picture.
// Where the edge chain's own pair is found, its points stand.
void identifyMarker(ViewerState& state, const ImageSlot& slot, const BlobExtractor& ex, int w, int h) {
  MarkerFind how = findMarkerPoints(ex, state.markerPoints, state.markerSearch);
  const GreyImage picture{state.frame.data, w, h, 3};
  const long misses = state.framesWithoutMarker;
  const bool look = misses < kLocalSearchPatience || misses % kLocalSearchStride == 0;
  if (how != MarkerFind::kDesign && slot.filters == kDefaultFilters && look) {
    if (!state.localSearch) state.localSearch = std::make_unique<LocalThresholdSearch>();
    PixelPoint outer[4], inner[4];
    if (state.localSearch->find(picture, outer, inner) &&
        (how == MarkerFind::kNone ||
         markerPairMisfit(outer, inner) < markerPairMisfit(state.markerSearch.outer, state.markerSearch.inner))) {
      takeMarkerPair(outer, inner, state.markerPoints, state.markerSearch);
      how = MarkerFind::kMended;
    }
  }
  state.framesWithoutMarker = how == MarkerFind::kNone ? misses + 1 : 0;
  if (how == MarkerFind::kMended) placeFoundCorners(picture, state.markerPoints, state.markerSearch);
}

void processDetectionView(ViewerState& state, ImageSlot& slot, int w, int h) {
  const std::size_t frameBytes = static_cast<std::size_t>(w) * h * 3;
  BlobExtractor* ex = state.blobExtractor.get();
  const bool canDetect = ex != nullptr && ex->width() == w && ex->height() == h;
  if (!slot.detect || !canDetect) {
    std::memcpy(slot.current, state.frame.data, frameBytes);
    return;
  }

  // While detection is on this view follows the colour view's settings.
  const int source = state.attributeSource;
  if (source >= 1 && source < kViewCount && state.slots[source] && state.slots[source].get() != &slot) {
    const ImageSlot& from = *state.slots[source];
    slot.filters = from.filters;
    slot.gaussianSteps = from.gaussianSteps;
    slot.logThreshold = from.logThreshold;
    slot.sobelThreshold = from.sobelThreshold;
    slot.thresholdValue = from.thresholdValue;
  }

  Buffers b{slot.current, slot.other};
  convertToLuma(w, h, state.frame.data, b.current);
  runFilterChain(slot, w, h, 1, b);

  ex->labelImage(b.current);
  ex->buildHulls();
  const MarkerPoints points = state.markerPoints;
  const MarkerSearch search = state.markerSearch;
  identifyMarker(state, slot, *ex, w, h);
  if (state.subpixel) refineFoundPoints(state, points, search, w, h);

  std::memcpy(b.current, state.frame.data, frameBytes);
  drawDetectionOverlays(state, *ex, w, h, b.current, b.other);
  ex->clearBlobs();
  slot.current = b.current;
  slot.other = b.other;
}

void processColourView(const ViewerState& state, ImageSlot& slot, int w, int h) {
  std::memcpy(slot.current, state.frame.data, static_cast<std::size_t>(w) * h * 3);
  if (slot.filters & kFilterLuminance) filterLuminance(w, h, slot.current, slot.current);
  if (slot.filters & kFilterGray) filterGray(w, h, slot.current, slot.current);
  Buffers b{slot.current, slot.other};
  runFilterChain(slot, w, h, 3, b);
  slot.current = b.current;
  slot.other = b.other;
}

}  // namespace

void drawDetectionOverlays(const ViewerState& state, const BlobExtractor& ex, int w, int h,
                           std::uint8_t* image, std::uint8_t* scratch) {
  if (ex.width() != w || ex.height() != h || ex.labelMap() == nullptr) return;
  if (state.showVertices || state.showHull) {
    for (const Blob* blob : ex.blobRange()) {
      if (!blob->valid) continue;
      if (state.showVertices) {
        for (const PixelPoint& v : blob->vertices) {
          if (inside(v, w, h)) paint(image, w, v.x, v.y, 0, 255, 255);
        }
      }
      if (state.showHull && blob->hull) {
        // Hull points are blob pixels; the test only guards against a hull
        // that is not what buildHulls() makes.
        const PointerArray& hull = *blob->hull;
        const int n = blob->hullCount < hull.count ? blob->hullCount : hull.count;
        for (int i = 0; i < n; ++i) {
          if (inside(*hull[i], w, h)) paint(image, w, hull[i]->x, hull[i]->y, 0, 0, 255);
        }
      }
    }
  }
  // Until a marker has been identified the record holds no points (point 0's
  // x is -1, the others are mere zeros), so none is drawn.
  if (state.showVertices && state.markerPoints.points[0].x != -1) {
    static constexpr Byte kColour[4][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {0, 255, 255}};
    for (int i = 0; i < 8; ++i) {
      const PixelPoint& p = state.markerPoints.points[i];
      const Byte* c = kColour[i % 4];
      if (inside(p, w, h)) paint(image, w, p.x, p.y, c[0], c[1], c[2]);
    }
  }
  if (state.showComponents) {
    normalizeLabels(w, h, ex.labelMap(), scratch, 1, 100, 255);
    std::memset(image, 0, static_cast<std::size_t>(w) * h * 3);
    int k = 0;
    for (const Blob* blob : ex.blobRange()) {
      if (!blob->valid) continue;
      const int channel = k % 3;
      for (int i = 0; i < blob->points.count; ++i) {
        const PixelPoint& p = *blob->points[i];
        if (!inside(p, w, h)) continue;
        const std::size_t at = static_cast<std::size_t>(p.y) * w + p.x;
        image[at * 3 + channel] = scratch[at];
      }
      ++k;
    }
  }
}

bool prepareViews(ViewerState& state, int width, int height) {
  BlobExtractor* ex = state.blobExtractor.get();
  if (ex != nullptr && ex->width() == width && ex->height() == height) return true;
  // A new size: a new extractor (its point pool is sized for the frame), and
  // the pair remembered from frames of the old size is dropped. The marker
  // points themselves stay, as nothing sets them back to "not found".
  state.blobExtractor.reset();
  state.markerSearch = MarkerSearch{};
  std::unique_ptr<BlobExtractor> fresh(new (std::nothrow) BlobExtractor);
  if (!fresh) return false;
  try {
    if (!fresh->initialise(width, height)) return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  state.blobExtractor = std::move(fresh);
  return true;
}

void processViewPixels(ViewerState& state, ImageSlot& slot) {
  if (!slot.enabled) return;
  const CaptureFrame& f = state.frame;
  if (f.data == nullptr || slot.current == nullptr || slot.other == nullptr ||
      f.width != state.bufferWidth || f.height != state.bufferHeight || f.width <= 0 || f.height <= 0) {
    return;
  }
  if (slot.index == kDetectionView) {
    processDetectionView(state, slot, f.width, f.height);
  } else {
    processColourView(state, slot, f.width, f.height);
  }
}

}  // namespace viewer
