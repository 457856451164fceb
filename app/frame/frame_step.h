// One step of the frame loop before the tracking, shared by the run session
// (session.h: the window and the headless batch) and the frame loop of tests
// (headless.h). Drawing only reads what it leaves, so a redraw without a new
// frame (an expose, a resize) shows the same picture and pose.
//
// idleStep() is the capture and the views: the device's
// size query, the buffers for that size, the grab (waiting at most
// kGrabTimeoutMs; a time-out, or a frame the device dropped, is no frame:
// nothing is processed or counted, and the step answers false), the pixel
// processing of view 0 and, in three-view mode, views 1
// and 2, and the frame timer. After each view's pixels it calls `afterView`
// when given: the windowed viewer uploads the view's texture there, so the
// order is that of the frame loop (process, upload, next view) while this
// file and everything it calls stay free of OpenGL.
//
// A step without a live device pauses kNotLiveMs so that an idle loop with
// nothing to do does not occupy a whole core. A run that has had no frame for
// kStallSeconds is stuck: the device never went live or stopped for good.
#pragma once

#include "app/frame/viewer_state.h"

namespace viewer {

constexpr int kGrabTimeoutMs = 1000;
constexpr int kNotLiveMs = 10;
constexpr double kStallSeconds = 10.0;

using AfterViewFn = void (*)(const ViewerState& state, ImageSlot& slot);

// Returns true when a new frame was processed (state.framesProcessed counts
// it). After the last frame of a file source the window's views are
// processed again from that frame (for the keys' changes to show), which
// counts as no frame.
bool idleStep(ViewerState& state, AfterViewFn afterView = nullptr);

// True when the run has waited more than kStallSeconds since
// state.lastProgress (the start or the last processed frame) at clock `now`.
bool sourceStalled(const ViewerState& state, double now);

// sourceStalled() for a scripted run (state.frameLimit > 0), which then gives
// up; a windowed run without a frame limit waits on.
bool scriptedRunStalled(const ViewerState& state, double now);

}  // namespace viewer
