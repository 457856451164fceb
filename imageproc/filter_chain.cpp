#include "imageproc/filter_chain.h"

#include <cstddef>
#include <cstring>
#include <utility>

#include "imageproc/filters.h"

namespace {

using Byte = std::uint8_t;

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

}  // namespace

// The filters leave the one-pixel border of Mean, Median, Conservative,
// Gaussian and Sobel unwritten; it is set first, so that it does not carry a
// picture of an earlier frame (for the detection, the ring of old bytes
// around a Sobel image would be labelled as a frame-sized blob).
void runFilterChain(const FilterSettings& s, int w, int h, int ch, Byte** current, Byte** other) {
  if (w <= 0 || h <= 0) return;
  Byte*& cur = *current;
  Byte*& oth = *other;
  const std::uint32_t f = s.filters;
  auto smoothing = [&](void (*filter)(int, int, int, const Byte*, Byte*, int), int parameter) {
    copyBorder(cur, oth, w, h, ch);
    filter(w, h, parameter, cur, oth, ch);
    std::swap(cur, oth);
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
    if (w < 2 || h < 2) zeroBorder(oth, w, h, ch);
    filterLoG(w, h, s.logThreshold, cur, oth, ch);
    std::swap(cur, oth);
  }
  if (f & kFilterSobel) {
    zeroBorder(oth, w, h, ch);
    filterSobel(w, h, s.sobelThreshold, cur, oth, ch);
    std::swap(cur, oth);
  }
  if (f & kFilterThreshold) {
    filterThreshold(w, h, s.thresholdValue, cur, oth, ch);
    std::swap(cur, oth);
  }
  if (f & kFilterInvert) {
    filterInvert(w, h, cur, oth, ch);
    std::swap(cur, oth);
  }
  if (f & kFilterNormalize) {
    filterNormalize(w, h, cur, oth, ch, 0, 255);
    std::swap(cur, oth);
  }
}
