#include "app/frame/view_processing.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "app/frame/texture_pixels.h"
#include "imageproc/filters.h"
#include "tracking/lens_point_map.h"

namespace viewer {
namespace {

using Byte = std::uint8_t;

constexpr Byte kOpaqueBlack[4] = {0, 0, 0, 255};

FilterSettings slotFilters(const ImageSlot& s) {
  return FilterSettings{s.filters, s.gaussianSteps, s.logThreshold, s.sobelThreshold, s.thresholdValue};
}

inline void paint(Byte* image, int width, int bytesPerPixel, int x, int y, Byte blue, Byte green, Byte red) {
  Byte* p = image + (static_cast<std::size_t>(y) * width + x) * bytesPerPixel;
  p[0] = blue;
  p[1] = green;
  p[2] = red;
}

inline bool inside(const PixelPoint& p, int width, int height) {
  return p.x >= 0 && p.x < width && p.y >= 0 && p.y < height;
}

// The frame into the detection view's picture, in the form of its upload
// when the view is shown in all its colours (view_processing.h).
void copyFrameIntoView(const ViewerState& state, ImageSlot& slot, int w, int h) {
  const std::size_t pixels = static_cast<std::size_t>(w) * h;
  if (shownChannel(state.panel, slot.index) < 0) {
    bgrToBgra(state.frame.data, pixels, slot.current);
    slot.channels = 4;
  } else {
    std::memcpy(slot.current, state.frame.data, pixels * 3);
    slot.channels = 3;
  }
}

void processDetectionView(ViewerState& state, ImageSlot& slot, int w, int h) {
  MarkerDetector& detector = state.detector;
  const BlobExtractor* ex = detector.extractor();
  const bool canDetect = ex != nullptr && ex->width() == w && ex->height() == h;
  if (!slot.detect || !canDetect) {
    if (state.viewsShown) copyFrameIntoView(state, slot, w, h);
    return;
  }

  // While detection is on this view follows the colour view's settings.
  const int source = state.panel.attributeSource;
  if (source >= 1 && source < kViewCount && state.slots[source] && state.slots[source].get() != &slot) {
    const ImageSlot& from = *state.slots[source];
    slot.filters = from.filters;
    slot.gaussianSteps = from.gaussianSteps;
    slot.logThreshold = from.logThreshold;
    slot.sobelThreshold = from.sobelThreshold;
    slot.thresholdValue = from.thresholdValue;
  }
  detector.params.chain = slotFilters(slot);

  // With a camera file the sides are fitted where they are straight: in the
  // picture undistorted by its lens.
  const Lens* lens = detector.params.refine ? state.tracker.lensFor(w, h) : nullptr;
  const PointMap map = lens != nullptr ? lensPointMap(*lens) : PointMap{};
  detector.detect(state.frame.data, w, h, lens != nullptr ? &map : nullptr);

  if (state.viewsShown) {
    copyFrameIntoView(state, slot, w, h);
    drawDetectionOverlays(state, *ex, w, h, slot.current, slot.other, slot.channels);
  }
  detector.clearBlobs();
}

void processColourView(const ViewerState& state, ImageSlot& slot, int w, int h) {
  if (chainKeepsChannelsEqual(slot.filters)) {
    // Luminance makes the three channels equal and Gray of three equal
    // values is that value, so one channel holds the picture.
    if (slot.filters & kFilterLuminance) {
      convertToLuma(w, h, state.frame.data, slot.current);
    } else {
      convertToGray(w, h, state.frame.data, slot.current);
    }
    runFilterChain(slotFilters(slot), w, h, 1, &slot.current, &slot.other);
    slot.channels = 1;
    return;
  }
  std::memcpy(slot.current, state.frame.data, static_cast<std::size_t>(w) * h * 3);
  if (slot.filters & kFilterLuminance) filterLuminance(w, h, slot.current, slot.current);
  if (slot.filters & kFilterGray) filterGray(w, h, slot.current, slot.current);
  runFilterChain(slotFilters(slot), w, h, 3, &slot.current, &slot.other);
  slot.channels = 3;
}

}  // namespace

int shownChannel(const PanelState& panel, int view) {
  if (panel.threeViewMode) return view >= 0 && view < kViewCount ? 2 - view : -1;
  // One view in its natural colours shows all three.
  return view == kDetectionView && !panel.naturalColours ? 2 : -1;
}

bool chainKeepsChannelsEqual(std::uint32_t filters) {
  // Every filter of the chain (filter_chain.h) acts on each channel alone,
  // and Normalize's stretch, the one that looks at all bytes together, finds
  // the same least and greatest byte in one channel as in three equal ones.
  return (filters & (kFilterLuminance | kFilterGray)) != 0;
}

void drawDetectionOverlays(const ViewerState& state, const BlobExtractor& ex, int w, int h,
                           std::uint8_t* image, std::uint8_t* scratch, int bytesPerPixel) {
  if (ex.width() != w || ex.height() != h || ex.labelMap() == nullptr) return;
  if (bytesPerPixel != 3 && bytesPerPixel != 4) return;
  const int bpp = bytesPerPixel;
  if (state.panel.showVertices || state.panel.showHull) {
    for (const Blob* blob : ex.blobRange()) {
      if (!blob->valid) continue;
      if (state.panel.showVertices) {
        for (const PixelPoint& v : blob->vertices) {
          if (inside(v, w, h)) paint(image, w, bpp, v.x, v.y, 0, 255, 255);
        }
      }
      if (state.panel.showHull && blob->hull) {
        // Hull points are blob pixels; the test only guards against a hull
        // that is not what buildHulls() makes.
        const PointerArray& hull = *blob->hull;
        const int n = blob->hullCount < hull.count ? blob->hullCount : hull.count;
        for (int i = 0; i < n; ++i) {
          if (inside(*hull[i], w, h)) paint(image, w, bpp, hull[i]->x, hull[i]->y, 0, 0, 255);
        }
      }
    }
  }
  // Until a marker has been identified the record holds no points (point 0's
  // x is -1, the others are mere zeros), so none is drawn.
  if (state.panel.showVertices && state.detector.points.points[0].x != -1) {
    static constexpr Byte kColour[4][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {0, 255, 255}};
    for (int i = 0; i < 8; ++i) {
      const PixelPoint& p = state.detector.points.points[i];
      const Byte* c = kColour[i % 4];
      if (inside(p, w, h)) paint(image, w, bpp, p.x, p.y, c[0], c[1], c[2]);
    }
  }
  if (state.panel.showComponents) {
    normalizeLabels(w, h, ex.labelMap(), scratch, 1, 100, 255);
    const std::size_t pixels = static_cast<std::size_t>(w) * h;
    if (bpp == 3) {
      std::memset(image, 0, pixels * 3);
    } else {
      for (std::size_t i = 0; i < pixels; ++i) std::memcpy(image + 4 * i, kOpaqueBlack, 4);
    }
    int k = 0;
    for (const Blob* blob : ex.blobRange()) {
      if (!blob->valid) continue;
      const int channel = k % 3;
      for (int i = 0; i < blob->points.count; ++i) {
        const PixelPoint& p = *blob->points[i];
        if (!inside(p, w, h)) continue;
        const std::size_t at = static_cast<std::size_t>(p.y) * w + p.x;
        image[at * bpp + channel] = scratch[at];
      }
      ++k;
    }
  }
}

bool prepareViews(ViewerState& state, int width, int height) { return state.detector.prepare(width, height); }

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
