// Video4Linux2 cameras as capture devices.
//
// Device index N is the N-th entry of /dev/video* (in numeric order) that
// offers video capture with streaming; a path such as "/dev/video2" names one
// directly. Connect negotiates the requested size (640 x 480 by default; the
// driver may answer with another, which then is the frame size) in YUYV or,
// failing that, Motion-JPEG, with 4 memory-mapped buffers. While live, a
// capture thread of its own decodes each frame into the frame layout of
// capture.h and keeps the newest. Every failure is a message naming the
// device, the step and the system's error text; none ends the process. A
// device that disappears (unplugged) stops the capture: queryLive answers 0.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/capture.h"
#include "platform/frame_exchange.h"

namespace capture {

struct V4l2DeviceInfo {
  std::string path;    // "/dev/video0"
  std::string card;    // the device's name
  std::string driver;  // "uvcvideo"
};

// Opens path and asks what it is. Returns false with *error ("PATH: not a
// character device", "PATH: not a V4L2 device (VIDIOC_QUERYCAP: ...)",
// "PATH: offers no video capture", ...) unless it is a streaming capture
// device.
bool probeV4l2Device(const std::string& path, V4l2DeviceInfo* info, std::string* error);

// The capture devices among dir/video<N>, in order of N. Entries that are not
// capture devices are left out; why, when problems is not null.
std::vector<V4l2DeviceInfo> listV4l2CaptureDevices(const std::string& dir = "/dev",
                                                   std::vector<std::string>* problems = nullptr);

// The negotiated format of a stream.
struct V4l2Format {
  uint32_t pixelFormat = 0;  // V4L2_PIX_FMT_YUYV or V4L2_PIX_FMT_MJPEG
  int width = 0;
  int height = 0;
  uint32_t bytesPerLine = 0;  // YUYV row stride; 0 means 2 width
  bool fullRange = false;     // YUYV quantisation
};

// Decodes one dequeued buffer (bytesUsed bytes) into bgr, width x height x 3.
// Returns false with *error for a short, corrupt or unsupported buffer.
bool decodeV4l2Frame(const V4l2Format& format, const unsigned char* data, size_t bytesUsed, unsigned char* bgr,
                     std::string* error);

// What the capture thread does with each dequeued buffer: decode it into the
// exchange's back buffer and publish it; a bad buffer (error flag, short,
// corrupt) is dropped and reported on standard error (the first one, then
// every 100th). Separate from the ioctls so that recorded buffers can drive it.
class V4l2FrameHandler {
 public:
  V4l2FrameHandler(const std::string& path, const V4l2Format& format, FrameExchange* exchange);
  // Returns true when the buffer became the newest frame.
  bool handle(const unsigned char* data, size_t bytesUsed, bool errorFlag);
  long badFrames() const { return bad_; }

 private:
  std::string path_;
  V4l2Format format_;
  FrameExchange* exchange_;
  long bad_ = 0;
};

// A device for config: devicePath when set, else the capture device with
// index config.deviceIndex (connect(n) then takes index deviceIndex + n).
// Null with *error when there is no such device ("no video capture device
// found" when there is none at all).
std::unique_ptr<CaptureDevice> createV4l2Device(const CaptureConfig& config, std::string* error,
                                                const std::string& dir = "/dev");

}  // namespace capture
