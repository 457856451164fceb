/*
 * Decodes an image file into one malloc'd RGB buffer with its rows flipped, then hands that buffer
 * out whole or splits it into three planes. Both decoding entry points go through
 * decodeRgbBottomUp, while the size query uses readSize alone. Failures leave their reason in a
 * per-thread buffer that later successes do not clear.
 */
#include "scene/image_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/still_image.h"

namespace {

thread_local char lastError[512] = "";

// Cuts the reason to 511 characters; the constant 1 lets callers record and return a failure in
// one statement.
int failWith(const std::string& reason) {
  std::snprintf(lastError, sizeof lastError, "%s", reason.c_str());
  return 1;
}

// The file as RGB rows bottom first (texture rows); null with lastError set.
uint8_t* decodeRgbBottomUp(const char* path, int* width, int* height) {
  if (path == nullptr) {
    failWith("no file name");
    return nullptr;
  }
  still_image::StillImage image;
  std::string problem;
  if (!still_image::decodeFile(path, &image, &problem)) {
    failWith(problem);
    return nullptr;
  }
  const int w = image.width, h = image.height, n = image.channels;
  auto* rgb = static_cast<uint8_t*>(std::malloc(size_t(w) * size_t(h) * 3));
  if (rgb == nullptr) {
    failWith("out of memory");
    return nullptr;
  }
  // Grey gives three equal samples; alpha is dropped.
  for (int r = 0; r < h; ++r) {
    // With h = 4, source row 0 lands in output row 3. The leading size_t cast keeps the offset
    // product out of int arithmetic.
    const uint8_t* in = image.pixels.get() + size_t(r) * w * n;
    uint8_t* out = rgb + size_t(h - 1 - r) * w * 3;
    for (int c = 0; c < w; ++c, in += n, out += 3) {
      if (n >= 3) {
        out[0] = in[0], out[1] = in[1], out[2] = in[2];
      } else {
        out[0] = out[1] = out[2] = in[0];
      }
    }
  }
  *width = w;
  *height = h;
  return rgb;
}

}  // namespace

const char* image_file_error() { return lastError; }

int image_file_size(const char* path, int* width, int* height) {
  if (path == nullptr) return failWith("no file name");
  int w = 0, h = 0;
  std::string problem;
  if (!still_image::readSize(path, &w, &h, &problem)) return failWith(problem);
  if (width) *width = w;
  if (height) *height = h;
  return 0;
}

uint8_t* image_file_decode(const char* path, int* width, int* height) {
  int w = 0, h = 0;
  uint8_t* rgb = decodeRgbBottomUp(path, &w, &h);
  // On failure the caller's width and height stay untouched; either pointer may be null.
  if (rgb != nullptr) {
    if (width) *width = w;
    if (height) *height = h;
  }
  return rgb;
}

// Pairs with the malloc in decodeRgbBottomUp; null is harmless.
void image_file_free(uint8_t* pixels) { std::free(pixels); }

int image_file_read_planes(const char* path, int width, int height, uint8_t* red, uint8_t* green, uint8_t* blue) {
  if (red == nullptr || green == nullptr || blue == nullptr) return failWith("no planes");
  int w = 0, h = 0;
  uint8_t* rgb = decodeRgbBottomUp(path, &w, &h);
  if (rgb == nullptr) return 1;
  // Must precede the plane writes: the caller's planes hold width * height bytes, and a larger
  // image would overrun them.
  if (w != width || h != height) {
    std::free(rgb);
    return failWith("the image size changed while reading");
  }
  const size_t count = size_t(w) * size_t(h);
  for (size_t i = 0; i < count; ++i) {
    red[i] = rgb[3 * i];
    green[i] = rgb[3 * i + 1];
    blue[i] = rgb[3 * i + 2];
  }
  std::free(rgb);
  return 0;
}
