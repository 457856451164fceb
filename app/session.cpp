#include "app/session.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "app/frame/frame_timer.h"
#include "app/frame/tracking_chain.h"
#include "app/output/output_paths.h"
#include "app/output/recording.h"
#include "platform/stop_signals.h"

namespace viewer {
namespace {

// Takes the frame for the calibration; in the window also shows its progress
// on the HUD. True once the solution is stable and the run should end.
bool calibrationStep(RunSession& session) {
  CameraCalibrationRun& run = session.calibration;
  ViewerState& state = session.state;
  calibrationTakeFrame(run, state);
  if (!session.calibrationEndsRun) return false;
  const bool stable = calibrationUpdate(run);
  const std::vector<std::string> lines = calibrationPanelLines(run);
  for (int i = 0; i < ScreenText::kMaxNoticeLines; ++i)
    state.screen.noticeLines[i] = i < static_cast<int>(lines.size()) ? lines[i] : std::string();
  state.screen.coverageCells = run.coverageCells;
  state.screen.coverageCols = kCalibrationCoverageCols;
  state.screen.coverageRows = kCalibrationCoverageRows;
  if (state.screen.coverageCells.empty()) state.screen.coverageCells.assign(static_cast<std::size_t>(kCalibrationCoverageCols) * kCalibrationCoverageRows, 0);
  return stable;
}

// A file of the run whose write failed at this frame (a full disk, a reader
// of standard output gone): said at once on standard error and on screen,
// the run's status becomes 1, and a headless run, which has nothing else to
// give, ends. A failed track log is closed there and then (nothing of a
// regular file is kept); a stopped recording keeps its frames (recording.h).
bool noteWriteFailures(RunSession& session, const std::string& recordFailure) {
  RunOutputs& outputs = session.outputs;
  ViewerState& state = session.state;
  std::vector<std::string> failures;
  if (!recordFailure.empty()) failures.push_back(recordFailure);
  if (outputs.trackLog && outputs.trackLog->failed()) {
    std::string error;
    outputs.trackLog->close(&error);
    failures.push_back("--track-log: " + error + "; the log ends here");
    outputs.trackLog.reset();
  }
  for (const std::string& failure : failures) {
    std::fprintf(stderr, "arviewer: %s\n", failure.c_str());
    state.writeTrouble = failure;
    state.exitStatus = 1;
  }
  return !failures.empty() && session.headless;
}

}  // namespace

void setUpHeadless(RunSession& session) {
  session.headless = true;
  ViewerState& state = session.state;
  createSlots(state);
  state.panel.threeViewMode = false;
  state.viewsShown = false;
  state.slots[kDetectionView]->detect = true;
}

bool configureSession(RunSession& session, const ViewerOptions& options) {
  ViewerState& state = session.state;
  // Every file the run writes is checked before anything is read or opened.
  std::string error;
  if (!checkRunFiles(options, &error)) {
    std::fprintf(stderr, "arviewer: %s\n", error.c_str());
    return false;
  }
  state.frameLimit = options.frameLimit;
  state.subpixelAsked = options.subpixel;
  setTrackingChain(state, options.trackingDesign);
  state.tracker.params.knownFocalLength = options.focalLength;
  state.tracker.params.knownFieldOfView = options.fieldOfView;
  if (!options.calibrationPath.empty()) {
    // The views rest on the sub-pixel points and the sides' samples, which
    // need detection.
    session.calibration.path = options.calibrationPath;
    session.calibration.overwrite = options.overwrite;
    state.detector.params.refine = true;
  }
  if (!options.cameraPath.empty() && !state.tracker.loadCameraFile(options.cameraPath, &error)) {
    std::fprintf(stderr, "arviewer: %s\n", error.c_str());
    return false;
  }
  setupTracking(state);
  return true;
}

bool openSessionSource(RunSession& session, const ViewerOptions& options, std::string* error) {
  capture::CaptureConfig config = options.capture;
  config.frameExact = session.headless || options.frameLimit > 0;
  session.state.device = capture::createCaptureDevice(config, error);
  return session.state.device != nullptr;
}

bool startSession(RunSession& session, const ViewerOptions& options) {
  ViewerState& state = session.state;
  // From here Ctrl-C, SIGTERM and SIGHUP end the run at the next frame, with
  // its files closed.
  interrupt::catchStopSignals();
  // Failures here leave the device not live; the loop then waits.
  state.device->connect(0);
  state.device->setLive(1);
  state.device->showDialog(0, nullptr);
  // The last check that can refuse the run comes before any output is
  // opened: a refused run leaves every file as it was.
  std::string error;
  if (!startCameraLens(state, &error)) {
    std::fprintf(stderr, "arviewer: %s\n", error.c_str());
    interrupt::releaseStopSignals();
    state.device.reset();
    return false;
  }
  RunOutputRequest request;
  request.recordPath = options.recordPath;
  request.trackLogPath = options.trackLogPath;
  request.overwrite = options.overwrite;
  request.markerSize = options.markerSize;
  request.poseStream = options.poseStream;
  request.capture = options.capture;
  request.settledColumns = !options.trackingDesign;
  if (!openRunOutputs(session.outputs, request)) {
    interrupt::releaseStopSignals();
    state.device.reset();
    return false;
  }
  session.opened = true;
  state.lastProgress = clockSeconds();
  // The motion filter's time step: the source's own rate where it has one.
  const double rate = state.device->frameRate();
  if (rate > 0 && std::isfinite(rate)) state.tracker.params.frameRate = rate;
  return true;
}

StepOutcome stepSession(RunSession& session, AfterViewFn afterView, AfterFrameFn afterFrame) {
  ViewerState& state = session.state;
  if (!idleStep(state, afterView)) {
    if (state.device && state.device->finished()) return StepOutcome::kFinished;
    const double now = clockSeconds();
    if (session.headless ? sourceStalled(state, now) : scriptedRunStalled(state, now)) {
      std::fprintf(stderr, "arviewer: no frame from the capture source for %.0f s; giving up\n", kStallSeconds);
      state.exitStatus = 1;
      return StepOutcome::kStalled;
    }
    return StepOutcome::kNoFrame;
  }
  state.lastProgress = clockSeconds();
  trackFrame(state);
  if (afterFrame != nullptr) afterFrame(session);
  std::string recordFailure;
  recordFrame(session.outputs, state, &recordFailure);
  logFrame(session.outputs, state);
  // Right after the log's row, so that a listener has it as soon as a pipe
  // reading the log does.
  streamFrame(session.outputs, state);
  bool done = noteWriteFailures(session, recordFailure);
  if (!session.calibration.path.empty() && calibrationStep(session)) done = true;
  if (state.frameLimit > 0 && state.framesProcessed >= state.frameLimit) done = true;
  return done ? StepOutcome::kDone : StepOutcome::kFrame;
}

int closeSession(RunSession& session, int status) {
  ViewerState& state = session.state;
  const int stopStatus = interrupt::stopExitStatus();
  if (session.opened) {
    if (!closeRunOutputs(session.outputs)) status = 1;
    // What was gathered is solved and written also when the camera was lost
    // or a stop signal came, with the handlers still caught: a signal during
    // the solve then ends nothing half-written.
    if (!session.calibration.path.empty()) {
      const int calibrated = calibrationFinish(session.calibration);
      if (status == 0) status = calibrated;
    }
    interrupt::releaseStopSignals();
    session.opened = false;
  }
  state.device.reset();
  releaseViewBuffers(state);
  state.tracker.pointFilter.release();
  state.tracker.poseFilter.release();
  return stopStatus != 0 ? stopStatus : status;
}

}  // namespace viewer
