// The video capture service: one interface, several sources.
//
// A CaptureDevice delivers the newest frame of a source that produces frames
// on a thread of its own. Frames are width x height x 3 bytes, blue-green-red
// per pixel, the first row being the bottom row of the picture.
//
// Sources (CaptureConfig::source; the table of kinds and the one parser of
// the description are in source_spec.h, option lists in key_value_list.h):
//   ""                          the first video capture device (V4L2), or the
//                               one named by devicePath / deviceIndex
//                               (see v4l2_camera.h); YUYV or Motion-JPEG
//   "synthetic[:k=v,...]"       a rendered marker (see synthetic_camera.h)
//   "images:PATH[,rate=N]"      an image file or a folder of them, looping
//                               (see image_source.h)
//   "video:PATH[,loop=0|1]"     a video file decoded with FFmpeg's libraries
//                               (see video_source.h)
//
// createCaptureDevice answers null when the source does not exist (no camera:
// "no video capture device found"; a missing folder; a malformed option, which
// the message names); the reason is then in *error. Every operation is called
// from the viewer's one thread; the device's own thread only fills its newest
// frame behind its own lock. Destroying the device stops its thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace capture {

struct CaptureConfig {
  std::string source;      // as above
  std::string devicePath;  // "/dev/videoK"; overrides deviceIndex
  int deviceIndex = 0;     // N-th device that offers video capture
  int width = 0;           // requested size; 0 x 0 means the source's default
  int height = 0;          // (cameras: 640 x 480; synthetic: unless size=;
                           // images: ignored, frames have the images' size)
  // File sources (images, video): every grab takes the file's next frame,
  // decoded on the caller's thread without pacing, so that the k-th frame
  // processed is the k-th frame of the file whatever the processing speed
  // (scripted and batch runs). Without it they play on a thread of their own
  // at their frame rate, and a slow viewer sees only the newest frame. Live
  // sources ignore it.
  bool frameExact = false;
  // Cameras only (v4l2_camera.h), ignored by the other sources: the frame
  // rate to ask for (0: 30 when the device lets us choose), the pixel format
  // ("yuyv", "mjpeg", or empty: chosen by size and rate) and the controls to
  // set, by their names as v4l2-ctl prints them, in this order, at every open.
  int fps = 0;
  std::string pixelFormat;
  std::vector<std::pair<std::string, long long>> controls;
};

// What the synthetic camera knows about the frame it rendered. Pixel
// coordinates are in memory order (column, row; row 0 is the first row of the
// frame buffer, i.e. the bottom row of the picture).
struct GroundTruth {
  double f = 0;           // focal length, pixels (fx of a lens)
  // The rest of the lens of the synthetic camera (tracking/lens.h, memory
  // order): fy, the principal point and k1 k2 p1 p2 k3; without lens options
  // fy = f, (cx, cy) = (W/2, H/2) and no distortion.
  double fy = 0, cx = 0, cy = 0;
  double k[5] = {};
  double r[9] = {};       // rotation, row-major: camera point = R [X Y 0]^T + T
  double t[3] = {};       // translation, marker units
  double points[8][2] = {};  // image positions of the marker's eight points
  bool markerVisible = false;  // all eight points inside the frame
  long frameNumber = -1;
};

class CaptureDevice {
 public:
  virtual ~CaptureDevice() = default;

  // Connects the device with the given index of this source (0 for all but
  // cameras, where it counts on from deviceIndex). Returns 1 on success, 0 on
  // failure (message on standard error).
  virtual int connect(int index) = 0;
  // 1 starts capture, 0 stops it. Returns 1 on success, 0 on failure.
  virtual int setLive(int live) = 0;
  // Nonzero while frames are being captured; 0 when not connected, stopped,
  // or gone (an unplugged camera). The argument is ignored (-1 = query).
  virtual int queryLive(int query) = 0;
  // Prints the device's configuration once, on standard error (Linux has
  // no standard dialog).
  virtual int showDialog(int number, void* parent) = 0;
  // Size of the negotiated format; 0 x 0 while there is none.
  virtual void frameSize(int* width, int* height) = 0;
  // Copies the newest frame into planes[0] (width x height x 3 bytes; mode -1
  // copies unchanged, the only mode). Waits at most timeoutMs for a frame newer
  // than the last one grabbed, and not at all once the source has stopped.
  // Returns 1 when a new frame was copied, 0 otherwise (planes[0] untouched).
  virtual int grab(unsigned char* const* planes, int mode, int timeoutMs) = 0;
  // grab(frame, -1, timeoutMs) into *frame, a buffer of `bytes` bytes made
  // with new[] that the caller owns. A device whose new frame waits whole in
  // a buffer of its own of that size may hand that buffer over instead of
  // copying it: *frame then points to it, and the caller's old buffer is the
  // device's. The default copies.
  virtual int grabFrame(unsigned char** frame, std::size_t bytes, int timeoutMs) {
    (void)bytes;
    return grab(frame, -1, timeoutMs);
  }
  // Ground truth of the frame last copied by grab, or null for real sources.
  virtual const GroundTruth* groundTruth() const { return nullptr; }
  // When the frame last grabbed was captured, in nanoseconds of the
  // monotonic clock (CLOCK_MONOTONIC, which std::chrono::steady_clock reads
  // on Linux): a camera's buffer time stamp when the driver stamps from that
  // clock, else the moment the capture thread took the buffer; for the other
  // sources the moment the frame was made. 0 when unknown (no frame yet, a
  // frame-exact file, which is made when it is asked for).
  virtual std::int64_t captureTimeNs() const { return 0; }
  // One line that says what this source is, for start-up messages.
  virtual std::string describe() const = 0;
  // The rate the source delivers at, frames per second; 0 when unknown.
  virtual double frameRate() const { return 0; }
  // Frames in one pass of a file source; -1 for live sources and files that
  // do not say.
  virtual long frameCount() const { return -1; }
  // True once the source has ended for good and its last frame has been
  // grabbed (a video at its end without loop); queryLive then answers 0 too.
  // A live source that stops (an unplugged camera) has not finished.
  virtual bool finished() { return false; }
  // While a live source is away and being brought back (an unplugged camera
  // that is reopened about once a second), one line for the user that names
  // it; empty otherwise. queryLive answers 0 meanwhile.
  virtual std::string trouble() { return std::string(); }
  // How many times the source has come back after going away; frames after
  // a rise come from a new stream (a tracked marker must be found again).
  virtual long restarts() { return 0; }
};

// Whether config.source is a well-formed source description (a known kind,
// known option names, values of the right form), without opening anything:
// false with *error naming what is wrong. A source that passes may still fail
// to start (no camera, a missing folder); createCaptureDevice says so.
bool checkCaptureSource(const CaptureConfig& config, std::string* error);

// Whether config.source is the synthetic camera, the one source that knows
// the true marker points and camera of every frame.
bool isSyntheticSource(const CaptureConfig& config);

// The file or folder a file source reads ("images:PATH", "video:PATH": the
// PATH), so that the run's outputs can keep off it; empty for cameras, the
// synthetic camera and a malformed source.
std::string sourceFilePath(const CaptureConfig& config);

// Creates the device for config.source, or null with *error set.
std::unique_ptr<CaptureDevice> createCaptureDevice(const CaptureConfig& config, std::string* error);

}  // namespace capture
