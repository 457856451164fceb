// The files a run writes besides the screen: the track log (--track-log) and
// the recording (--record), shared by the windowed viewer and the headless
// batch.
//
// openRunOutputs opens what the options ask for, before any frame is taken:
// false after saying on standard error which file and why, and then state
// holds neither. The paths were checked against the run's inputs and each
// other at the start (output_paths.h); both are written beside their names
// and renamed when whole, and an existing file is replaced only with
// --overwrite. closeRunOutputs closes both: false when either is incomplete
// (said on standard error); true when there is none.
#pragma once

#include <memory>
#include <string>

#include "app/frame/viewer_state.h"
#include "app/output/track_log.h"
#include "platform/capture.h"
#include "platform/recorder.h"

namespace viewer {

// The run's files: each null when not asked for.
struct RunOutputs {
  std::unique_ptr<TrackLog> trackLog;             // --track-log: one CSV row per processed frame
  std::unique_ptr<capture::FrameRecorder> recorder;  // --record: every processed frame (recording.h)
};

// What a run is asked to write, and what it reads from.
struct RunOutputRequest {
  std::string recordPath;    // --record; empty: none
  std::string trackLogPath;  // --track-log; empty: none
  bool overwrite = false;    // --overwrite
  capture::CaptureConfig capture;  // the source, which no output may be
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

}  // namespace viewer
