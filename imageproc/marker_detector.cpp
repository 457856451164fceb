#include "imageproc/marker_detector.h"

#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "imageproc/filters.h"

bool MarkerDetector::prepare(int width, int height) {
  BlobExtractor* ex = extractor_.get();
  if (ex != nullptr && ex->width() == width && ex->height() == height) return true;
  // A new size: a new extractor (its point pool is sized for the frame), and
  // the pair remembered from frames of the old size is dropped. The marker
  // points themselves stay, as nothing sets them back to "not found".
  extractor_.reset();
  blobsHeld_ = false;
  filtered_ = nullptr;
  search = MarkerSearch{};
  if (width <= 0 || height <= 0) return false;
  std::unique_ptr<BlobExtractor> fresh(new (std::nothrow) BlobExtractor);
  if (!fresh) return false;
  try {
    if (!fresh->initialise(width, height)) return false;
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    work0_.assign(bytes, 0);
    work1_.assign(bytes, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  extractor_ = std::move(fresh);
  return true;
}

// The identification over the edge chain's blobs, with the second look as in
// the header. Where the edge chain's own pair is found, its points stand.
void MarkerDetector::identify(const GreyImage& picture) {
  MarkerFind how = findMarkerPoints(*extractor_, points, search);
  const long misses = framesWithoutMarker;
  const bool look = misses < params.secondLookPatience ||
                    (params.secondLookStride > 0 && misses % params.secondLookStride == 0);
  if (how != MarkerFind::kDesign && params.secondLook && params.chain.filters == kDefaultFilters && look) {
    if (!localSearch_) localSearch_ = std::make_unique<LocalThresholdSearch>();
    PixelPoint outer[4], inner[4];
    if (localSearch_->find(picture, outer, inner) &&
        (how == MarkerFind::kNone ||
         markerPairMisfit(outer, inner) < markerPairMisfit(search.outer, search.inner))) {
      takeMarkerPair(outer, inner, points, search);
      how = MarkerFind::kMended;
    }
  }
  covered_ = false;
  if (how == MarkerFind::kNone && params.coveredCorner && look) {
    PixelPoint outer[4], inner[4];
    if (findCoveredPair(picture, *extractor_, coveredX_, coveredY_, outer, inner)) {
      takeMarkerPair(outer, inner, points, search);
      how = MarkerFind::kMended;
      covered_ = true;
    }
  }
  framesWithoutMarker = how == MarkerFind::kNone ? misses + 1 : 0;
  if (how == MarkerFind::kMended && !covered_) placeFoundCorners(picture, points, search);
  lastFind = how;
}

// The covered pair's placed points for the whole-pixel ones they round to
// (the identification has put them in the marker's order).
void MarkerDetector::takeCoveredPoints() {
  for (int i = 0; i < 8; ++i) {
    for (int j = i < 4 ? 0 : 4; j < (i < 4 ? 4 : 8); ++j) {
      if (std::lround(coveredX_[j]) == points.points[i].x && std::lround(coveredY_[j]) == points.points[i].y) {
        refinedPoints.x[i] = coveredX_[j];
        refinedPoints.y[i] = coveredY_[j];
        break;
      }
    }
  }
}

void MarkerDetector::clearBlobs() {
  if (blobsHeld_ && extractor_) extractor_->clearBlobs();
  blobsHeld_ = false;
}

bool MarkerDetector::detect(const std::uint8_t* frame, int width, int height, const PointMap* lens,
                            int channels) {
  refinedThisFrame = false;
  BlobExtractor* ex = extractor_.get();
  if (frame == nullptr || ex == nullptr || ex->width() != width || ex->height() != height ||
      (channels != 1 && channels != 3)) {
    lastFind = MarkerFind::kNone;
    return found();
  }
  clearBlobs();

  std::uint8_t* current = work0_.data();
  std::uint8_t* other = work1_.data();
  // The chain writes its buffers, never the caller's frame: a grey frame is
  // copied in.
  if (channels == 3) {
    convertToLuma(width, height, frame, current);
  } else {
    std::memcpy(current, frame, work0_.size());
  }
  runFilterChain(params.chain, width, height, 1, &current, &other);
  filtered_ = current;

  ex->labelImage(current);
  ex->buildHulls();
  blobsHeld_ = true;
  const MarkerPoints pointsBefore = points;
  const MarkerSearch searchBefore = search;
  const GreyImage picture{frame, width, height, channels};
  identify(picture);
  if (params.refine && found()) {
    // A refusal makes the frame one without a marker: the points and the
    // search are put back as they were before the identification.
    if (refineMarkerPoints(picture, points, &refinedPoints, lens, nullptr, params.boundedLevels)) {
      refinedThisFrame = true;
    } else if (params.keepUnrefined && lastFind != MarkerFind::kNone) {
      for (int i = 0; i < 8; ++i) {
        refinedPoints.x[i] = points.points[i].x;
        refinedPoints.y[i] = points.points[i].y;
      }
      if (covered_) takeCoveredPoints();
    } else {
      points = pointsBefore;
      search = searchBefore;
    }
  }
  return found();
}
