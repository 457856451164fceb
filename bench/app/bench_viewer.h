// For the benchmarks of the viewer's own work on a frame (the views'
// processing, the drawing): a viewer state holding one rendered frame of the
// synthetic camera, as the first idle call of the viewer leaves it before its
// views are processed. The detection and the tracking themselves are timed
// on the detector and the tracker directly (bench/imageproc,
// bench/tracking); the viewer's loops, through its run session
// (bench_session.h).
#pragma once

#include "app/frame/view_processing.h"
#include "app/frame/viewer_state.h"
#include "platform/synthetic_camera.h"

namespace bench {

// The three slots (when not made yet), the frame and view buffers and the
// detector for the camera's frame size, and frame `index` of `options`
// rendered into state.frame. Detection stays off. False when memory runs
// out.
inline bool loadSyntheticFrame(viewer::ViewerState& state, const capture::SyntheticOptions& options,
                               long index = 0) {
  if (!state.slots[0]) viewer::createSlots(state);
  const int width = options.width, height = options.height;
  if (!viewer::ensureViewBuffers(state, width, height) || !viewer::prepareViews(state, width, height)) return false;
  state.frame.width = width;
  state.frame.height = height;
  capture::SyntheticCamera camera(options);
  return camera.render(index, state.frame.data, camera.frameBytes(), nullptr);
}

}  // namespace bench
