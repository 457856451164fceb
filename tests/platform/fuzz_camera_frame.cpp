// libFuzzer target: a camera buffer through the frame decoding of the camera
// source (decodeV4l2Frame), Motion-JPEG or YUYV, must be decoded or refused
// without a sanitizer report. Input: one byte whose low bit picks YUYV, the
// frame's width and height (two little-endian bytes each, taken modulo 1024
// and 768, plus one), then the buffer.
#include <linux/videodev2.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/v4l2_camera.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  capture::V4l2Format format;
  format.pixelFormat = (data[0] & 1) ? V4L2_PIX_FMT_YUYV : V4L2_PIX_FMT_MJPEG;
  format.width = (data[1] | (data[2] << 8)) % 1024 + 1;
  format.height = (data[3] | (data[4] << 8)) % 768 + 1;
  format.fullRange = (data[0] & 2) != 0;
  if (format.pixelFormat == V4L2_PIX_FMT_YUYV) format.width += format.width & 1;
  std::vector<unsigned char> bgr(static_cast<size_t>(format.width) * format.height * 3);
  // The buffer in a copy of its own size, so that a read past it is caught.
  const std::vector<unsigned char> frame(data + 5, data + size);
  std::string error;
  if (!capture::decodeV4l2Frame(format, frame.data(), frame.size(), bgr.data(), &error) && error.empty()) abort();
  return 0;
}
