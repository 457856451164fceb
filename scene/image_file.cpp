/*
 * Turns an image path into 8-bit pixels through stb_image. Each read first passes
 * checkRegularFile, and a failure leaves its reason in a per-thread buffer that image_file_error
 * hands out. Callers of image_file_read_planes size their planes beforehand, so it compares the
 * decoded size with theirs before copying.
 */
#include "scene/image_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <stb_image.h>

namespace {

// Success does not clear the text, so it is meaningful only right after a failure.
thread_local char lastError[256] = "";

// Answers 1 so that callers can return it directly; longer reasons are cut to 255 characters.
int failWith(const char* reason) {
  std::snprintf(lastError, sizeof lastError, "%s", reason);
  return 1;
}

// stb reads any stream; a FIFO or a device would be read without end.
int checkRegularFile(const char* path) {
  struct stat st;
  if (path == nullptr) return failWith("no file name");
  if (stat(path, &st) != 0) return failWith(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return failWith("not a regular file");
  return 0;
}

}  // namespace

const char* image_file_error() { return lastError; }

int image_file_size(const char* path, int* width, int* height) {
  if (checkRegularFile(path) != 0) return 1;
  int w = 0, h = 0, n = 0;
  // Reads only the header, so a size answered here does not promise that the pixels decode.
  if (!stbi_info(path, &w, &h, &n)) return failWith(stbi_failure_reason());
  if (w <= 0 || h <= 0) return failWith("empty image");
  if (width) *width = w;
  if (height) *height = h;
  return 0;
}

uint8_t* image_file_decode(const char* path, int* width, int* height) {
  if (checkRegularFile(path) != 0) return nullptr;
  stbi_set_flip_vertically_on_load_thread(1);  // bottom row first, as texture rows
  int w = 0, h = 0, n = 0;
  unsigned char* pixels = stbi_load(path, &w, &h, &n, 3);
  // The flag outlasts the load, so it is reset before any return; other stb loads on this thread
  // would otherwise come out flipped.
  stbi_set_flip_vertically_on_load_thread(0);
  if (pixels == nullptr) {
    failWith(stbi_failure_reason());
    return nullptr;
  }
  if (width) *width = w;
  if (height) *height = h;
  return pixels;
}

void image_file_free(uint8_t* pixels) { stbi_image_free(pixels); }

int image_file_read_planes(const char* path, int width, int height, uint8_t* red, uint8_t* green, uint8_t* blue) {
  if (checkRegularFile(path) != 0) return 1;
  if (red == nullptr || green == nullptr || blue == nullptr) return failWith("no planes");
  stbi_set_flip_vertically_on_load_thread(1);  // bottom row first, as texture rows
  int w = 0, h = 0, n = 0;
  unsigned char* pixels = stbi_load(path, &w, &h, &n, 3);
  stbi_set_flip_vertically_on_load_thread(0);
  if (pixels == nullptr) return failWith(stbi_failure_reason());
  // The planes hold width * height bytes, so a larger image would be written past their ends.
  if (w != width || h != height) {
    stbi_image_free(pixels);
    return failWith("the image size changed while reading");
  }
  const size_t count = size_t(w) * size_t(h);
  // Pixels are packed three bytes each: pixel 2 sits at bytes 6, 7 and 8.
  for (size_t i = 0; i < count; ++i) {
    red[i] = pixels[3 * i];
    green[i] = pixels[3 * i + 1];
    blue[i] = pixels[3 * i + 2];
  }
  stbi_image_free(pixels);
  return 0;
}
