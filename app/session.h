// One run of the viewer, windowed or headless: the source, the run's files,
// the stop signals and the camera file opened in one place, a frame stepped
// by one function, and everything closed again in one place. The window's
// idle callback (viewer.h) and the headless batch (batch.h) both drive it,
// so a windowed and a headless run over the same frames give the same track
// log and recording.
//
// The start in this order: configureSession() checks every file the run
// writes against what it reads and against each other (output_paths.h),
// then takes the run's settings from the options (frame limit, --subpixel,
// --focal, --fov, --calibrate-camera) and reads the camera file;
// openSessionSource() opens the capture device; startSession() catches the
// stop signals, connects the device and makes it live, fits the camera
// file's lens to its size, and only then opens the run's files
// (run_outputs.h), so that a run refused at any step leaves every file as it
// was. A failure is said on standard error, or, for a device that cannot be
// opened, left in *error for the shell to show (a message box in the window),
// with what was opened closed again. A calibration run also needs the
// detection view's detection on, which the shell sets on its slot.
//
// stepSession() is one frame: the capture and views (idleStep, frame_step.h,
// with the window's texture uploads as `afterView`), the tracking, then
// `afterFrame` (the window's redraw), the recording, the track log, the
// pose stream's message (right after the log's row), the calibration's view
// and the frame limit. A run with a frame limit, and
// every headless run, that has had no frame for kStallSeconds gives up with
// status 1.
//
// A write of the run's files that fails (a full disk) is said when it
// happens, on standard error and on screen (state.writeTrouble); the run's
// status becomes 1, and a headless run ends there.
//
// closeSession() closes the run's files, solves and writes the camera
// calibration from the views gathered (also after a lost camera or a stop
// signal; it says why when they do not determine the lens), releases the
// stop signals only then, and releases the device and the buffers. It
// returns the process exit status: `status`, 1 when a file is incomplete or
// the calibration fails, and 128 + the signal when SIGINT, SIGTERM or SIGHUP
// ended the run.
#pragma once

#include <string>

#include "app/camera_calibration.h"
#include "app/frame/frame_step.h"
#include "app/frame/viewer_state.h"
#include "app/options.h"
#include "app/output/run_outputs.h"

namespace viewer {

struct RunSession {
  ViewerState state;
  RunOutputs outputs;
  CameraCalibrationRun calibration;  // path empty: not calibrating
  // The window's calibration shows its progress and ends the run once its
  // solution is stable; the headless one gathers views until the source ends.
  bool calibrationEndsRun = false;
  bool headless = false;
  bool opened = false;  // the stop signals are caught and the files open
};

enum class StepOutcome {
  kFrame,     // a frame was processed
  kNoFrame,   // nothing this time (not live yet, a camera coming back)
  kFinished,  // a file source at its end
  kStalled,   // no frame for kStallSeconds in a run that gives up (said on standard error)
  kDone,      // the frame limit reached, or the calibration stable
};

// The headless batch's views: the detection view only, detection on (the
// colour views' filter settings, which it follows, need no image of their
// own), and no picture made for it, as nobody sees it (viewsShown); the
// session then gives up on a stalled source.
void setUpHeadless(RunSession& session);

// The options' settings into session.state; false after
// saying why on standard error (a camera file that cannot be read).
bool configureSession(RunSession& session, const ViewerOptions& options);

// The capture device; false with *error saying why, nothing else opened.
bool openSessionSource(RunSession& session, const ViewerOptions& options, std::string* error);

// The stop signals, the run's files, the device started and the lens; false
// after saying why, with the files and the device closed again.
bool startSession(RunSession& session, const ViewerOptions& options);

using AfterFrameFn = void (*)(RunSession& session);

StepOutcome stepSession(RunSession& session, AfterViewFn afterView = nullptr, AfterFrameFn afterFrame = nullptr);

int closeSession(RunSession& session, int status);

}  // namespace viewer
