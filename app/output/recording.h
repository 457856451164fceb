// --record: every frame the viewer processes, as it came from the source,
// written to a lossless video or a PNG folder (platform/recorder.h).
//
// Frame k of the recording is the frame of the track log's row k: only new
// frames are processed, so none is recorded twice. A write that fails (a
// full disk) ends the recording; recordFrame() answers why, which the
// session says at once (session.h).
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

// Appends state.frame to outputs.recorder when there is one. False with
// *failure ("--record: ...") when the recording stopped at this frame.
bool recordFrame(RunOutputs& outputs, const ViewerState& state, std::string* failure);

// Ends the recording before its first frame without keeping it: whatever was
// at its path stays.
void discardRecording(RunOutputs& outputs);

// Finishes and releases the recording. False when it is incomplete: a write
// failed during the run, or its end cannot be written (said on standard
// error). True when there is none.
bool finishRecording(RunOutputs& outputs);

}  // namespace viewer
