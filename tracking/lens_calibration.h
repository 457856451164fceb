// Calibrating a lens (Lens of tracking/lens.h) from views of the printed
// marker: its eight corners and the points measured along its eight sides.
//
// A view: the eight corners in the identification's order (outer 0..3, inner
// 4..7; model points marker::kPointX/kPointY) and up to
// kCalibrationMaxSamples edge samples, each a point measured on side s, where
// side s = 4 q + k (q = 0 outer, 1 inner) runs from corner 4 q + k to corner
// 4 q + (k + 1) % 4. Pixels are those of the Lens: memory order, row 0 at the
// bottom, pixel centres at whole numbers, in a width x height frame.
//
// Method.
//   1. Closed-form start (the planar-target method): each view's homography
//      from its corners; with the principal point at the frame's centre and
//      no skew, the image of the absolute conic is diag(1/fx^2, 1/fy^2, 1)
//      and each homography [h1 h2 h3] gives two linear equations in 1/fx^2
//      and 1/fy^2,
//        h1^T B h2 = 0,   h1^T B h1 = h2^T B h2,
//      solved by least squares over all views; then each view's pose from
//      [r1 r2 t] = lambda K^-1 H, made a rotation by the nearest orthogonal
//      matrix.
//   2. Levenberg-Marquardt over fx, fy, cx, cy, k1, k2, p1, p2 (and k3 when
//      the views support it: kCalibrationK3Views views covering
//      kCalibrationK3Coverage of the frame, kept only when it lowers the
//      error) and every view's pose (a rotation update exp([w]x) R and the
//      translation), minimising the sum of
//        - the corners' reprojection errors (two residuals per corner; weighed
//          down, by kCornerWeight, in a view with enough side samples, as
//          corners crossed from straight lines through bent sides are
//          slightly off), and
//        - each edge sample's distance, in pixels, from the image of its side
//          through the lens (the side is straight on the marker, curved in
//          the picture): the residual is n . (sample - q(tau)), q(tau) the
//          image of the point at tau along the side nearest the sample
//          (found by Newton steps along the side, refreshed at every
//          accepted step) and n the unit normal of the curve there. The
//          derivative of the distance with respect to tau vanishes at the
//          nearest point, so tau is held during a step.
//      The normal equations (9 + 6 views unknowns) are assembled from the
//      per-residual blocks and solved with Eigen's LDLT.
//   3. Views whose corners reproject worse than kCalibrationOutlierFactor
//      times the median (and more than a pixel) are dropped once and the
//      rest solved again (a view of something that was not the marker).
//
// Determinacy, checked before solving (the reason is written for the user):
//   - at least kCalibrationMinViews views;
//   - at least two views tilted kCalibrationMinTilt degrees or more from
//     head-on, with planes kCalibrationMinTiltSpread degrees apart as the
//     camera sees them (views of parallel planes say nothing about the focal
//     lengths);
//   - the views' outer rectangles together cover at least
//     kCalibrationMinCoverage of the frame (distortion is only measured
//     where the marker was seen).
//
// Failure: return values, never exceptions; nothing is written on failure
// but the reason. The views are only read. Memory: the solver allocates its
// own work (the normal equations, dense, (9 + 6 n)^2 doubles).
#pragma once

#include <string>

#include "tracking/lens.h"

constexpr int kCalibrationMaxSamples = 512;
constexpr int kCalibrationMinViews = 5;
constexpr double kCalibrationMinTilt = 10.0;        // degrees
constexpr double kCalibrationMinTiltSpread = 10.0;  // degrees between the tilted planes
constexpr double kCalibrationMinCoverage = 0.3;     // share of the frame
constexpr int kCalibrationK3Views = 12;
constexpr double kCalibrationK3Coverage = 0.5;
constexpr double kCalibrationOutlierFactor = 4.0;
constexpr double kCalibrationMaxRms = 2.0;  // pixels; above it the views disagree

struct CalibrationView {
  double x[8] = {}, y[8] = {};  // corners, pixels
  int samples = 0;              // edge samples used, 0..kCalibrationMaxSamples
  double sx[kCalibrationMaxSamples] = {}, sy[kCalibrationMaxSamples] = {};
  unsigned char side[kCalibrationMaxSamples] = {};  // 0..7
};

enum LensCalibrationStatus : int {
  kLensCalibrated = 0,
  kLensTooFewViews = 1,
  kLensHeadOn = 2,
  kLensOneSpot = 3,
  kLensNoFit = 4,  // the closed form or the refinement failed, or the views disagree
  kLensBadArgument = 5,
};

struct LensCalibration {
  Lens lens;               // fx fy cx cy and k1 k2 p1 p2 (k3): 4 or 5 coefficients
  double rms = 0;          // corners' RMS reprojection error, pixels
  double sampleRms = 0;    // edge samples' RMS distance from their sides, pixels
  int views = 0;           // views the solution rests on
  double coverage = 0;     // share of the frame the views cover
  int iterations = 0;      // Levenberg-Marquardt steps taken
};

// The share (0..1) of the frame covered by the outer rectangles of the views:
// the cells of a 32 x 24 grid whose centre lies inside at least one.
constexpr int kCalibrationCoverageCols = 32, kCalibrationCoverageRows = 24;
double calibration_coverage(const CalibrationView* views, int count, int width, int height);

// The same cell by cell: cells[r * 32 + c] is 1 when cell (c, r) is covered,
// 0 when not; row r = 0 holds the frame's rows 0 .. H / 24 (the points'
// rows). `cells` holds 32 x 24 bytes; all 0 without views.
void calibration_coverage_cells(const CalibrationView* views, int count, int width, int height, unsigned char* cells);

// A share as the whole percent printed for it: rounded down, so that a share
// below a threshold never shows as the threshold's percent.
int calibration_percent(double share);

// Whether `view` nearly repeats one of `kept`: every corner within
// kCalibrationRepeatShare of the frame's diagonal of the other's (same
// position, distance and tilt within a few pixels).
constexpr double kCalibrationRepeatShare = 0.03;
bool calibration_view_repeats(const CalibrationView& view, const CalibrationView* kept, int count, int width,
                              int height);

// Checks that the views can determine a lens (see above). kLensCalibrated when
// they can; otherwise the status and *reason (when not null) saying why and
// what to do.
int lens_calibration_check(const CalibrationView* views, int count, int width, int height, std::string* reason);

// Solves the lens from `count` views of a width x height frame. On
// kLensCalibrated *out holds the lens and the figures; otherwise *out is
// untouched and *reason (when not null) says why.
int lens_calibrate(const CalibrationView* views, int count, int width, int height, LensCalibration* out,
                   std::string* reason);

// The pose of one view through a known lens (its fx, fy, cx, cy and
// distortion held): camera point = R [X Y 0]^T + t. Starts from the view's
// homography, then Levenberg-Marquardt on the same residuals as
// lens_calibrate. False, outputs untouched, when the view cannot be fitted.
// *rms (may be null) receives the corners' RMS reprojection error.
bool lens_fit_view_pose(const Lens& lens, const CalibrationView& view, double* R, double* t, double* rms);
