// Plain reference filters for the differential tests: straight loops written
// from the filters' definitions, one pixel and one channel at a time, with no
// attention to speed. Same arguments and buffers as imageproc/filters.h.
#pragma once

#include <cstdint>

namespace ref {

void convertToLuma(int w, int h, const std::uint8_t* src, std::uint8_t* dst);
void filterLuminance(int w, int h, const std::uint8_t* src, std::uint8_t* dst);
void filterGray(int w, int h, const std::uint8_t* src, std::uint8_t* dst);
void filterThreshold(int w, int h, std::int32_t value, const std::uint8_t* src, std::uint8_t* dst,
                     int ch);
void filterInvert(int w, int h, const std::uint8_t* src, std::uint8_t* dst, int ch);
void filterNormalize(int w, int h, const std::uint8_t* src, std::uint8_t* dst, int ch,
                     std::uint8_t lo, std::uint8_t hi);
void normalizeLabels(int w, int h, const std::int32_t* labels, std::uint8_t* dst, int ch,
                     std::uint8_t lo, std::uint8_t hi);
void filterMean(int w, int h, int r, const std::uint8_t* src, std::uint8_t* dst, int ch);
void filterMedian(int w, int h, int r, const std::uint8_t* src, std::uint8_t* dst, int ch);
void filterConservative(int w, int h, int r, const std::uint8_t* src, std::uint8_t* dst, int ch);
void filterGaussian(int w, int h, int steps, const std::uint8_t* src, std::uint8_t* dst, int ch);
void filterLoG(int w, int h, int t, const std::uint8_t* src, std::uint8_t* dst, int ch);
void filterSobel(int w, int h, int t, const std::uint8_t* src, std::uint8_t* dst, int ch);

}  // namespace ref
