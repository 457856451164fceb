// --calibrate-camera OUT: gathering views of the marker frame by frame,
// solving the lens (tracking/lens_calibration.h) and writing OUT
// (tracking/calibration_file.h).
//
// A frame gives a view when its marker points were refined from the picture
// (the run turns --subpixel on): the eight sub-pixel corners and the edge
// samples of the eight sides. A view that nearly repeats one kept
// (calibration_view_repeats) is passed over; at most kMaxViews are kept.
//
// In a window the solution is computed again after every few new views;
// the run is done once kStableSolves solutions in a row agree (focal
// lengths within 0.3 %, principal point within 1.5 px, k1 within 0.01) over
// at least kStableViews views covering kStableCoverage of the frame.
// Headless runs use every frame they are given and solve once at the end.
#pragma once

#include <string>
#include <vector>

#include "tracking/lens_calibration.h"

namespace viewer {

struct ViewerState;

struct CameraCalibrationRun {
  static constexpr int kMaxViews = 60;
  static constexpr int kSolveEvery = 3;  // new views between solutions (window)
  static constexpr int kStableSolves = 3;
  static constexpr int kStableViews = 15;
  static constexpr double kStableCoverage = 0.5;

  std::string path;  // OUT
  bool overwrite = false;  // --overwrite: OUT may replace an existing file
  int width = 0, height = 0;  // the frame size of the first view
  std::vector<CalibrationView> views;
  int framesSeen = 0;
  double coverage = 0;
  // calibration_coverage_cells() of the views kept (32 x 24, row 0 at the
  // bottom), for the window's grid.
  std::vector<unsigned char> coverageCells;

  // The latest solution (window).
  bool solved = false;
  LensCalibration latest;
  int viewsAtLatest = 0;
  int agreeing = 0;  // solutions in a row that agreed with the one before
  std::string reason;  // why the latest attempt did not solve
};

// Takes the frame the state has just processed; true when it gave a new view.
bool calibrationTakeFrame(CameraCalibrationRun& run, const ViewerState& state);

// Window: solves again when enough new views came; true once stable.
bool calibrationUpdate(CameraCalibrationRun& run);

// Solves from every view kept, writes OUT and prints the RMS and the number
// of views on standard error; or prints why not there too and
// writes nothing. The exit status: 0 written, 1 not.
int calibrationFinish(CameraCalibrationRun& run);

// Lines for the panel: views kept, frame coverage (in whole percent rounded
// down, as the solver's messages give it), current RMS, and what is still
// wanted before the run can end by itself.
std::vector<std::string> calibrationPanelLines(const CameraCalibrationRun& run);

}  // namespace viewer
