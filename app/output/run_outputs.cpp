/*
 * Opens a run's optional outputs, fills them from the viewer's state after each processed frame,
 * and closes them. The opening step also fixes the unit scale, which logFrame() and streamFrame()
 * later apply to translations. Log and stream take separate paths: frameRecord() builds a row in
 * marker units that is scaled afterwards, while frameMessage() scales as it copies. Both read the
 * detector and tracker as the current frame left them, so they belong after processing and before
 * the next frame.
 */
#include "app/output/run_outputs.h"

#include <cstdio>
#include <string>

#include "app/output/recording.h"
#include "app/output/track_log.h"

namespace viewer {
bool openRunOutputs(RunOutputs& outputs, const RunOutputRequest& options) {
  // The paths were checked against the run's inputs and each other at the
  // start (output_paths.h). The stream before the files: a host that does
  // not resolve leaves no file behind.
  std::string error;
  if (!options.poseStream.empty()) {
    outputs.poseStream = std::make_unique<PoseStream>();
    if (!outputs.poseStream->open(options.poseStream, &error)) {
      std::fprintf(stderr, "arviewer: --pose-stream: %s\n", error.c_str());
      outputs.poseStream.reset();
      return false;
    }
  }
  if (options.markerSize > 0) {
    // A 50 mm marker gives 50 / 25 = 2, so a translation of 30 marker units goes out as 60 mm.
    // Without a size the scale keeps its default of 1.
    outputs.translationScale = options.markerSize / kMarkerLongSideUnits;
    outputs.millimetres = true;
  }
  // The recording before the log: until its end it is a hidden file beside its
  // name, so a track log that cannot be opened leaves nothing behind.
  if (!options.recordPath.empty() && !openRecording(outputs, options.recordPath, options.overwrite, &error)) {
    std::fprintf(stderr, "arviewer: --record: %s\n", error.c_str());
    outputs.poseStream.reset();
    return false;
  }
  if (!options.trackLogPath.empty()) {
    TrackLogColumns columns;
    columns.groundTruth = capture::isSyntheticSource(options.capture);
    columns.pose = true;
    columns.settled = options.settledColumns;
    outputs.trackLog = TrackLog::open(options.trackLogPath, columns, &error,
                                      options.overwrite ? output_file::Existing::kReplace
                                                        : output_file::Existing::kRefuse);
    if (!outputs.trackLog) {
      std::fprintf(stderr, "arviewer: --track-log: %s\n", error.c_str());
      // The outputs opened by the earlier steps are given up too, so a failed start leaves no
      // recorder or stream behind for the caller to close.
      discardRecording(outputs);
      outputs.poseStream.reset();
      return false;
    }
  }
  return true;
}

bool closeRunOutputs(RunOutputs& outputs) {
  bool complete = true;
  std::string error;
  // A failure here does not return early: the recording and the stream must still be closed. The
  // log is closed but not released, and asking it again gives the same answer.
  if (outputs.trackLog && !outputs.trackLog->close(&error)) {
    std::fprintf(stderr, "arviewer: --track-log: %s\n", error.c_str());
    complete = false;
  }
  if (!finishRecording(outputs)) complete = false;
  if (outputs.poseStream) {
    outputs.poseStream->close();
    outputs.poseStream.reset();
  }
  return complete;
}

TrackLogRow frameRecord(const ViewerState& state) {
  TrackLogRow row;
  const MarkerDetector& detector = state.detector;
  const MarkerTracker& tracker = state.tracker;
  // The count already includes this frame: it is 1 after the first, which gives row 0. Called
  // before the count moves, this would number the first frame -1.
  row.frame = state.framesProcessed - 1;
  row.found = detector.found();
  for (int i = 0; i < 8; ++i) row.points[i] = detector.points.points[i];
  // The points are copied whether or not a marker was found; the log's writer looks at row.found
  // before it uses either set.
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
    // With params.design set this is true in each row that has a pose, since calibrated was the
    // condition for logging. In the other chain it tells early poses from settled ones.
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

void scaleTranslations(TrackLogRow* row, double scale) {
  // Camera and truth are scaled alike so that they stay comparable. The log computes its sheet and
  // camera centre columns from these values when it writes the row, so they follow without a step
  // of their own.
  for (int i = 0; i < 3; ++i) {
    row->translation[i] *= scale;
    row->truthTranslation[i] *= scale;
  }
}

bool logFrame(RunOutputs& outputs, const ViewerState& state) {
  if (!outputs.trackLog) return true;
  TrackLogRow row = frameRecord(state);
  if (outputs.translationScale != 1) scaleTranslations(&row, outputs.translationScale);
  return outputs.trackLog->write(row);
}

PoseMessage frameMessage(const ViewerState& state, double scale, bool millimetres) {
  PoseMessage m;
  const MarkerTracker& tracker = state.tracker;
  m.frame = state.framesProcessed - 1;
  m.found = state.detector.found();
  m.settled = tracker.calibrated;
  m.millimetres = millimetres;
  const int width = state.frame.width, height = state.frame.height;
  // This is wider than frameRecord()'s test: with params.design set, a usable camera that is not
  // yet calibrated is streamed but leaves the log's pose empty. The frame size must be positive
  // because the camera is computed for it.
  m.hasPose = usableCamera(tracker.camera) && (tracker.calibrated || tracker.cameraUsable) && width > 0 && height > 0;
  // Without a pose the message still carries frame, found, settled and the unit; the fields below
  // keep their defaults.
  if (!m.hasPose) return m;
  const TrackedCamera camera = tracker.tracked(width, height);
  for (int i = 0; i < 9; ++i) m.rotation[i] = camera.sheetRotation[i];
  for (int i = 0; i < 3; ++i) {
    m.translation[i] = camera.sheetTranslation[i] * scale;
    m.cameraCentre[i] = camera.cameraCentre[i] * scale;
  }
  m.fx = camera.camera.focalLength;
  m.fy = camera.fy;
  // Memory-order rows count from the bottom row; the message's from the top.
  m.cx = camera.cx;
  // The first and last rows swap, hence height - 1: with 480 rows, 240 from the bottom becomes 239
  // from the top.
  m.cy = static_cast<double>(height - 1) - camera.cy;
  m.width = width;
  m.height = height;
  return m;
}

bool streamFrame(RunOutputs& outputs, const ViewerState& state) {
  if (!outputs.poseStream) return true;
  return outputs.poseStream->send(frameMessage(state, outputs.translationScale, outputs.millimetres));
}

}  // namespace viewer
