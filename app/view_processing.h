// Per-frame processing of the image views, without OpenGL.
//
// processViewPixels() leaves the view's latest image in slot.current, a
// width x height x 3 buffer of the frame's size (ensureViewBuffers() has made
// it). A disabled view keeps its previous image. The upload to the view's
// texture is apart (view_gl.h), so tools can run this chain headless.
#pragma once

#include "app/viewer_state.h"

namespace viewer {

// Called on every idle call with the frame size, after the buffers are made;
// one-time set-up of the detection view's state belongs here.
void prepareViews(ViewerState& state, int width, int height);

// Colour views show the frame unfiltered for now; the detection view shows the
// plain frame.
void processViewPixels(ViewerState& state, ImageSlot& slot);

}  // namespace viewer
