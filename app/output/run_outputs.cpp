#include "app/output/run_outputs.h"

#include <cstdio>
#include <string>

#include "app/output/recording.h"
#include "app/output/track_log.h"

namespace viewer {
bool openRunOutputs(RunOutputs& outputs, const RunOutputRequest& options) {
  // The recording first: until its end it is a hidden file beside its
  // name, so a track log that cannot be opened leaves nothing behind.
  std::string error;
  if (!options.recordPath.empty() && !openRecording(outputs, options.recordPath, options.overwrite, &error)) {
    std::fprintf(stderr, "arviewer: --record: %s\n", error.c_str());
    return false;
  }
  if (!options.trackLogPath.empty()) {
    TrackLogColumns columns;
    columns.groundTruth = capture::isSyntheticSource(options.capture);
    columns.pose = true;
    outputs.trackLog = TrackLog::open(options.trackLogPath, columns, &error,
                                      options.overwrite ? output_file::Existing::kReplace
                                                        : output_file::Existing::kRefuse);
    if (!outputs.trackLog) {
      std::fprintf(stderr, "arviewer: --track-log: %s\n", error.c_str());
      discardRecording(outputs);
      return false;
    }
  }
  return true;
}

bool closeRunOutputs(RunOutputs& outputs) {
  bool complete = true;
  std::string error;
  if (outputs.trackLog && !outputs.trackLog->close(&error)) {
    std::fprintf(stderr, "arviewer: --track-log: %s\n", error.c_str());
    complete = false;
  }
  if (!finishRecording(outputs)) complete = false;
  return complete;
}

TrackLogRow frameRecord(const ViewerState& state) {
  TrackLogRow row;
  const MarkerDetector& detector = state.detector;
  const MarkerTracker& tracker = state.tracker;
  row.frame = state.framesProcessed - 1;
  row.found = detector.found();
  for (int i = 0; i < 8; ++i) row.points[i] = detector.points.points[i];
  if (detector.params.refine) {
    row.refined = true;
    for (int i = 0; i < 8; ++i) {
      row.refinedPoints[i][0] = detector.refinedPoints.x[i];
      row.refinedPoints[i][1] = detector.refinedPoints.y[i];
    }
  }
  const capture::GroundTruth* truth = state.device ? state.device->groundTruth() : nullptr;
  if (truth != nullptr) {
    row.hasTruth = true;
    for (int i = 0; i < 8; ++i) {
      row.truth[i][0] = truth->points[i][0];
      row.truth[i][1] = truth->points[i][1];
    }
    row.truthFocal = truth->f;
    for (int i = 0; i < 9; ++i) row.truthRotation[i] = truth->r[i];
    for (int i = 0; i < 3; ++i) row.truthTranslation[i] = truth->t[i];
  }
  if (tracker.calibrated && usableCamera(tracker.camera)) {
    row.hasPose = true;
    row.focal = tracker.camera.focalLength;
    for (int i = 0; i < 9; ++i) row.rotation[i] = tracker.camera.rotation[i];
    for (int i = 0; i < 3; ++i) row.translation[i] = tracker.camera.translation[i];
    tracker.projectionCamera(state.frame.width, state.frame.height, &row.focalY, &row.principalX,
                             &row.principalY);
  }
  return row;
}

bool logFrame(RunOutputs& outputs, const ViewerState& state) {
  if (!outputs.trackLog) return true;
  return outputs.trackLog->write(frameRecord(state));
}

}  // namespace viewer
