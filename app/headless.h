// The frame loop without a window: for tests and tools that run the viewer's
// processing over a capture source and look at what it found.
//
// runFrames() drives idleStep() (viewer.h): size query, buffers, grab, view
// processing of view 0 (and in three-view mode views 1 and 2; a slot without
// a texture is not uploaded, so no OpenGL is needed). After each processed
// frame it calls `onFrame` with the state (where a tool runs its own steps,
// e.g. the tracking chain), then writes the frame's record, frameRecord(), to
// state.trackLog when there is one. The record is what the track log holds
// (track_log.h): frame number, found flag, the marker points, the tracking
// chain's camera and the device's ground truth when it has some.
//
// createSteppedSyntheticDevice() is the synthetic camera without its thread:
// every grab renders the next frame, 0, 1, 2, ..., so a run is exactly
// repeatable and as fast as the processing.
#pragma once

#include <functional>
#include <memory>

#include "app/track_log.h"
#include "app/viewer_state.h"
#include "platform/synthetic_camera.h"

namespace viewer {

// The record of the frame just processed: frame = state.framesProcessed - 1,
// found and points from state.markerPoints (with state.subpixel also the
// refined points, which the log then writes), truth from the device's ground
// truth of the last grab (when it has one).
TrackLogRow frameRecord(const ViewerState& state);

// Writes frameRecord(state) to state.trackLog when there is one; false when
// the log has failed (it then stays silent; its close() reports the error).
bool logFrame(const ViewerState& state);

using FrameCallback = std::function<void(ViewerState& state)>;

// Processes up to `frames` frames of state.device (the slots must exist and
// the device be live). A step that processes nothing (the device not live, a
// format without size) is tried again until kStallSeconds (viewer.h) have
// passed without a frame. Returns the number of frames processed.
long runFrames(ViewerState& state, long frames, const FrameCallback& onFrame = nullptr);

// Frame k of `options` on grab k (k from 0); ground truth of the last frame
// grabbed. Already connected and live.
std::unique_ptr<capture::CaptureDevice> createSteppedSyntheticDevice(
    const capture::SyntheticOptions& options);

}  // namespace viewer
