// Still image files (PNG, JPEG, BMP, TGA, binary PGM/PPM) decoded into 8-bit
// pixels, for the images capture source and the scene's textures.
//
// PNG goes through libpng and JPEG through libjpeg-turbo, BMP and TGA through
// a copy of stb_image compiled into this library (so that the sanitizers and
// the fuzzer see it), PGM/PPM through a reader of its own. The format is taken from the content, not
// from the name.
//
// Layout: width * height pixels of `channels` bytes each (1 grey, 2 grey and
// alpha, 3 red green blue, 4 red green blue alpha, as the file has them; a
// palette becomes RGB or RGBA, 16-bit samples keep their high byte), rows top
// first with no padding. The pixels are malloc'd and owned by the StillImage.
//
// Failure: false, with *problem a sentence for the user that follows the file
// name ("FILE: it cannot be read (<cause>; <what to do>)"). A file that is
// not a regular file (a folder, a FIFO, a device) is refused without being
// read; one whose data end before all the pixels its header gives is
// "truncated" (never completed with made-up pixels); one whose header gives
// more than kMaxSide pixels a side or kMaxPixels in all is "too large" and is
// refused before any pixel memory is taken. The same bytes always decode to
// the same pixels. Thread-safe: no global state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace still_image {

constexpr int kMaxSide = 16384;
constexpr int64_t kMaxPixels = int64_t(8192) * 8192;

struct FreeDeleter {
  void operator()(unsigned char* p) const { std::free(p); }
};

struct StillImage {
  int width = 0, height = 0, channels = 0;
  std::unique_ptr<unsigned char, FreeDeleter> pixels;
};

// The size the file's header gives, refused beyond kMaxSide a side only (a
// caller may have lower limits of its own); decodeFile applies kMaxPixels too.
bool readSize(const std::string& path, int* width, int* height, std::string* problem);
// Decodes the whole file.
bool decodeFile(const std::string& path, StillImage* image, std::string* problem);
// Decodes bytes already in memory (the same rules; no file checks).
bool decodeMemory(const unsigned char* data, size_t size, StillImage* image, std::string* problem);

}  // namespace still_image
