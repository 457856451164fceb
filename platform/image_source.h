// Image files replayed as a capture source: "images:PATH[,rate=N]".
//
// PATH is one image or a folder whose PNG, JPEG, BMP and TGA files are taken
// in byte order of their names (other files are ignored). They are delivered
// at a steady rate (30 frames per second unless rate= says otherwise), in a
// loop, on a thread of their own, in the frame layout of capture.h; or,
// frame-exact, one image per grab from the first one on (see replay_device.h).
// Every file is decoded once when the source is made: only an image that
// decodes completely counts, and every image must have the first usable one's
// size. One that does not, or that cannot be read, is skipped with a message
// naming it. The source answers null when no image is usable, and its error
// then lists the files with their reasons.
//
// The frames decoded then are kept, in the frame layout, the first files
// first, while together they take at most keepBytes (unless told,
// kImageCacheBytes = 512 MiB: 582 frames of 640 x 480, 194 of 1280 x 720);
// the files past that are decoded again on every pass. A kept frame stays
// what its file held at the start.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/capture.h"

namespace capture {

// The most bytes of decoded frames an images source keeps.
constexpr size_t kImageCacheBytes = size_t{512} << 20;

struct ImageSourceOptions {
  std::string path;
  double rate = 30;  // frames per second
  bool frameExact = false;  // CaptureConfig::frameExact
  size_t keepBytes = kImageCacheBytes;  // decoded frames kept at most
};

// Parses the text after "images:": PATH, then optional ",key=value" items at
// its end (rate), split as key_value_list.h says. False with *error naming
// the option when malformed or given twice.
bool parseImageSourceOptions(const std::string& text, ImageSourceOptions* options, std::string* error);

// The images of path in delivery order (a folder's image files by name, or
// the one file); false with *error when path does not exist or holds none.
bool listImageFiles(const std::string& path, std::vector<std::string>* files, std::string* error);

// The source: null with *error when no usable image exists (the path and
// each file's reason: the first five, then how many more). Unusable images
// are reported on standard error as they are skipped.
std::unique_ptr<CaptureDevice> createImageSource(const ImageSourceOptions& options, std::string* error);

}  // namespace capture
