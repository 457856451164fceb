#include "app/batch.h"

#include <unistd.h>

#include <cstdio>
#include <limits>
#include <string>

#include "app/camera_calibration.h"
#include "app/frame_timer.h"
#include "app/headless.h"
#include "app/recording.h"
#include "app/run_outputs.h"
#include "app/tracking_chain.h"
#include "app/view_processing.h"
#include "app/viewer_state.h"

namespace viewer {
namespace {

constexpr double kProgressInterval = 0.25;  // seconds between progress lines

// "frame N of T, F frames per second" on one terminal line, rewritten.
class Progress {
 public:
  Progress(long total, double start) : total_(total), start_(start), shown_(total > 0 && ::isatty(2) == 1) {}

  void update(long done, double now, bool last) {
    if (!shown_ || (!last && now - lastShown_ < kProgressInterval)) return;
    lastShown_ = now;
    const double seconds = now - start_;
    const double fps = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    if (done <= total_)
      std::fprintf(stderr, "\rarviewer: frame %ld of %ld, %.1f frames per second ", done, total_, fps);
    else
      std::fprintf(stderr, "\rarviewer: frame %ld, %.1f frames per second ", done, fps);
    if (last) std::fputc('\n', stderr);
    std::fflush(stderr);
  }

 private:
  long total_;
  double start_;
  bool shown_;
  double lastShown_ = -1.0;
};

}  // namespace

int runBatch(const ViewerOptions& options) {
  ViewerState state;
  state.frameLimit = options.frameLimit;
  createSlots(state);
  // Only the detection view feeds the tracking; the colour views' filter
  // settings, which it follows, need no image of their own.
  state.threeViewMode = false;
  state.slots[kDetectionView]->detect = true;
  // Calibrating rests on the sub-pixel points and the sides' samples.
  state.subpixel = options.subpixel || !options.calibrationPath.empty();
  CameraCalibrationRun calibration;
  calibration.path = options.calibrationPath;
  state.knownFocalLength = options.focalLength;
  state.knownFieldOfView = options.fieldOfView;
  setupTracking(state);

  capture::CaptureConfig config = options.capture;
  config.frameExact = true;
  std::string error;
  state.device = capture::createCaptureDevice(config, &error);
  if (!state.device) {
    std::fprintf(stderr, "arviewer: no capture source: %s\n", error.c_str());
    releaseTracking(state);
    return 1;
  }
  int status = 0;
  if (!openRunOutputs(state, options)) {
    state.device.reset();
    releaseViewBuffers(state);
    releaseTracking(state);
    return 1;
  }
  state.device->connect(0);
  state.device->setLive(1);
  state.device->showDialog(0, nullptr);

  long total = state.device->frameCount();
  if (total > 0 && options.frameLimit > 0 && options.frameLimit < total) total = options.frameLimit;
  const double start = clockSeconds();
  Progress progress(total, start);
  const long limit = options.frameLimit > 0 ? options.frameLimit : std::numeric_limits<long>::max();
  const long done = runFrames(state, limit, [&](ViewerState& s) {
    updateTracking(s, s.frame.width, s.frame.height);
    recordFrame(s);
    if (!calibration.path.empty()) calibrationTakeFrame(calibration, s);
    progress.update(s.framesProcessed, clockSeconds(), false);
  });
  progress.update(done, clockSeconds(), true);
  if (done < limit && !state.device->finished()) {
    std::fprintf(stderr, "arviewer: no frame from the capture source for %.0f s; giving up\n", kStallSeconds);
    status = 1;
  }

  if (!closeRunOutputs(state)) status = 1;
  if (status == 0 && !calibration.path.empty()) status = calibrationFinish(calibration);
  state.device.reset();
  releaseViewBuffers(state);
  releaseTracking(state);
  return status;
}

}  // namespace viewer
