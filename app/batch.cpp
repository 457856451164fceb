/*
 * Runs the frame loop without a window and, as a separate job, writes the synthetic source's lens
 * to a camera file. runBatch configures the session, opens its source and starts it, in that
 * order, then steps it until a stop signal or a final outcome. Once the session is configured,
 * each way out passes through closeSession, whose result is the exit status. Progress only reports
 * and has no say in when the run ends.
 */
#include "app/batch.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include <chrono>
#include <thread>

#include "app/frame/frame_timer.h"
#include "app/output/output_paths.h"
#include "app/session.h"
#include "platform/stop_signals.h"

#include "platform/output_file.h"
#include "platform/source_spec.h"
#include "tracking/camera_file.h"

namespace viewer {
namespace {

constexpr double kProgressInterval = 0.25;  // seconds between progress lines

// "frame N of T, F frames per second, recording S MB" on one terminal line,
// rewritten; "of T" when the source's length is known, the size while
// recording.
class Progress {
 public:
  // The terminal test is made once, on descriptor 2; when it fails, update() prints nothing, so a
  // redirected log gets no carriage returns.
  Progress(long total, double start) : total_(total), start_(start), shown_(::isatty(2) == 1) {}

  // last skips the interval test, so the final counts are shown however recent the previous line
  // is.
  void update(long done, double now, long long recorded, bool last) {
    if (!shown_ || (!last && now - lastShown_ < kProgressInterval)) return;
    lastShown_ = now;
    const double seconds = now - start_;
    // The rate is the average since start_, not the current speed: 300 frames in 12 seconds give
    // 25.0.
    const double fps = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    if (total_ > 0 && done <= total_)
      std::fprintf(stderr, "\rarviewer: frame %ld of %ld, %.1f frames per second", done, total_, fps);
    else
      std::fprintf(stderr, "\rarviewer: frame %ld, %.1f frames per second", done, fps);
    // A negative size means there is no recorder; megabytes are decimal, so 2500000 bytes show as
    // 2.5.
    if (recorded >= 0) std::fprintf(stderr, ", recording %.1f MB", static_cast<double>(recorded) / 1e6);
    // The carriage return does not clear the old line; this space wipes one leftover character, as
    // when 10.0 becomes 9.9.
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
  capture::SourceSpec spec;
  std::string error;
  if (!checkRunFiles(options, &error)) {
    std::fprintf(stderr, "arviewer: %s\n", error.c_str());
    return 1;
  }
  const auto existing = options.overwrite ? output_file::Existing::kReplace : output_file::Existing::kRefuse;
  // Parsing comes first and short-circuits, so a bad source leaves the output file untouched; both
  // failures share error.
  if (!capture::parseSourceSpec(options.capture.source, &spec, &error) ||
      !output_file::writeWholeFile(options.writeCameraPath,
                                   camera_file_opencv_yaml_text(capture::syntheticFileLens(spec.synthetic)), existing,
                                   &error)) {
    std::fprintf(stderr, "arviewer: --write-camera: %s\n", error.c_str());
    return 1;
  }
  std::fprintf(stderr, "Camera written to %s\n", options.writeCameraPath.c_str());
  return 0;
}

int runBatch(const ViewerOptions& options) {
  RunSession session;
  ViewerState& state = session.state;
  setUpHeadless(session);
  if (!configureSession(session, options)) return 1;
  std::string error;
  if (!openSessionSource(session, options, &error)) {
    std::fprintf(stderr, "arviewer: no capture source: %s\n", error.c_str());
    return closeSession(session, 1);
  }
  if (!startSession(session, options)) return closeSession(session, 1);

  long total = state.device->frameCount();
  // A known length is cut to the frame limit: 500 frames with a limit of 200 count towards 200. An
  // unknown length stays unknown.
  if (total > 0 && options.frameLimit > 0 && options.frameLimit < total) total = options.frameLimit;
  Progress progress(total, clockSeconds());
  const auto recorded = [&]() { return session.outputs.recorder ? session.outputs.recorder->bytesWritten() : -1; };
  StepOutcome outcome = StepOutcome::kNoFrame;
  // The signal is looked at between steps, so a step already begun is completed.
  while (interrupt::stopSignal() == 0) {
    outcome = stepSession(session);
    if (outcome == StepOutcome::kNoFrame) {
      // Without this pause, waiting for a frame would keep a processor core busy.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    // Outcomes other than kFrame and kDone end the run at once; kDone first updates the progress
    // line.
    if (outcome != StepOutcome::kFrame && outcome != StepOutcome::kDone) break;
    progress.update(state.framesProcessed, clockSeconds(), recorded(), false);
    if (outcome == StepOutcome::kDone) break;
  }
  progress.update(state.framesProcessed, clockSeconds(), recorded(), true);
  return closeSession(session, state.exitStatus);
}

}  // namespace viewer
