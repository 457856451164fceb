// libFuzzer target: a damaged recording replayed as video:PATH does, frame
// exact. The input is written to a .mkv file of this process's own and opened
// through createCaptureDevice; every frame is then grabbed until the source
// ends, at most kMaxFrames of them (and fewer of large frames, so that one
// input stays within the time-out). The file must be refused with a message
// or replayed without a sanitizer report; a frame grabbed has the size the
// source states.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/capture.h"

namespace {

constexpr int kMaxFrames = 300;
// Bytes of frames one input may grab: 300 frames of 160 x 120.
constexpr long long kMaxFrameBytes = 300LL * 160 * 120 * 3;

const std::string& recordingPath() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/arv-fuzz-replay-" + std::to_string(::getpid()) + ".mkv";
  }();
  static const bool removedAtExit = std::atexit([] { std::remove(path.c_str()); }) == 0;
  (void)removedAtExit;
  return path;
}

bool writeFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = recordingPath();
  if (!writeFile(path, data, size)) abort();
  capture::CaptureConfig config;
  config.source = "video:" + path;
  config.frameExact = true;
  std::string error;
  std::unique_ptr<capture::CaptureDevice> device = capture::createCaptureDevice(config, &error);
  if (!device) {
    if (error.empty()) abort();  // a refusal always says why
    return 0;
  }
  if (device->connect(0) != 1 || device->setLive(1) != 1) abort();
  int w = 0, h = 0;
  device->frameSize(&w, &h);
  if (w <= 0 || h <= 0 || w > 8192 || h > 8192) abort();
  const size_t bytes = static_cast<size_t>(w) * h * 3;
  const long long limit = std::max<long long>(1, std::min<long long>(kMaxFrames, kMaxFrameBytes / bytes));
  // Made with new[], as grabFrame may hand the device's buffer back.
  unsigned char* frame = new unsigned char[bytes];
  for (long long k = 0; k < limit && !device->finished(); ++k) {
    if (device->grabFrame(&frame, bytes, 1000) != 1 && device->queryLive(-1) == 0) break;
    int w2 = 0, h2 = 0;
    device->frameSize(&w2, &h2);
    if (w2 != w || h2 != h) abort();
  }
  delete[] frame;
  return 0;
}
