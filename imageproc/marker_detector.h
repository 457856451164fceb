// The marker's detection in one object: a frame in, the eight marker points
// out, with how they were found and, when asked for, their sub-pixel
// refinement.
//
// Frame: width x height pixels of `channels` bytes, 3 (blue-green-red, the
// viewer's frames) or 1 (grey, taken as the luma itself), rows directly after
// each other in memory order (row 0 first; the viewer's row 0 is the bottom
// of the picture). Points are pixels in the same coordinates.
//
// One detect() runs, in this order: the frame's luma (convertToLuma; a grey
// frame is copied as it is), the
// filter chain of params.chain on one channel (filter_chain.h), the blob
// labelling with hulls and four vertices (blob_extractor.h), the
// identification of the eight points (marker_points.h); where the chain is
// the default one (kDefaultFilters) and finds no pair of its own, and
// params.secondLook is set, the local threshold looks again
// (marker_fallback.h): its pair is taken when the edge chain's wider search
// found none, or one that agrees less well with the marker's geometry (a
// larger markerPairMisfit). It costs milliseconds on a noisy frame, so after
// params.secondLookPatience frames in a row without a marker it looks only on
// every params.secondLookStride-th frame, until a marker is found again.
// Where still no pair is found and params.coveredCorner is set, one with an
// outer corner covered is looked for at the same pace (findCoveredPair,
// marker_fallback.h). The corners of a pair that only a wider search found
// are placed from the picture. With params.refine the points are then refined from the frame
// (marker_refine.h, through `lens` when given); a frame whose refinement
// fails counts as one without a marker (points and search put back as they
// were before the frame), unless params.keepUnrefined keeps a pair found in
// it with its whole-pixel points.
//
// State kept between frames (public, as the viewer's overlays and tests read
// it): `points` hold the last marker found (points[0].x is -1 until one has
// been; nothing sets it back), `search` what the identification remembers,
// `refinedPoints` the last refined points. The blobs of the last frame stay
// readable through extractor() until the next detect(), clearBlobs() or
// prepare().
//
// Ownership and failure: the detector owns its extractor, its second look and
// two one-channel work buffers, all made for the frame size by prepare(). A
// frame of another size than the one prepared finds nothing and changes
// nothing, and so does one of another channel count than 1 or 3. Nothing
// here throws except std::bad_alloc from the second look.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "imageproc/blob_extractor.h"
#include "imageproc/filter_chain.h"
#include "imageproc/marker_fallback.h"
#include "imageproc/marker_points.h"
#include "imageproc/marker_refine.h"

struct MarkerDetectorParams {
  FilterSettings chain;          // the filters the frame's luma goes through
  bool secondLook = true;        // the local threshold where the default chain finds no pair
  long secondLookPatience = 8;   // frames without a marker before it looks less often
  long secondLookStride = 4;     // then it looks on every stride-th frame
  bool refine = false;           // sub-pixel refinement of the points found
  // Where the refinement refuses a frame whose pair was found (a side that
  // does not fit: a finger over a corner, the sheet at the frame's edge),
  // keep the marker with its whole-pixel points as the refined ones instead
  // of counting the frame as one without a marker.
  bool keepUnrefined = false;
  // The refinement's level pixels stop at a second step (boundedLevels,
  // marker_refine.h): where the sheet's white margin is narrower than the
  // band, its edge does not pull the marker's outer sides.
  bool boundedLevels = false;
  // Where neither the edge chain nor the second look finds a pair, look for
  // a marker with one outer corner covered (findCoveredPair,
  // marker_fallback.h), at the second look's pace. Its pair counts as the
  // wider search's (kMended); where the refinement refuses it, the refined
  // points are the ones it placed.
  bool coveredCorner = false;
};

// The detection of the viewer's default tracking chain: keepUnrefined,
// boundedLevels and coveredCorner on (or, `on` false, off as the original
// chain has them).
inline void setDefaultChainDetection(MarkerDetectorParams* params, bool on) {
  params->keepUnrefined = on;
  params->boundedLevels = on;
  params->coveredCorner = on;
}

class MarkerDetector {
 public:
  MarkerDetectorParams params;

  // Last marker found, see above.
  MarkerPoints points;
  MarkerSearch search;
  RefinedMarkerPoints refinedPoints;
  // This frame's answer: where its pair came from, and whether it was
  // refined (params.refine and the refinement succeeded).
  MarkerFind lastFind = MarkerFind::kNone;
  bool refinedThisFrame = false;
  // Frames in a row without a marker (the second look's pace).
  long framesWithoutMarker = 0;

  MarkerDetector() = default;
  MarkerDetector(const MarkerDetector&) = delete;
  MarkerDetector& operator=(const MarkerDetector&) = delete;

  // Makes the extractor and buffers for width x height frames, at once when
  // they already are of that size. A new size forgets the pair remembered
  // from frames of the old one (the points themselves stay). False, with no
  // extractor, when the size is not positive or memory runs out.
  bool prepare(int width, int height);

  // Detects in one frame of the prepared size, as above. True when a marker
  // is known after this frame (points[0].x != -1).
  bool detect(const std::uint8_t* frame, int width, int height, const PointMap* lens = nullptr,
              int channels = 3);

  // Lets the last frame's blobs go (the extractor's clearBlobs()); the next
  // detect() does so itself.
  void clearBlobs();

  // True once a marker has been found.
  bool found() const { return points.points[0].x != -1; }

  // The points the tracking takes, x[8] and y[8]: the refined ones with
  // params.refine, else the whole-pixel ones.
  void trackedPoints(double* x, double* y) const {
    for (int i = 0; i < 8; ++i) {
      x[i] = params.refine ? refinedPoints.x[i] : points.points[i].x;
      y[i] = params.refine ? refinedPoints.y[i] : points.points[i].y;
    }
  }

  // The last frame's blobs and label map; null before the first prepare().
  const BlobExtractor* extractor() const { return extractor_.get(); }
  // The last frame's filtered luma (width x height bytes); null before a
  // detect().
  const std::uint8_t* filtered() const { return filtered_; }

 private:
  void identify(const GreyImage& picture);
  void takeCoveredPoints();

  std::unique_ptr<BlobExtractor> extractor_;
  std::unique_ptr<LocalThresholdSearch> localSearch_;
  std::vector<std::uint8_t> work0_, work1_;
  // This frame's pair came from findCoveredPair, which placed these points.
  bool covered_ = false;
  double coveredX_[8] = {}, coveredY_[8] = {};
  const std::uint8_t* filtered_ = nullptr;
  bool blobsHeld_ = false;
};
