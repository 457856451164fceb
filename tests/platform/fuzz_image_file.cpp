// libFuzzer target: any bytes as an image file must be read or refused
// without a sanitizer report, both by the image source (one file, its first
// frame grabbed) and by the scene's texture reader.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/image_source.h"
#include "scene/image_file.h"
#include "tests/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = writeFuzzInput(data, size, "image.png");

  capture::ImageSourceOptions options;
  options.path = path;
  options.frameExact = true;
  std::string error;
  if (auto device = capture::createImageSource(options, &error)) {
    device->connect(0);
    device->setLive(1);
    int w = 0, h = 0;
    device->frameSize(&w, &h);
    if (w <= 0 || h <= 0) abort();
    std::vector<unsigned char> frame(static_cast<size_t>(w) * h * 3);
    unsigned char* planes[1] = {frame.data()};
    if (device->grab(planes, -1, 0) != 1) abort();
  } else if (error.empty()) {
    abort();
  }

  int w = 0, h = 0;
  if (image_file_size(path.c_str(), &w, &h) && w > 0 && h > 0 && w <= 4096 && h <= 4096) {
    std::vector<uint8_t> r(static_cast<size_t>(w) * h), g(r.size()), b(r.size());
    image_file_read_planes(path.c_str(), w, h, r.data(), g.data(), b.data());
  }
  std::remove(path.c_str());
  return 0;
}
