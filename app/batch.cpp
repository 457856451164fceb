#include "app/batch.h"

#include <unistd.h>

#include <cstdio>
#include <limits>
#include <string>

#include "app/camera_calibration.h"
#include "app/frame/frame_timer.h"
#include "app/headless.h"
#include "app/output/recording.h"
#include "app/output/run_outputs.h"
#include "app/frame/tracking_chain.h"
#include "app/frame/view_processing.h"
#include "app/frame/viewer_state.h"
#include "platform/stop_signals.h"

#include "platform/synthetic_camera.h"
#include "tracking/camera_file.h"

namespace viewer {
namespace {

constexpr double kProgressInterval = 0.25;  // seconds between progress lines

// "frame N of T, F frames per second, recording S MB" on one terminal line,
// rewritten; "of T" when the source's length is known, the size while
// recording.
class Progress {
 public:
  Progress(long total, double start) : total_(total), start_(start), shown_(::isatty(2) == 1) {}

  void update(long done, double now, long long recorded, bool last) {
    if (!shown_ || (!last && now - lastShown_ < kProgressInterval)) return;
    lastShown_ = now;
    const double seconds = now - start_;
    const double fps = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    if (total_ > 0 && done <= total_)
      std::fprintf(stderr, "\rarviewer: frame %ld of %ld, %.1f frames per second", done, total_, fps);
    else
      std::fprintf(stderr, "\rarviewer: frame %ld, %.1f frames per second", done, fps);
    if (recorded >= 0) std::fprintf(stderr, ", recording %.1f MB", static_cast<double>(recorded) / 1e6);
    std::fputc(' ', stderr);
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

int writeSyntheticCamera(const ViewerOptions& options) {
  const std::string& source = options.capture.source;
  const std::size_t colon = source.find(':');
  capture::SyntheticOptions synthetic;
  std::string error;
  if (!capture::parseSyntheticOptions(colon == std::string::npos ? "" : source.substr(colon + 1), &synthetic,
                                      &error) ||
      !write_camera_file_opencv_yaml(options.writeCameraPath, capture::syntheticFileLens(synthetic), &error)) {
    std::fprintf(stderr, "arviewer: %s\n", error.c_str());
    return 1;
  }
  std::fprintf(stderr, "Camera written to %s\n", options.writeCameraPath.c_str());
  return 0;
}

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
  std::string error;
  if (!options.cameraPath.empty() && !loadCameraFile(state, options.cameraPath, &error)) {
    std::fprintf(stderr, "arviewer: %s\n", error.c_str());
    return 1;
  }
  setupTracking(state);

  capture::CaptureConfig config = options.capture;
  config.frameExact = true;
  state.device = capture::createCaptureDevice(config, &error);
  if (!state.device) {
    std::fprintf(stderr, "arviewer: no capture source: %s\n", error.c_str());
    releaseTracking(state);
    return 1;
  }
  int status = 0;
  // From here Ctrl-C and SIGTERM end the run at the next frame, with its
  // files closed.
  interrupt::catchStopSignals();
  if (!openRunOutputs(state, options)) {
    interrupt::releaseStopSignals();
    state.device.reset();
    releaseViewBuffers(state);
    releaseTracking(state);
    return 1;
  }
  state.device->connect(0);
  state.device->setLive(1);
  state.device->showDialog(0, nullptr);
  if (!startCameraLens(state, &error)) {
    std::fprintf(stderr, "arviewer: %s\n", error.c_str());
    closeRunOutputs(state);
    state.device.reset();
    releaseViewBuffers(state);
    releaseTracking(state);
    return 1;
  }

  long total = state.device->frameCount();
  if (total > 0 && options.frameLimit > 0 && options.frameLimit < total) total = options.frameLimit;
  const double start = clockSeconds();
  Progress progress(total, start);
  const long limit = options.frameLimit > 0 ? options.frameLimit : std::numeric_limits<long>::max();
  const long done = runFrames(state, limit, [&](ViewerState& s) {
    trackFrame(s);
    recordFrame(s);
    if (!calibration.path.empty()) calibrationTakeFrame(calibration, s);
    progress.update(s.framesProcessed, clockSeconds(), s.recorder ? s.recorder->bytesWritten() : -1, false);
  });
  progress.update(done, clockSeconds(), state.recorder ? state.recorder->bytesWritten() : -1, true);
  const int stopStatus = interrupt::stopExitStatus();
  if (stopStatus == 0 && done < limit && !state.device->finished()) {
    std::fprintf(stderr, "arviewer: no frame from the capture source for %.0f s; giving up\n", kStallSeconds);
    status = 1;
  }

  if (!closeRunOutputs(state)) status = 1;
  interrupt::releaseStopSignals();
  if (status == 0 && !calibration.path.empty()) status = calibrationFinish(calibration);
  state.device.reset();
  releaseViewBuffers(state);
  releaseTracking(state);
  return stopStatus != 0 ? stopStatus : status;
}

}  // namespace viewer
