// The filter chain a view runs over its image: the bits that select filters
// and their values, and the chain itself in its fixed order.
//
// Buffers: `current` and `other` are width x height x channels bytes (1 or 3
// channels), caller-owned. Each selected filter reads *current and writes
// *other, after which the two pointers are exchanged, so *current always
// holds the latest image when the chain returns; which of the two buffers
// that is depends on how many filters ran.
//
// Order: Mean, Median, Conservative (radius 1), Gaussian (gaussianSteps;
// none when not positive), LoG (logThreshold), Sobel (sobelThreshold),
// Threshold (thresholdValue), Invert, Normalize (0..255), each when its bit
// is set. Luminance and Gray are per-pixel colour steps that the colour views
// apply in place before the chain, and the detection view does not consult;
// Cos and Radial select nothing.
//
// Pixels a neighbourhood filter does not compute (the one-pixel border of
// Mean, Median, Conservative, Gaussian and Sobel) are made independent of
// earlier frames: Sobel's border is 0 (no edge), the smoothing filters'
// border is the unfiltered input (Gaussian smooths against it).
#pragma once

#include <cstdint>

// Bits of FilterSettings::filters, in the panel's order.
enum FilterBit : std::uint32_t {
  kFilterLuminance = 0x0001,
  kFilterGray = 0x0002,
  kFilterMean = 0x0004,
  kFilterMedian = 0x0008,
  kFilterConservative = 0x0010,
  kFilterGaussian = 0x0020,
  kFilterLoG = 0x0040,
  kFilterSobel = 0x0080,
  kFilterCos = 0x0100,
  kFilterRadial = 0x0200,
  kFilterThreshold = 0x0400,
  kFilterInvert = 0x0800,
  kFilterNormalize = 0x1000,
};

// The detection's default chain, and every view's filters at start.
constexpr std::uint32_t kDefaultFilters = kFilterLuminance | kFilterSobel;

struct FilterSettings {
  std::uint32_t filters = kDefaultFilters;
  std::int32_t gaussianSteps = 1;
  std::int32_t logThreshold = 15;
  std::int32_t sobelThreshold = 200;
  std::int32_t thresholdValue = 150;
};

// Runs the chain as above over *current. Nothing happens for a size that is
// not positive.
void runFilterChain(const FilterSettings& settings, int width, int height, int channels, std::uint8_t** current,
                    std::uint8_t** other);
