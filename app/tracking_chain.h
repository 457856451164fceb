// The marker tracking chain's place in the frame loop.
//
// Until the tracking mathematics are wired in, the chain keeps only its start
// state: no marker found (x of point 0 = -1) and not calibrated. trackMarker()
// is called by the redraw after the views and the HUD, with OpenGL current; it
// does nothing while no marker has been found.
#pragma once

#include "app/viewer_state.h"

namespace viewer {

void setupTracking(ViewerState& state);
void trackMarker(ViewerState& state);
// The reset key: forget the calibration and the smoothers; marker points,
// filter settings and views stay as they are.
void resetTracking(ViewerState& state);
void releaseTracking(ViewerState& state);

}  // namespace viewer
