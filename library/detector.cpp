/*
 * Translates a public frame, parameters and camera lens into what the viewer's MarkerDetector
 * takes, and its answer back into a Detection. detect() first brings the pixels into packed,
 * bottom-first rows, then fits the lens if a camera is given, copies the parameters, runs the
 * detection and turns the points back into the frame's row order. Impl holds what lasts between
 * calls: the inner detector, the conversion buffer and the last fitted lens. A frame or lens that
 * is refused throws before the inner detector is touched.
 */
#include "arviewer/detector.h"

#include <algorithm>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "imageproc/filter_chain.h"
#include "imageproc/marker_detector.h"
#include "tracking/camera_file.h"
#include "tracking/lens_point_map.h"
#include "library/internal.h"

namespace arviewer {

// Both sides convert to std::uint32_t, so constants of different types are compared by value
// alone.
constexpr bool sameBit(std::uint32_t a, std::uint32_t b) { return a == b; }
// toInternal() hands the filter mask over unchanged, so a bit that differed between the two sets
// would switch on another filter; here it stops the build instead.
static_assert(sameBit(kFilterMean, ::kFilterMean) && sameBit(kFilterMedian, ::kFilterMedian) &&
                  sameBit(kFilterConservative, ::kFilterConservative) &&
                  sameBit(kFilterGaussian, ::kFilterGaussian) && sameBit(kFilterLoG, ::kFilterLoG) &&
                  sameBit(kFilterSobel, ::kFilterSobel) && sameBit(kFilterThreshold, ::kFilterThreshold) &&
                  sameBit(kFilterInvert, ::kFilterInvert) && sameBit(kFilterNormalize, ::kFilterNormalize) &&
                  sameBit(kDefaultFilters, ::kDefaultFilters),
              "the public filter bits are the detection's");

// A field not copied here keeps the default of MarkerDetectorParams, so a new public parameter has
// no effect until it gets a line in this function.
MarkerDetectorParams detail::toInternal(const DetectorParams& p) {
  MarkerDetectorParams q;
  q.chain.filters = p.chain.filters;
  q.chain.gaussianSteps = p.chain.gaussianSteps;
  q.chain.logThreshold = p.chain.logThreshold;
  q.chain.sobelThreshold = p.chain.sobelThreshold;
  q.chain.thresholdValue = p.chain.thresholdValue;
  q.secondLook = p.secondLook;
  q.secondLookPatience = p.secondLookPatience;
  q.secondLookStride = p.secondLookStride;
  q.refine = p.refine;
  q.keepUnrefined = p.keepUnrefined;
  q.boundedLevels = p.boundedLevels;
  q.coveredCorner = p.coveredCorner;
  return q;
}

struct Detector::Impl {
  MarkerDetector detector;
  // Kept between calls so that frames of the same size reuse its memory; viewerLayout() may return
  // a pointer into it, which holds only until the next resize.
  std::vector<std::uint8_t> buffer;  // the frame in the detector's layout, when it is not already
  // The last camera file's lens fitted to a frame size, and what it was
  // fitted from: fitted again only when either changes.
  bool haveFitted = false;
  ::Lens fileLens, fitted;
  std::string filePath;
};

namespace {

// Exact comparison is enough, as any difference at all should lead to a new fit. A NaN equals
// nothing, so a lens holding one is fitted again on each call.
bool sameLens(const ::Lens& a, const ::Lens& b) {
  return a.fx == b.fx && a.fy == b.fy && a.cx == b.cx && a.cy == b.cy && a.coefficients == b.coefficients &&
         a.width == b.width && a.height == b.height && std::equal(a.k, a.k + 8, b.k);
}

}  // namespace

Detector::Detector(const DetectorParams& p) : params(p), impl_(new Impl) {}
// The destructor and the moves are defined here because unique_ptr needs the complete Impl to
// delete it, and the header only declares it.
Detector::~Detector() = default;
Detector::Detector(Detector&&) noexcept = default;
Detector& Detector::operator=(Detector&&) noexcept = default;

// Replacing the whole Impl also drops the buffer and the fitted lens; params lies outside it and
// keeps its values.
void Detector::reset() { impl_.reset(new Impl); }

const std::uint8_t* detail::viewerLayout(const Frame& frame, std::vector<std::uint8_t>* buffer) {
  if (frame.data == nullptr) throw std::invalid_argument("the frame has no data");
  if (frame.width <= 0 || frame.height <= 0) {
    throw std::invalid_argument("the frame's size " + std::to_string(frame.width) + " x " +
                                std::to_string(frame.height) + " is not positive");
  }
  const int channels = bytesPerPixel(frame.format);
  const std::size_t rowBytes = static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(channels);
  const std::size_t stride = frame.stride == 0 ? rowBytes : static_cast<std::size_t>(frame.stride);
  // The sign is tested on the original value: a stride of -1 cast to size_t becomes the largest
  // size_t and would pass the second test.
  if (frame.stride < 0 || stride < rowBytes) {
    throw std::invalid_argument("the frame's stride " + std::to_string(frame.stride) + " is less than a row of " +
                                std::to_string(rowBytes) + " bytes");
  }
  const bool swap = frame.format == PixelFormat::kRgb;
  // The caller's own bytes are returned here and the buffer stays as it was, so the result must
  // not outlive the frame's data.
  if (!swap && stride == rowBytes && frame.rows == RowOrder::kBottomFirst) return frame.data;

  buffer->resize(rowBytes * static_cast<std::size_t>(frame.height));
  for (int r = 0; r < frame.height; ++r) {
    // Destination row 0 is the bottom of the picture. For a top-first frame of height 480, r = 0
    // reads source row 479 and r = 479 reads row 0.
    const int from = frame.rows == RowOrder::kBottomFirst ? r : frame.height - 1 - r;
    const std::uint8_t* src = frame.data + static_cast<std::size_t>(from) * stride;
    std::uint8_t* dst = buffer->data() + static_cast<std::size_t>(r) * rowBytes;
    if (!swap) {
      std::memcpy(dst, src, rowBytes);
      continue;
    }
    // rowBytes is a multiple of 3 for RGB, so the last step ends exactly at the row's end; bytes R
    // G B are stored as B G R.
    for (std::size_t i = 0; i < rowBytes; i += 3) {
      dst[i] = src[i + 2];
      dst[i + 1] = src[i + 1];
      dst[i + 2] = src[i];
    }
  }
  return buffer->data();
}

Detection Detector::detect(const Frame& frame, const CameraFile* camera) {
  const std::uint8_t* pixels = detail::viewerLayout(frame, &impl_->buffer);
  const int w = frame.width, h = frame.height;
  // The refinement's lens is in the detector's rows, from the bottom.
  PointMap map{};
  if (camera != nullptr) {
    Impl& m = *impl_;
    const ::Lens fileLens = detail::toInternal(camera->lens);
    // The fit depends on the file's lens, its path and the frame size, so a change in one of them
    // calls for a new fit. haveFitted comes first, as the other fields mean nothing before a fit
    // has succeeded.
    if (!m.haveFitted || !sameLens(fileLens, m.fileLens) || camera->path != m.filePath || m.fitted.width != w ||
        m.fitted.height != h) {
      std::string error;
      // Cleared before m.fitted is handed out for writing: if the fit fails and throws, the next
      // call does not take the leftover values for a valid fit.
      m.haveFitted = false;
      if (!lens_for_frame(fileLens, camera->path, w, h, &m.fitted, &error)) throw std::invalid_argument(error);
      m.haveFitted = true;
      m.fileLens = fileLens;
      m.filePath = camera->path;
    }
    map = lensPointMap(m.fitted);
  }
  MarkerDetector& d = impl_->detector;
  // Copied on each call, which is what lets the caller change params between frames.
  d.params = detail::toInternal(params);
  if (!d.prepare(w, h)) throw std::bad_alloc();
  d.detect(pixels, w, h, camera != nullptr ? &map : nullptr, bytesPerPixel(frame.format));
  d.clearBlobs();

  Detection out;
  out.found = d.found();
  out.how = d.lastFind == MarkerFind::kDesign ? Find::kDesign
            : d.lastFind == MarkerFind::kMended ? Find::kMended
                                                : Find::kNone;
  out.refined = d.refinedThisFrame;
  out.width = w;
  out.height = h;
  out.rows = frame.rows;
  const bool top = frame.rows == RowOrder::kTopFirst;
  double tx[8], ty[8];
  d.trackedPoints(tx, ty);  // as the viewer's tracking chain takes them
  for (int i = 0; i < 8; ++i) {
    out.x[i] = tx[i];
    out.bottomUpY[i] = ty[i];
    // Rows are mirrored about the picture's middle: with h = 480, a bottom-up 100.25 becomes
    // 378.75. bottomUpY keeps the unmirrored value, since mirroring back could round differently.
    out.y[i] = top ? (h - 1) - ty[i] : ty[i];
    out.pixelX[i] = d.points.points[i].x;
    out.pixelY[i] = top ? (h - 1) - d.points.points[i].y : d.points.points[i].y;
  }
  return out;
}

}  // namespace arviewer
