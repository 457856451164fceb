/*
 * Opens the track log and then the recording into the viewer state, and closes them in the same
 * order when the run ends.
 */
#include "app/output/run_outputs.h"

#include <cstdio>
#include <string>

#include "app/output/recording.h"
#include "app/output/track_log.h"

namespace viewer {

bool openRunOutputs(ViewerState& state, const ViewerOptions& options) {
  std::string error;
  if (!options.trackLogPath.empty()) {
    TrackLogColumns columns;
    columns.groundTruth = capture::isSyntheticSource(options.capture);
    columns.pose = true;
    state.trackLog = TrackLog::open(options.trackLogPath, columns, &error);
    if (!state.trackLog) {
      std::fprintf(stderr, "arviewer: --track-log: %s\n", error.c_str());
      return false;
    }
  }
  if (!options.recordPath.empty() && !openRecording(state, options.recordPath, &error)) {
    std::fprintf(stderr, "arviewer: --record: %s\n", error.c_str());
    // The log may already be open here. Releasing it closes its file through the destructor, so a
    // failed start leaves no output behind in state.
    state.trackLog.reset();
    return false;
  }
  return true;
}

bool closeRunOutputs(ViewerState& state) {
  bool complete = true;
  std::string error;
  if (state.trackLog && !state.trackLog->close(&error)) {
    std::fprintf(stderr, "arviewer: --track-log: %s\n", error.c_str());
    complete = false;
  }
  // Runs even after the log has failed, so that the recording is still finished and released.
  if (!finishRecording(state)) complete = false;
  return complete;
}

}  // namespace viewer
