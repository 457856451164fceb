// A picture handed to the library: pointer, size, row stride, pixel format
// and the order of its rows.
//
// Layout: `height` rows of `width` pixels; each pixel is 1 byte (kGrey) or
// 3 bytes (kBgr: blue, green, red; kRgb: red, green, blue), the pixels of a
// row directly after each other. Row k starts `stride` bytes after row k - 1;
// a stride of 0 means rows directly after each other (width x bytes per
// pixel), as does a stride of exactly that; a stride between the two is
// refused. Row order: kTopFirst, the first row in memory is the top of the
// picture (OpenCV, FFmpeg, image files, NumPy arrays); kBottomFirst, it is
// the bottom (OpenGL textures, the viewer's own frames).
//
// Pixel coordinates that come back (detector.h, tracker.h) are (column, row)
// in the frame's own row order: column 0 at the left, row 0 the first row in
// memory, pixel centres at whole numbers.
//
// Ownership: a Frame only points at the caller's bytes, which must stay valid
// and unchanged for the call it is passed to; nothing keeps it after that.
#pragma once

#include <cstddef>
#include <cstdint>

namespace arviewer {

enum class PixelFormat { kGrey, kBgr, kRgb };
enum class RowOrder { kTopFirst, kBottomFirst };

// Bytes per pixel: 1 for kGrey, 3 for kBgr and kRgb.
constexpr int bytesPerPixel(PixelFormat format) { return format == PixelFormat::kGrey ? 1 : 3; }

struct Frame {
  const std::uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  std::ptrdiff_t stride = 0;  // bytes from one row to the next; 0: width * bytesPerPixel(format)
  PixelFormat format = PixelFormat::kBgr;
  RowOrder rows = RowOrder::kTopFirst;
};

}  // namespace arviewer
