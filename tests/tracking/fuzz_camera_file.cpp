// libFuzzer target: any bytes as a camera file (OpenCV YAML or XML, ROS
// YAML) must be read or refused with a message, without a sanitizer report;
// a lens read is then fitted to a few frame sizes as the viewer does.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tracking/camera_file.h"
#include "tests/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = writeFuzzInput(data, size, "camera.yaml");

  Lens lens;
  CameraFileFormat format;
  std::string error;
  if (!read_camera_file(path, &lens, &format, &error)) {
    if (error.empty()) abort();  // a refusal always says why
    return 0;
  }
  const int sizes[][2] = {{640, 480}, {1280, 720}, {1, 1}, {32768, 24576}};
  for (const auto& s : sizes) {
    Lens frame;
    std::string unused;
    lens_for_frame(lens, path, s[0], s[1], &frame, &unused);
  }
  return 0;
}
