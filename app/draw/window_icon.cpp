/*
 * Decodes the compiled-in PNG through stb_image into the caller's vector, writing the size only on
 * success.
 */
#include "app/draw/window_icon.h"

#include <stb_image.h>

#include <cstring>

namespace viewer {

bool decodeWindowIcon(std::vector<unsigned char>* rgba, int* width, int* height) {
  rgba->clear();
  if (kWindowIconPngSize == 0) return false;
  int w = 0, h = 0, channels = 0;
  unsigned char* pixels =
      stbi_load_from_memory(kWindowIconPng, static_cast<int>(kWindowIconPngSize), &w, &h, &channels, 4);
  if (pixels == nullptr) return false;
  // Four bytes a pixel whatever channels the PNG has, since the load asked for 4: 32 x 32 gives
  // 4096.
  rgba->assign(pixels, pixels + static_cast<std::size_t>(w) * h * 4);
  stbi_image_free(pixels);
  *width = w;
  *height = h;
  return true;
}

}  // namespace viewer
