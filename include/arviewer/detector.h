// The marker detector: a frame in, the marker's eight points out, with how
// they were found. It runs the viewer's own detection (the same code, the
// same results on the same frame), with its state between frames.
//
// Per frame: the luma, the filter chain, the blob labelling, the
// identification of the eight points (marker.h gives their order); where the
// default chain finds no pair of its own and params.secondLook is set, a
// local threshold looks again (after params.secondLookPatience frames in a
// row without a marker only on every params.secondLookStride-th frame, as it
// costs milliseconds); with params.refine the points are then fitted to the
// sides' edges to a fraction of a pixel, through a camera file's lens when
// one is given (the sides are straight in the undistorted picture). A frame
// whose refinement fails keeps its whole-pixel points with
// params.keepUnrefined, and otherwise counts as one without a marker.
//
// Frames (frame.h): grey frames are detected as their own luma, colour
// frames through their luma (about 0.30 R + 0.59 G + 0.11 B). The detection
// runs on
// bottom-first rows, the viewer's order: a top-first frame, one with padded
// rows and an RGB frame are first copied into the detector's own buffer
// (rows reversed, padding dropped, red and blue exchanged: one pass over the
// frame), so that they give bit for bit the viewer's results. A packed
// bottom-first grey or BGR frame is read where it lies, without a copy.
// Points come back in the frame's own coordinates.
//
// State: the last marker found is kept; a frame without one reports it again
// (found stays true, how is kNone). A frame of another size than the last
// forgets the remembered pair. Ownership: the detector owns its buffers, made
// for the frame size on the first frame of that size; a Detector is movable,
// not copyable, and is used by one thread at a time.
//
// Failure: detect() throws std::invalid_argument, naming what is wrong, for a
// frame without data, with a size that is not positive or a stride too
// small, and for a camera file whose lens cannot be fitted to the frame's
// size; std::bad_alloc when memory runs out.
#pragma once

#include <cstdint>
#include <memory>

#include "arviewer/export.h"
#include "arviewer/frame.h"
#include "arviewer/lens.h"

namespace arviewer {

// Filters of the detection's chain (FilterChain::filters), applied in the
// order listed, each when its bit is set.
enum FilterBit : std::uint32_t {
  kFilterMean = 0x0004,
  kFilterMedian = 0x0008,
  kFilterConservative = 0x0010,
  kFilterGaussian = 0x0020,  // FilterChain::gaussianSteps times
  kFilterLoG = 0x0040,       // FilterChain::logThreshold
  kFilterSobel = 0x0080,     // FilterChain::sobelThreshold
  kFilterThreshold = 0x0400, // FilterChain::thresholdValue
  kFilterInvert = 0x0800,
  kFilterNormalize = 0x1000,
};
// The default chain (the luma bit, 0x0001, stands for the luma the chain
// always starts from; the second look runs only behind this chain).
constexpr std::uint32_t kDefaultFilters = 0x0001 | kFilterSobel;

struct FilterChain {
  std::uint32_t filters = kDefaultFilters;
  std::int32_t gaussianSteps = 1;
  std::int32_t logThreshold = 15;
  std::int32_t sobelThreshold = 200;
  std::int32_t thresholdValue = 150;
};

struct DetectorParams {
  FilterChain chain;
  bool secondLook = true;       // the local threshold where the default chain finds no pair
  long secondLookPatience = 8;  // frames without a marker before it looks less often
  long secondLookStride = 4;    // then it looks on every stride-th frame
  bool refine = true;           // sub-pixel points (as the viewer by default)
  // Where the refinement refuses a frame whose pair was found, keep the
  // marker with its whole-pixel points (as the viewer by default) instead of
  // counting the frame as one without a marker.
  bool keepUnrefined = true;
  // The refinement's level pixels stop at a second step, so that a sheet's
  // narrow white margin does not pull the outer sides (as the viewer by
  // default).
  bool boundedLevels = true;
  // Where no pair is found, look for a marker with one outer corner covered
  // (as the viewer by default).
  bool coveredCorner = true;
};

// Where a frame's pair of outlines came from.
enum class Find {
  kNone,    // no pair in this frame: the last marker found, if any, is reported again
  kDesign,  // the smallest pair of valid blobs, as the marker is drawn
  kMended,  // the wider search (the local threshold's second look)
};

// One frame's answer. Points are (column, row) pixels in the frame's own row
// order, meaningful when `found`.
struct Detection {
  bool found = false;  // a marker is known: this frame's, or the last one found
  Find how = Find::kNone;
  bool refined = false;  // this frame's points were refined
  int width = 0, height = 0;
  RowOrder rows = RowOrder::kTopFirst;
  // The points the tracker takes: refined ones with params.refine (the last
  // refined when this frame's refinement failed), whole pixels otherwise.
  double x[8] = {};
  double y[8] = {};
  // The identification's whole-pixel points.
  int pixelX[8] = {};
  int pixelY[8] = {};
  // y counted from the bottom row, as the viewer counts it: bit for bit what
  // the tracker is given (height - 1 - y in floating point may differ from it
  // in the last digit).
  double bottomUpY[8] = {};
};

class ARVIEWER_API Detector {
 public:
  // Read by every detect(); may be changed between frames.
  DetectorParams params;

  explicit Detector(const DetectorParams& params = DetectorParams());
  ~Detector();
  Detector(Detector&&) noexcept;
  Detector& operator=(Detector&&) noexcept;
  Detector(const Detector&) = delete;
  Detector& operator=(const Detector&) = delete;

  // Detects in one frame, as above; `camera` (may be null) is the lens the
  // refinement fits the sides through, fitted to the frame's size.
  Detection detect(const Frame& frame, const CameraFile* camera = nullptr);

  // Forgets the marker: the next frame starts as the first.
  void reset();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace arviewer
