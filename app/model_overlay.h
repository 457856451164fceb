// The 3D model drawn in the marker's frame of reference.
//
// loadViewerModel() runs once at start-up with OpenGL current and leaves the
// model's root in state.model, or null when there is no model; the viewer then
// runs without one. drawModel() is called by the tracking chain with the
// camera's projection and modelview loaded, and skips the traversal when there
// is no model.
#pragma once

#include "app/viewer_state.h"

namespace viewer {

void loadViewerModel(ViewerState& state);
void drawModel(ViewerState& state);

}  // namespace viewer
