// The files a run writes besides the screen: the track log (--track-log),
// the recording (--record) and the pose stream (--pose-stream,
// pose_stream.h), shared by the windowed viewer and the headless batch.
//
// openRunOutputs opens what the options ask for, before any frame is taken:
// false after saying on standard error which file and why, and then state
// holds neither. The paths were checked against the run's inputs and each
// other at the start (output_paths.h); the files are written beside their
// names and renamed when whole, and an existing file is replaced only with
// --overwrite; a pose stream whose host does not resolve is refused too.
// closeRunOutputs closes them: false when the log or the recording is
// incomplete (said on standard error); true when there is none. Dropped pose
// messages do not make a run incomplete.
//
// Units: with --marker-size MM the translations the log and the stream carry
// are scaled from marker units (the design's marker is 25 units long) to
// millimetres, by MM / 25; rotations, focal lengths and pixels are unchanged.
#pragma once

#include <memory>
#include <string>

#include "app/frame/viewer_state.h"
#include "app/output/pose_stream.h"
#include "app/output/track_log.h"
#include "platform/capture.h"
#include "platform/recorder.h"

namespace viewer {

// The run's files: each null when not asked for.
struct RunOutputs {
  std::unique_ptr<TrackLog> trackLog;             // --track-log: one CSV row per processed frame
  std::unique_ptr<capture::FrameRecorder> recorder;  // --record: every processed frame (recording.h)
  std::unique_ptr<PoseStream> poseStream;         // --pose-stream: one message per processed frame
  double translationScale = 1;  // output units per marker unit
  bool millimetres = false;     // --marker-size was given
};

// The design's marker: its long black side is 25 marker units, 250 mm when
// printed at 100 %.
constexpr double kMarkerLongSideUnits = 25.0;

// What a run is asked to write, and what it reads from.
struct RunOutputRequest {
  std::string recordPath;    // --record; empty: none
  std::string trackLogPath;  // --track-log; empty: none
  bool overwrite = false;    // --overwrite
  double markerSize = 0;     // --marker-size, millimetres; 0: marker units
  std::string poseStream;    // --pose-stream; empty: none
  capture::CaptureConfig capture;  // the source, which no output may be
  bool settledColumns = false;     // the track log's settled and outlier columns (the default chain)
};

bool openRunOutputs(RunOutputs& outputs, const RunOutputRequest& request);
bool closeRunOutputs(RunOutputs& outputs);

// The record of the frame just processed: frame = state.framesProcessed - 1,
// found and points from the detector (with --subpixel also the refined
// points, which the log then writes), truth from the device's ground truth of
// the last grab (when it has one), the tracker's camera once calibrated.
TrackLogRow frameRecord(const ViewerState& state);

// Writes frameRecord(state) to outputs.trackLog when there is one; false when
// the log has failed (it then stays silent; its close() reports the error).
bool logFrame(RunOutputs& outputs, const ViewerState& state);

// Every translation of the row (camera and truth) times scale.
void scaleTranslations(TrackLogRow* row, double scale);

// The pose stream's message for the frame just processed: frame and found as
// frameRecord(), the tracker's camera as the sheet's pose while it is usable
// (the track log's pose once the focal length is fixed), translations times
// scale.
PoseMessage frameMessage(const ViewerState& state, double scale, bool millimetres);

// Sends frameMessage(state) when there is a pose stream; false when the
// message was dropped.
bool streamFrame(RunOutputs& outputs, const ViewerState& state);

}  // namespace viewer
