// The frame loop without a window: for tests and tools that run the viewer's
// processing over a capture source and look at what it found.
//
// runFrames() drives idleStep() (frame_step.h) without a view upload: size
// query, buffers, grab, the pixel processing of view 0 (and in three-view mode
// views 1 and 2); no OpenGL is needed. After each processed frame it calls
// `onFrame` with the state (where a tool runs its own steps, e.g. the tracking
// chain). It writes no files: the viewer's own runs go through a run session
// (session.h).
//
// createSteppedSyntheticDevice() is the synthetic camera without its thread:
// every grab renders the next frame, 0, 1, 2, ..., so a run is exactly
// repeatable and as fast as the processing.
#pragma once

#include <functional>
#include <memory>

#include "app/frame/frame_step.h"
#include "app/frame/viewer_state.h"
#include "platform/synthetic_camera.h"

namespace viewer {

using FrameCallback = std::function<void(ViewerState& state)>;

// Processes up to `frames` frames of state.device (the slots must exist and
// the device be live). A step that processes nothing (the device not live, a
// format without size) is tried again until kStallSeconds (frame_step.h) have
// passed without a frame, or until the device has finished (a file source at
// its end). A stop signal (platform/stop_signals.h) ends it before the next
// frame. Returns the number of frames processed.
long runFrames(ViewerState& state, long frames, const FrameCallback& onFrame = nullptr);

// Frame k of `options` on grab k (k from 0); ground truth of the last frame
// grabbed. Already connected and live.
std::unique_ptr<capture::CaptureDevice> createSteppedSyntheticDevice(
    const capture::SyntheticOptions& options);

}  // namespace viewer
