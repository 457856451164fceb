// Image filters over 8-bit images held in caller-owned buffers.
//
// Layout: an image is width x height pixels of `channels` bytes, the rows
// following each other with no padding; the byte of channel c of pixel (x, y)
// is at (y * width + x) * channels + c. Three-channel pixels are blue, green,
// red. Row y - 1 is "up", row y + 1 "down" (memory order). A label map is
// width x height signed 32-bit labels, 0 for background.
//
// Every function is a plain loop over the buffers it is given: none keeps
// state, none allocates, none reports anything. Each returns at once, writing
// nothing, when width, height or channels is 0 or less (and as listed below).
// Each buffer holds width * height pixels of its own channel count.
//
// Pixel-wise filters (each output byte depends on the same input pixel):
//   convertToLuma     3-channel src -> 1-channel dst, every dst byte written.
//   convertToGray     3-channel src -> 1-channel dst, (b + g + r) / 3: the
//                     byte filterGray writes three times.
//   filterLuminance   3 -> 3 channels, all three bytes set to the luma.
//   filterGray        3 -> 3 channels, all three bytes set to (b + g + r) / 3.
//   filterThreshold   255 where src > value (signed comparison), else 0.
//   filterInvert      255 - src.
//   filterNormalize   linear stretch of all bytes together onto lo..hi:
//                     lo + trunc((v - min) * scale), scale being
//                     (hi - lo) / (max - min) rounded to float and the
//                     product exact.
//   normalizeLabels   the same stretch over a label map (width * height *
//                     channels labels), storing the low 8 bits.
// These work in place: src may equal dst (but must not partly overlap it).
//
// Luma: trunc(0.11f b + 0.59f g + 0.3f r), the weights being the float
// numbers nearest 0.11, 0.59 and 0.3 evaluated exactly (in double precision
// the products and sums are exact). Their sum is 1 - 2^-26, so a gray pixel
// (v, v, v) with v >= 1 gives v - 1: white gives 254.
//
// Neighbourhood filters (src and dst are distinct, non-overlapping buffers of
// the same size; every channel is filtered on its own):
//   filterMean          window sum / (2r + 1)^2, truncated.
//   filterMedian        the median of the (2r + 1)^2 window values.
//   filterConservative  the centre clamped to the min..max of the other
//                       window values (radius 0 has none: a plain copy).
//   filterGaussian      `steps` times a separable 1-2-1 smoothing, >> 2 each
//                       pass; steps <= 0 writes nothing.
//   filterLoG           255 where the sum of the existing 4-neighbours minus
//                       4 x centre exceeds the bound (threshold inside,
//                       threshold / 2 on the edges, threshold / 4 at the
//                       corners, truncated toward zero), else 0; writes every
//                       pixel; needs width and height of at least 2 and
//                       writes nothing otherwise.
//   filterSobel         255 where gx^2 + gy^2 > threshold^2, else 0.
// Mean, median and conservative write only the pixels whose window lies
// inside the image, x = r..width-1-r and y = r..height-1-r; a negative radius
// writes nothing. Gaussian and Sobel write x = 1..width-2, y = 1..height-2.
// Every pixel outside those ranges keeps whatever dst held before the call.
//
// filterGaussian reads the border rows and columns of dst as they were before
// the call: they are the fixed frame its passes smooth against (the vertical
// pass of every step reads dst's first and last rows, the horizontal pass of
// every step after the first its first and last columns). It needs no scratch
// image: it works in dst with small buffers on the stack.
//
// filterSobel squares the threshold in 64 bits, so any int is accepted; a
// negative one acts as its absolute value, and from |threshold| = 1141 on
// (the largest gx^2 + gy^2 is 1020^2 + 510^2) every written byte is 0.
//
// normalizeLabels follows the float search that defines the stretch: min
// starts at FLT_MAX and max at FLT_MIN (the smallest positive float, not the
// lowest), so a map whose labels are all below zero stretches from its lowest
// label up to zero rather than to its highest label.
//
// On x86-64 processors with AVX2 the hot loops run in an AVX2 build of the
// same source, chosen at load time; the results are the same bytes.
#pragma once

#include <cstdint>

void convertToLuma(int width, int height, const std::uint8_t* src, std::uint8_t* dst);
void convertToGray(int width, int height, const std::uint8_t* src, std::uint8_t* dst);
void filterLuminance(int width, int height, const std::uint8_t* src, std::uint8_t* dst);
void filterGray(int width, int height, const std::uint8_t* src, std::uint8_t* dst);
void filterThreshold(int width, int height, std::int32_t value, const std::uint8_t* src,
                     std::uint8_t* dst, int channels);
void filterInvert(int width, int height, const std::uint8_t* src, std::uint8_t* dst,
                  int channels);
// Writes nothing when lo > hi. When every byte has the same value every dst
// byte is lo.
void filterNormalize(int width, int height, const std::uint8_t* src, std::uint8_t* dst,
                     int channels, std::uint8_t lo, std::uint8_t hi);
// Writes nothing when lo > hi. When every label has the same value every dst
// byte is 0.
void normalizeLabels(int width, int height, const std::int32_t* labels, std::uint8_t* dst,
                     int channels, std::uint8_t lo, std::uint8_t hi);

void filterMean(int width, int height, int radius, const std::uint8_t* src, std::uint8_t* dst,
                int channels);
void filterMedian(int width, int height, int radius, const std::uint8_t* src, std::uint8_t* dst,
                  int channels);
void filterConservative(int width, int height, int radius, const std::uint8_t* src,
                        std::uint8_t* dst, int channels);
void filterGaussian(int width, int height, int steps, const std::uint8_t* src, std::uint8_t* dst,
                    int channels);
void filterLoG(int width, int height, int threshold, const std::uint8_t* src, std::uint8_t* dst,
               int channels);
void filterSobel(int width, int height, int threshold, const std::uint8_t* src, std::uint8_t* dst,
                 int channels);
