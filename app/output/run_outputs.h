// The files a run writes besides the screen: the track log (--track-log) and
// the recording (--record), shared by the windowed viewer and the headless
// batch.
//
// openRunOutputs opens what the options ask for, before any frame is taken:
// false after saying on standard error which file and why, and then state
// holds neither. closeRunOutputs closes both: false when either is
// incomplete (said on standard error); true when there is none.
#pragma once

#include "app/options.h"
#include "app/frame/viewer_state.h"

namespace viewer {

bool openRunOutputs(ViewerState& state, const ViewerOptions& options);
bool closeRunOutputs(ViewerState& state);

}  // namespace viewer
