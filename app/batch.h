// The batch run (--headless): the viewer's frame loop without a window or
// OpenGL, over any capture source.
//
// Every frame is taken from the source as fast as it is processed (files
// frame-exact, see capture.h: a video is not paced) through the detection
// view's chain, detection on, and the tracking chain; each processed frame is
// written to the track log and the recording as in the windowed viewer, so a
// batch run and a windowed scripted run over the same frames give the same
// log. The run ends after options.frameLimit frames (when set), at the end of
// a file source that does not loop, or after kStallSeconds without a frame.
//
// When standard error is a terminal, a progress line there says the frames
// done (of the total, over a file whose length is known), the frames per
// second and, with --record, the recording's size; redrawn at most four
// times a second, for live sources too.
#pragma once

#include "app/options.h"

namespace viewer {

// The process exit status: 0 after a complete run, 1 when the source, the
// track log or the recording cannot be opened, no frame came for
// kStallSeconds, or the track log failed; 128 + the signal (130, 143) when
// SIGINT or SIGTERM ended the run, after its files were closed as at a
// normal end.
int runBatch(const ViewerOptions& options);

// --write-camera FILE: writes the lens of the synthetic source of
// options.capture.source as an OpenCV YAML camera file and says so on
// standard error. 0, or 1 when the source's options are wrong or the file
// cannot be written (message on standard error).
int writeSyntheticCamera(const ViewerOptions& options);

}  // namespace viewer
