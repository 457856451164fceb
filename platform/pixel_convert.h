// Pixel conversions of the capture sources into the frame layout: width x
// height x 3 bytes, blue-green-red, the first row being the bottom row of the
// picture. Plain functions over caller buffers; nothing is kept between calls.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace capture {

// YUYV 4:2:2 (bytes Y0 U Y1 V for each pair of pixels), rows of `stride`
// bytes, top row first. fullRange: Y and chroma span 0..255 (JFIF); otherwise
// ITU-R BT.601 studio range (Y 16..235, chroma 16..240), which cameras send
// unless they say otherwise. Needs an even width, stride >= 2 width and
// size >= stride (height - 1) + 2 width; returns false, writing nothing,
// otherwise.
// On x86-64 it converts 32 pixels at a time with AVX2, or 16 with SSSE3,
// each byte equal to the plain per-pixel formula's.
bool yuyvToBgr(const unsigned char* src, size_t size, int width, int height, size_t stride, bool fullRange,
               unsigned char* bgr);
// The same with at most vector level `level` (0 plain, 1 SSSE3, 2 AVX2; no
// more than the processor has), for tests that compare them.
bool yuyvToBgrAtLevel(const unsigned char* src, size_t size, int width, int height, size_t stride, bool fullRange,
                      unsigned char* bgr, int level);

// One JPEG picture (a Motion-JPEG frame; one without Huffman tables uses the
// standard tables of the JPEG standard's annex K) that must be exactly
// width x height. Returns false with *error on corrupt data or another size;
// bgr may then be partly written.
bool jpegToBgr(const unsigned char* src, size_t size, int width, int height, unsigned char* bgr, std::string* error);

// Baseline JPEG with libjpeg's defaults (4:2:0 chroma, as webcams send) of
// width x height pixels of 3 bytes, top row first, blue-green-red when `bgr`
// is true and red-green-blue otherwise, at `quality` (1 to 100). False, with
// *out emptied, when libjpeg fails or the system was built without it.
bool encodeJpeg(const unsigned char* pixels, int width, int height, bool bgr, int quality,
                std::vector<unsigned char>* out);

// Interleaved 8-bit pixels of `channels` (1 grey, 2 grey + alpha, 3 RGB,
// 4 RGBA), top row first, as image decoders return them.
void topDownToBgr(const unsigned char* src, int width, int height, int channels, unsigned char* bgr);

}  // namespace capture
