// Video4Linux2 cameras as capture devices.
//
// Device index N is the N-th entry of /dev/video* (in numeric order) that
// offers video capture with streaming; a path such as "/dev/video2" names one
// directly. Connect negotiates the requested size (640 x 480 by default; the
// driver may answer with another, which then is the frame size) in YUYV or,
// failing that, Motion-JPEG, with 3 memory-mapped buffers. The configuration
// may ask for a pixel format (then only that one), a frame rate (30 by
// default) and controls. Without a format, Motion-JPEG is taken instead of
// YUYV when YUYV's fastest frame interval at the size
// (VIDIOC_ENUM_FRAMEINTERVALS) gives fewer frames per second than asked and
// Motion-JPEG's gives more. A rate the driver does not give is said on
// standard error with the one it gives. The controls are checked against
// the device's when the device is created (a name it does not have or a
// value it does not take refuses it, with its list of controls), and set in
// their order at every open; one the driver then refuses is said on
// standard error. While live, a
// capture thread of its own decodes each frame into the frame layout of
// capture.h and keeps the newest. Every failure is a message naming the
// device, the step and the system's error text; none ends the process.
//
// A frame the driver reports as failed (EIO from VIDIOC_DQBUF, the error
// flag) or that does not decode is dropped. A device that disappears (an
// unplugged camera: ENODEV, POLLERR) is closed; queryLive answers 0 and
// trouble() says so, and the capture thread tries about once a second to
// open it again: the same path when it is a capture device, else the capture
// device with the same card name and bus. It must offer the same frame size.
// When it streams again, queryLive answers 1 and restarts() rises. A stream
// that delivers nothing for kV4l2StallSeconds is closed and reopened the same
// way.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/capture.h"
#include "platform/frame_exchange.h"

namespace capture {

constexpr double kV4l2StallSeconds = 3.0;
constexpr int kV4l2ReopenMs = 1000;
// A camera busy at start (EBUSY: another program holds it) is asked again
// this many times, kV4l2ReopenMs / 2 apart, before the source is refused
// with a message that says it is busy.
constexpr int kV4l2BusyRetries = 5;

struct V4l2DeviceInfo {
  std::string path;    // "/dev/video0"
  std::string card;    // the device's name
  std::string driver;  // "uvcvideo"
  std::string bus;     // "usb-0000:00:14.0-1"
};

// What a device offers: each pixel format with its frame sizes, and for each
// size its frame rates (frames per second; discrete intervals), or a text
// for sizes and rates given as ranges.
struct V4l2SizeOffer {
  int width = 0;
  int height = 0;
  std::vector<double> rates;
  std::string rateRange;  // "1-30 fps" when the driver gives a range
};
struct V4l2FormatOffer {
  uint32_t pixelFormat = 0;
  std::string description;  // the driver's, e.g. "Motion-JPEG"
  std::vector<V4l2SizeOffer> sizes;
  std::string sizeRange;  // "160x120 to 1920x1080" when the driver gives a range
};

// One control of a device as VIDIOC_QUERY_EXT_CTRL gives it, with its name
// as v4l2-ctl prints it (the driver's name in lower case, each run of other
// characters one '_': "Focus, Absolute" is focus_absolute), the items of a
// menu (VIDIOC_QUERYMENU; an integer menu's items are their numbers) and the
// current value when it can be read.
struct V4l2Control {
  uint32_t id = 0;
  std::string name;
  uint32_t type = 0;  // V4L2_CTRL_TYPE_*
  int64_t minimum = 0, maximum = 0, step = 1, defaultValue = 0;
  uint32_t flags = 0;  // V4L2_CTRL_FLAG_*
  bool hasValue = false;
  int64_t value = 0;
  std::vector<std::pair<int64_t, std::string>> menu;
};

// The control name v4l2-ctl derives from a driver's control name.
std::string v4l2ControlName(const std::string& driverName);

// The controls of the capture device at path, in the driver's order (class
// headings and disabled controls left out); false with *error.
bool queryV4l2Controls(const std::string& path, std::vector<V4l2Control>* controls, std::string* error);

// One line per control for --list-devices and for refusals, each starting
// with `indent`: "brightness (int): min=0 max=255 step=1 default=128 value=128",
// menus with their items, flags such as inactive or read-only at the end.
std::string describeV4l2Controls(const std::vector<V4l2Control>& controls, const std::string& indent);

// Whether every requested NAME=VALUE names a control of `controls` that can
// be set to VALUE (a number, a boolean 0 or 1, a menu item, within the range
// and on the step); false with *error naming the option, the device
// (`deviceName`), what is wrong and then the device's controls.
bool checkV4l2Controls(const std::vector<V4l2Control>& controls,
                       const std::vector<std::pair<std::string, long long>>& requested,
                       const std::string& deviceName, std::string* error);

// The formats of the capture device at path; false with *error.
bool queryV4l2Formats(const std::string& path, std::vector<V4l2FormatOffer>* formats, std::string* error);

// The text of --list-devices: for each capture device in dir, its path, card
// name and bus, then one line per format and size with its frame rates; one
// line "no video capture device found" when there is none (with why devices
// that exist could not be used).
std::string describeV4l2Devices(const std::string& dir = "/dev");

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

// When the frame of a dequeued buffer was captured, in nanoseconds of
// CLOCK_MONOTONIC: the driver's time stamp (seconds, microseconds) when its
// buffer flags say the driver stamps from that clock
// (V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC) and it is neither unset (0) nor later
// than the dequeue; else dequeuedNs, the moment the buffer was dequeued.
std::int64_t v4l2CaptureTimeNs(uint32_t flags, std::int64_t seconds, std::int64_t microseconds,
                               std::int64_t dequeuedNs);

// What the capture thread does with each dequeued buffer: decode it into the
// exchange's back buffer and publish it; a bad buffer (error flag, short,
// corrupt) is dropped and reported on standard error (the first one, then
// every 100th). Separate from the ioctls so that recorded buffers can drive it.
class V4l2FrameHandler {
 public:
  V4l2FrameHandler(const std::string& path, const V4l2Format& format, FrameExchange* exchange);
  // Returns true when the buffer became the newest frame, captured at
  // captureNs (v4l2CaptureTimeNs; 0: now).
  bool handle(const unsigned char* data, size_t bytesUsed, bool errorFlag, std::int64_t captureNs = 0);
  // A frame lost before it reached us (the driver's I/O error).
  void drop(const std::string& reason);
  long badFrames() const { return bad_; }

 private:
  std::string path_;
  V4l2Format format_;
  FrameExchange* exchange_;
  long bad_ = 0;
  void report(const std::string& reason);
};

// A device for config: devicePath when set, else the capture device with
// index config.deviceIndex (connect(n) then takes index deviceIndex + n).
// Null with *error when there is no such device ("no video capture device
// found" when there is none at all).
std::unique_ptr<CaptureDevice> createV4l2Device(const CaptureConfig& config, std::string* error,
                                                const std::string& dir = "/dev");

}  // namespace capture
