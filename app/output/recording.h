// --record: every frame the viewer processes, as it came from the source,
// written to a lossless video or a PNG folder (platform/recorder.h).
//
// Frame k of the recording is the frame of the track log's row k: a frame
// processed again after a grab time-out is recorded again. A write that
// fails (a full disk) is reported once on standard error and ends the
// recording; the viewer goes on.
#pragma once

#include <string>

#include "app/frame/viewer_state.h"

namespace viewer {

struct RunOutputs;

// Opens outputs.recorder on path before any frame is taken; false with *error
// (path and reason) when it cannot be written, or when a file of that name
// exists and `overwrite` (--overwrite) is not given. The recording takes its
// name when it is finished (platform/recorder.h).
bool openRecording(RunOutputs& outputs, const std::string& path, bool overwrite, std::string* error);

// Appends state.frame to outputs.recorder when there is one.
void recordFrame(RunOutputs& outputs, const ViewerState& state);

// Ends the recording before its first frame without keeping it: whatever was
// at its path stays.
void discardRecording(RunOutputs& outputs);

// Finishes and releases the recording. False when it is incomplete: a write
// failed during the run, or its end cannot be written (said on standard
// error). True when there is none.
bool finishRecording(RunOutputs& outputs);

}  // namespace viewer
