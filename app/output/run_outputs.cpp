#include "app/output/run_outputs.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "app/output/recording.h"
#include "app/output/track_log.h"

namespace viewer {
namespace {

// Whether path names the file or folder the capture source reads (the same
// file through any name or link: the same device and inode).
bool isTheSource(const std::string& path, const std::string& source) {
  if (source.empty()) return false;
  struct stat out {};
  struct stat in {};
  return stat(path.c_str(), &out) == 0 && stat(source.c_str(), &in) == 0 && out.st_dev == in.st_dev &&
         out.st_ino == in.st_ino;
}

}  // namespace

bool openRunOutputs(RunOutputs& outputs, const RunOutputRequest& options) {
  const std::string source = capture::sourceFilePath(options.capture);
  for (const auto& [option, path] : {std::make_pair("--record", options.recordPath),
                                     std::make_pair("--track-log", options.trackLogPath)}) {
    if (!path.empty() && isTheSource(path, source)) {
      std::fprintf(stderr, "arviewer: %s: %s is the capture source itself; write to another file\n", option,
                   path.c_str());
      return false;
    }
  }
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
    columns.settled = options.settledColumns;
    outputs.trackLog = TrackLog::open(options.trackLogPath, columns, &error);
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
  // The original chain logs its camera once the focal length is fixed; the
  // default one from the first frame, with whether it is settled.
  const bool logged = tracker.params.design ? tracker.calibrated : tracker.cameraUsable;
  if (logged && usableCamera(tracker.camera)) {
    row.hasPose = true;
    row.settled = tracker.calibrated;
    row.outlier = tracker.outlier;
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
